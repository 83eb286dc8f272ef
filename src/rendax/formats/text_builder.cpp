/*
 * Builds the shared plain-text output. Put filters each code point: it collapses white space,
 * sends line-break characters to LineBreak and tabs to Tab, and drops control and invisible
 * characters. Until Finish, m_text keeps single "\n" breaks. Finish splits m_text into lines,
 * trims their ends, joins them with CR LF and keeps at most one empty line between non-blank
 * lines. Every appending step checks Full, which counts one extra byte per stored "\n" for the CR
 * it gains, so the limit matches what Finish returns.
 */
#include "text_builder.h"

#include "encoding.h"

namespace gleanwell::rendax {

namespace {

bool IsCollapsibleSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x00A0 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Full is checked before the character, so the last character appended may pass the limit by up to
// its own UTF-8 length. Finish cuts that overrun back.
void TextBuilder::Put(char32_t c, bool collapse) {
    if (Full()) {
        return;
    }
    // In collapsed mode every white-space character, line breaks included, becomes at most one
    // space. No space is added at the very start, or after a space, line break or tab.
    if (collapse && IsCollapsibleSpace(c)) {
        if (!m_text.empty() && m_text.back() != ' ' && m_text.back() != '\n' &&
            m_text.back() != '\t') {
            m_text.push_back(' ');
        }
        return;
    }
    if (c == '\n' || c == 0x2028 || c == 0x2029 || c == 0x0B || c == '\f') {
        LineBreak();
        return;
    }
    if (c == '\t') {
        Tab();
        return;
    }
    // Carriage returns fall in this range (below 0x20), which is how "\r\n" given to Append yields
    // a single line break.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF || c == 0x00AD || c == 0xFFFE ||
        c == 0xFFFF || (c >= 0x200B && c <= 0x200D) || c == 0x2060) {
        return;  // control characters, byte order marks, soft hyphens, zero-width marks
    }
    // Outside collapsed mode a no-break space is kept, but as a plain space.
    if (c == 0x00A0) {
        c = ' ';
    }
    AppendUtf8(m_text, c);
}

void TextBuilder::Append(std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size() && !Full()) {
        Put(NextCodePoint(utf8, at), false);
    }
}

void TextBuilder::AppendCollapsed(std::string_view utf8) {
    std::size_t at = 0;
    while (at < utf8.size() && !Full()) {
        Put(NextCodePoint(utf8, at), true);
    }
}

void TextBuilder::AppendCodePoint(char32_t codePoint) {
    Put(codePoint, false);
}

void TextBuilder::Tab() {
    if (!Full()) {
        m_text.push_back('\t');
    }
}

void TextBuilder::LineBreak() {
    if (Full()) {
        return;
    }
    // Spaces before a break would only become trailing blanks. Dropping them also gives their
    // bytes back toward the limit.
    while (!m_text.empty() && m_text.back() == ' ') {
        m_text.pop_back();
    }
    m_text.push_back('\n');
    ++m_lineBreaks;
}

void TextBuilder::EnsureLineStart() {
    // Trailing spaces are removed even when the text is full, since that only shrinks it; the
    // break itself still respects Full.
    while (!m_text.empty() && m_text.back() == ' ') {
        m_text.pop_back();
    }
    if (!AtLineStart()) {
        LineBreak();
    }
}

void TextBuilder::StartListItem(std::string_view marker) {
    EnsureLineStart();
    Append(marker);
    // The space is put without collapsing, so it is added even after a marker that ends in white
    // space.
    Put(' ', false);
}

void TextBuilder::EndRow() {
    // Only one tab is removed: the one written after the last cell. Earlier tabs stay as cell
    // separators.
    if (!m_text.empty() && m_text.back() == '\t') {
        m_text.pop_back();
    }
    EnsureLineStart();
}

std::string TextBuilder::Finish() const {
    std::string out;
    out.reserve(m_text.size() + m_text.size() / 16);
    bool pendingBlank = false;
    std::size_t start = 0;
    // The <= makes the text after the last "\n" a line of its own; that line is empty when m_text
    // ends with "\n".
    while (start <= m_text.size()) {
        std::size_t end = m_text.find('\n', start);
        if (end == std::string::npos) {
            end = m_text.size();
        }
        std::string_view line(m_text.data() + start, end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        // A line of blanks and tabs only is blank: an empty table row reads as a blank line.
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            // Blank lines before any text set nothing. Blank lines at the end are never written,
            // because a break is only added in front of a non-blank line. Example: "a\n\n\nb\n"
            // gives "a\r\n\r\nb".
            pendingBlank = !out.empty();
        } else {
            if (!out.empty()) {
                out += pendingBlank ? "\r\n\r\n" : "\r\n";
            }
            pendingBlank = false;
            out.append(line);
        }
        start = end + 1;
    }
    // The last character may have overrun the limit by a few bytes: cut before it.
    if (out.size() > m_maxBytes) {
        std::size_t cut = m_maxBytes;
        // Stepping back over UTF-8 continuation bytes puts the cut on a character boundary.
        // Example: with a limit of 4 and the text "abc\r\nd", out[4] is "\n"; the "\r" before it
        // is then dropped too, giving "abc".
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        if (cut > 0 && out[cut - 1] == '\r') {
            --cut;
        }
        out.resize(cut);
        // A cut can leave part of a line end or trailing blanks; these are removed so the text
        // still ends on content.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' ||
                                out.back() == '\t')) {
            out.pop_back();
        }
    }
    return out;
}

}  // namespace gleanwell::rendax
