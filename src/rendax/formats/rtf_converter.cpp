// RTF: our own parser. Groups, control words and symbols, "\uN" with "\ucN" fallbacks, "\'hh"
// bytes in the code page of the document ("\ansicpg") or of the current font ("\fcharset",
// "\cpg"), double-byte characters whose trail byte follows their "\'hh" lead byte as a literal
// character (even "\", "{" or "}"), "\bin" data, and the destinations that hold no document text
// skipped. Field results are kept, field instructions are not; list numbering ("\listtext",
// "\pntext") becomes a bullet or the item's number. Group nesting is bounded; deeper groups are
// read as skipped. A document that gives no text fails rather than blanking a record.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "converter.h"
#include "encoding.h"
#include "text_builder.h"

namespace gleanwell::rendax {

namespace {

// Caps the group stack at this many entries, the root group included; OpenGroup counts any deeper
// "{" in m_overflow instead, so the vector never grows past this and every "}" still matches its
// "{".
constexpr std::size_t kMaxDepth = 1000;
// Once m_fonts holds this many entries, no further "\fcharset" or "\cpg" is recorded, not even for
// a font already in the map, which keeps its earlier value.
constexpr std::size_t kMaxFonts = 4096;
// A marker code page, not one handed to the decoder: CharsetCodePage returns it for charset 2, and
// FlushBytes maps such bytes itself, 0xB7 to U+2022 and the rest through Windows-1252.
constexpr int kSymbolCodePage = 42;

// Text reaches the output, Skip drops everything, FontTable only records font code pages, and
// ListText gathers a list marker into m_listText until its group closes.
enum class Destination : std::uint8_t { Text, Skip, FontTable, ListText };

struct Group {
    Destination destination = Destination::Text;
    int unicodeSkip = 1;  // fallback characters after \uN
    int codePage = 0;     // of the current font; 0 means the document's
    bool hidden = false;
};

// Turns a "\fcharset" value into the code page stored for the font in m_fonts; for example
// "\f1\fcharset204" makes later "\'hh" bytes under "\f1" decode through code page 1251.
int CharsetCodePage(int charset) {
    switch (charset) {
        case 2:
            return kSymbolCodePage;
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 255:
            return 437;
        default:
            return 0;  // ANSI, default, or unknown: the document's code page
    }
}

// Lead bytes of the double-byte code pages: the byte after one belongs to the same character,
// whatever it is.
bool IsLeadByte(int codePage, unsigned char byte) {
    // Only the four double-byte code pages have lead bytes; for any other code page every byte is
    // a whole character. In 932, 0x82 is a lead byte and 0xA0 is not.
    switch (codePage) {
        case 932:
            return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case 936:
        case 949:
        case 950:
            return byte >= 0x81 && byte <= 0xFE;
        default:
            return false;
    }
}

// Matched with or without "\*": ControlWord turns the group into Skip, so its text and that of
// every nested group is dropped until its "}". "fldinst" is here, which is how field instructions
// vanish while "fldrslt" stays readable.
bool IsSkippedDestination(std::string_view word) {
    static constexpr std::string_view kSkipped[] = {"annotation",   "atnauthor",
                                                    "atndate",      "atnid",
                                                    "atnref",       "colorschememapping",
                                                    "colortbl",     "datastore",
                                                    "fldinst",      "filetbl",
                                                    "generator",    "info",
                                                    "latentstyles", "listoverridetable",
                                                    "listtable",    "mmathPr",
                                                    "nonshppict",   "objclass",
                                                    "objdata",      "objname",
                                                    "pgdsctbl",     "pict",
                                                    "pn",           "private",
                                                    "revtbl",       "rsidtbl",
                                                    "shprslt",      "sp",
                                                    "stylesheet",   "tc",
                                                    "themedata",    "xe",
                                                    "xmlnstbl",     "xmlopen",
                                                    "wgrffmtfilter"};
    for (std::string_view skipped : kSkipped) {
        if (word == skipped) {
            return true;
        }
    }
    return false;
}

// Destinations that stay readable even when marked ignorable with "\*": shapes' text boxes, and
// the text boxes of older drawing objects.
bool IsKeptIgnorable(std::string_view word) {
    // ControlWord exempts these words from the "\*" rule, so a group such as "{\*\shptxt ...}"
    // keeps the destination it inherited.
    return word == "shpinst" || word == "shptxt" || word == "shp" || word == "do" ||
           word == "dptxbxtext";
}

// Reads one document in a single pass of Run; it keeps a view of the input, so the bytes must
// outlive the parser.
class RtfParser {
  public:
    // The root group is never popped (CloseGroup refuses), so m_groups is never empty and Top()
    // always has a group.
    explicit RtfParser(std::string_view bytes) : m_in(bytes) { m_groups.push_back(Group{}); }

    // Each turn consumes one byte or one control sequence. A pending trail byte comes first, so a
    // "{", "}" or "\" right after a lead byte is read as that character's second half rather than
    // as syntax. The loop ends early once the builder reports Full.
    std::string Run() {
        while (m_at < m_in.size() && !m_out.Full()) {
            const char c = m_in[m_at];
            if (m_trail != Trail::None) {
                TrailByte();
            } else if (c == '{') {
                ++m_at;
                OpenGroup();
            } else if (c == '}') {
                ++m_at;
                CloseGroup();
            } else if (c == '\\') {
                ++m_at;
                ControlSequence();
            } else if (c == '\r' || c == '\n') {
                ++m_at;
            } else {
                ++m_at;
                TextByte(static_cast<unsigned char>(c));
            }
        }
        // Bytes gathered since the last flush would be lost otherwise.
        FlushBytes();
        std::string text = m_out.Finish();
        if (text.empty()) {
            // The message tells apart a document whose only text lay in groups past kMaxDepth from
            // one with none at all.
            throw ConversionError(m_textBeyondDepth
                                      ? "The RTF document holds text that could not be read (its "
                                        "groups are nested too deeply)"
                                      : "The RTF document holds no readable text");
        }
        return text;
    }

  private:
    Group& Top() { return m_groups.back(); }

    // FontTable and ListText are not Skip, so callers that must also leave those alone test the
    // destination themselves.
    bool Skipping() const {
        return m_overflow > 0 || m_groups.back().destination == Destination::Skip;
    }

    void OpenGroup() {
        FlushBytes();
        m_skipFallback = 0;
        // Past the limit only the counter rises; ControlWord then returns early for every word but
        // "\bin" until these groups close.
        if (m_overflow > 0 || m_groups.size() >= kMaxDepth) {
            ++m_overflow;
            return;
        }
        m_groups.push_back(m_groups.back());
        m_ignorableNext = false;
        m_groupStart = true;
    }

    void CloseGroup() {
        FlushBytes();
        m_skipFallback = 0;
        // Overflow groups close first, so this "}" matches the most recent "{" that was not
        // pushed.
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_groups.size() <= 1) {
            return;  // a stray closing brace
        }
        const Destination closing = m_groups.back().destination;
        m_groups.pop_back();
        // The marker is emitted only when the outermost ListText group closes; a nested group
        // inside "\listtext" inherits ListText, and closing it emits nothing.
        if (closing == Destination::ListText && Top().destination != Destination::ListText) {
            EmitListMarker();
        }
    }

    // Tabs and leading spaces are dropped and trailing spaces trimmed; any ASCII letter or digit
    // makes the marker a number kept as written, otherwise a bullet is used. Example: "3.<tab>"
    // gives "3.", while a symbol-font "\'b7<tab>" gives only U+2022 and so a bullet.
    void EmitListMarker() {
        std::string marker;
        for (char c : m_listText) {
            if (c != '\t' && !(c == ' ' && marker.empty())) {
                marker.push_back(c);
            }
        }
        while (!marker.empty() && marker.back() == ' ') {
            marker.pop_back();
        }
        bool numbered = false;
        for (char c : marker) {
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
                numbered = true;
            }
        }
        // When the enclosing group is hidden or not Text, the marker is dropped, but m_listText is
        // still cleared for the next item.
        if (!Top().hidden && Top().destination == Destination::Text) {
            m_out.StartListItem(numbered ? std::string_view(marker) : "\u2022");
        }
        m_listText.clear();
    }

    int CurrentCodePage() {
        const int codePage = Top().codePage;
        // A font code page of 0 (no font selected, or charset 0, default or unknown) falls back to
        // the document's code page.
        return codePage != 0 ? codePage : m_documentCodePage;
    }

    // The code page of the bytes at hand: in the font table, that of the font being defined.
    int ByteCodePage() {
        // In the font table the group's own codePage is not that of the font being defined, so its
        // m_fonts entry is used; this lets a trail byte in a double-byte font name, even "}", be
        // read as part of the name.
        if (Top().destination == Destination::FontTable) {
            const auto found = m_fonts.find(m_definingFont);
            return found != m_fonts.end() && found->second != 0 ? found->second
                                                                : m_documentCodePage;
        }
        return CurrentCodePage();
    }

    void TextByte(unsigned char byte) {
        m_groupStart = false;
        if (m_skipFallback > 0) {
            --m_skipFallback;
            if (byte >= 0x80 && IsLeadByte(ByteCodePage(), byte)) {
                m_trail = Trail::Skip;
            }
            return;
        }
        if (byte >= 0x80 && m_overflow == 0 && IsLeadByte(ByteCodePage(), byte)) {
            m_trail = Trail::Keep;  // the next byte is read as this character's second half
        }
        // Only bytes above a space count as text lost to depth.
        if (m_overflow > 0 && byte > ' ') {
            m_textBeyondDepth = true;
        }
        if (Skipping() || Top().destination == Destination::FontTable) {
            return;
        }
        // High bytes accumulate so a multi-byte character decodes as one run; a change of code
        // page flushes the earlier run first. Example: in code page 932, "\'82\'a0" pushes 0x82
        // here, TrailByte pushes 0xA0, and FlushBytes decodes the pair together.
        if (byte >= 0x80) {
            if (m_bytes.empty() || m_bytesCodePage != CurrentCodePage()) {
                FlushBytes();
            }
            m_bytes.push_back(static_cast<char>(byte));
            m_bytesCodePage = CurrentCodePage();
            return;
        }
        // An ASCII byte ends the run of high bytes and is emitted as is.
        FlushBytes();
        EmitCodePoint(byte);
    }

    // The second byte of a double-byte character: "\'hh", an escaped "\\", "\{" or "\}", or any
    // byte as it stands, "\", "{" and "}" included. Line ends in between are the file's, not the
    // text's. A trail byte of a skipped fallback character counts towards the skip when the
    // count is still open ("\uc2"), and goes with its lead byte when not ("\uc1").
    void TrailByte() {
        // If input ends here, m_trail stays set and Run's loop simply stops.
        while (m_at < m_in.size() && (m_in[m_at] == '\r' || m_in[m_at] == '\n')) {
            ++m_at;
        }
        if (m_at >= m_in.size()) {
            return;
        }
        const bool keep = m_trail == Trail::Keep;
        m_trail = Trail::None;
        unsigned char byte = static_cast<unsigned char>(m_in[m_at]);
        ++m_at;
        // Given a backslash, then "\'hh" in the input, the first backslash alone is the trail byte
        // and "\'hh" starts the next character; this is why a "\\" followed by "'" is not taken as
        // an escaped backslash.
        if (byte == '\\' && m_at < m_in.size()) {
            const char next = m_in[m_at];
            const bool hexFollows = m_at + 2 < m_in.size() && HexValue(m_in[m_at + 1]) >= 0 &&
                                    HexValue(m_in[m_at + 2]) >= 0;
            if (next == '\'' && hexFollows) {
                byte = static_cast<unsigned char>(HexValue(m_in[m_at + 1]) * 16 +
                                                  HexValue(m_in[m_at + 2]));
                m_at += 3;
            } else if ((next == '\\' && !(m_at + 1 < m_in.size() && m_in[m_at + 1] == '\'')) ||
                       next == '{' || next == '}') {
                byte = static_cast<unsigned char>(next);
                ++m_at;
            }
            // Otherwise the backslash itself is the trail byte.
        }
        // A skipped trail byte is dropped; it is counted off the fallback count only if that count
        // is still open.
        if (!keep) {
            if (m_skipFallback > 0) {
                --m_skipFallback;
            }
            return;
        }
        // No flush check is needed: the lead byte just set m_bytesCodePage for this run.
        if (Skipping() || Top().destination == Destination::FontTable) {
            return;
        }
        m_bytes.push_back(static_cast<char>(byte));
        m_bytesCodePage = CurrentCodePage();
    }

    void EmitCodePoint(char32_t c) {
        if (m_highSurrogate != 0) {
            const char32_t high = m_highSurrogate;
            m_highSurrogate = 0;
            if (c >= 0xDC00 && c < 0xE000) {
                c = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
            } else {
                EmitCodePoint(kReplacement);
            }
        } else if (c >= 0xD800 && c < 0xDC00) {
            m_highSurrogate = c;
            return;
        } else if (c >= 0xDC00 && c < 0xE000) {
            c = kReplacement;
        }
        // Hidden state and destination are read at emission time, which is why callers flush
        // pending bytes before changing either.
        const Group& group = Top();
        if (group.hidden) {
            return;
        }
        if (group.destination == Destination::ListText) {
            AppendUtf8(m_listText, c);
        } else if (group.destination == Destination::Text) {
            m_out.AppendCodePoint(c);
        }
    }

    // Decodes a run of bytes in the code page it was gathered under; a code page CodePageCharset
    // names no charset for is decoded as CP1252. Each decoded character goes through
    // EmitCodePoint, so surrogate pairing, hidden text and destination apply here too.
    void FlushBytes() {
        if (m_bytes.empty()) {
            return;
        }
        std::string decoded;
        if (m_bytesCodePage == kSymbolCodePage) {
            for (char byte : m_bytes) {
                const auto b = static_cast<unsigned char>(byte);
                AppendUtf8(decoded, b == 0xB7 ? 0x2022 : Windows1252ToCodePoint(b));
            }
        } else {
            const std::string charset = CodePageCharset(m_bytesCodePage);
            decoded = DecodeCharset(m_bytes, charset.empty() ? "CP1252" : charset);
        }
        m_bytes.clear();
        std::size_t at = 0;
        while (at < decoded.size()) {
            EmitCodePoint(NextCodePoint(decoded, at));
        }
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    // Returns -1 for a non-hex character; callers check both digits before combining them.
    static int HexValue(char c) {
        if (IsDigit(c))
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void ControlSequence() {
        if (m_at >= m_in.size()) {
            return;
        }
        const char c = m_in[m_at];
        if (!IsLetter(c)) {
            ++m_at;
            ControlSymbol(c);
            return;
        }
        const std::size_t start = m_at;
        while (m_at < m_in.size() && IsLetter(m_in[m_at]) && m_at - start < 32) {
            ++m_at;
        }
        const std::string_view word = m_in.substr(start, m_at - start);
        while (m_at < m_in.size() && IsLetter(m_in[m_at])) {
            ++m_at;  // an overlong word: the rest is dropped
        }
        bool hasParameter = false;
        bool negative = false;
        std::int64_t parameter = 0;
        if (m_at < m_in.size() && m_in[m_at] == '-' && m_at + 1 < m_in.size() &&
            IsDigit(m_in[m_at + 1])) {
            negative = true;
            ++m_at;
        }
        while (m_at < m_in.size() && IsDigit(m_in[m_at])) {
            hasParameter = true;
            if (parameter < 100000000000LL) {
                parameter = parameter * 10 + (m_in[m_at] - '0');
            }
            ++m_at;
        }
        if (m_at < m_in.size() && m_in[m_at] == ' ') {
            ++m_at;  // the delimiter belongs to the word
        }
        if (negative) {
            parameter = -parameter;
        }
        ControlWord(word, hasParameter, parameter);
    }

    // Only a "\*" met right after "{" marks the next word ignorable, and it sets m_groupStart
    // again so that word still counts as the group's first.
    void ControlSymbol(char c) {
        const bool groupStart = m_groupStart;
        m_groupStart = false;
        switch (c) {
            case '\'': {
                // A "\'" without two hex digits is dropped and the characters after it are read
                // normally.
                if (m_at + 1 < m_in.size() && HexValue(m_in[m_at]) >= 0 &&
                    HexValue(m_in[m_at + 1]) >= 0) {
                    const int value = HexValue(m_in[m_at]) * 16 + HexValue(m_in[m_at + 1]);
                    m_at += 2;
                    TextByte(static_cast<unsigned char>(value));
                }
                return;
            }
            case '*':
                if (groupStart) {
                    m_ignorableNext = true;
                    m_groupStart = true;  // the destination word still follows
                }
                return;
            case '\\':
            case '{':
            case '}':
                TextByte(static_cast<unsigned char>(c));
                return;
            case '~':
                FlushBytes();
                if (!Skipping())
                    EmitCodePoint(0x00A0);
                return;
            case '_':
                FlushBytes();
                if (!Skipping())
                    EmitCodePoint('-');
                return;
            // A backslash before a line end acts as "\par".
            case '\r':
            case '\n':
                ParagraphBreak();
                return;
            default:
                return;  // \- optional hyphen, \| \: and others carry no text
        }
    }

    void ParagraphBreak() {
        FlushBytes();
        if (!Skipping() && Top().destination == Destination::Text && !Top().hidden) {
            m_out.LineBreak();
        }
    }

    void Special(char32_t c) {
        FlushBytes();
        if (!Skipping())
            EmitCodePoint(c);
    }

    void ControlWord(std::string_view word, bool hasParameter, std::int64_t parameter) {
        const bool groupStart = m_groupStart;
        m_groupStart = false;
        const bool ignorable = m_ignorableNext;
        m_ignorableNext = false;
        Group& group = Top();

        if (word == "bin") {
            FlushBytes();
            const auto length =
                static_cast<std::size_t>(hasParameter && parameter > 0 ? parameter : 0);
            // A missing, zero or negative length skips nothing; a length past the end stops at the
            // end of input.
            m_at += std::min(length, m_in.size() - m_at);
            return;
        }
        if (m_skipFallback > 0 && word != "u") {
            --m_skipFallback;
            return;
        }
        if (m_overflow > 0) {
            return;
        }
        // "\*" then a word this parser does not keep turns the whole group into Skip. "fldrslt" is
        // exempt and, matching nothing below, keeps the inherited destination.
        if (groupStart && ignorable && !IsKeptIgnorable(word) && word != "listtext" &&
            word != "pntext" && word != "fldrslt") {
            FlushBytes();
            group.destination = Destination::Skip;
            return;
        }
        if (IsSkippedDestination(word)) {
            FlushBytes();
            group.destination = Destination::Skip;
            return;
        }
        // Nested font groups inherit FontTable through the group copy, so each "{\fN ...}" is read
        // by the branch below.
        if (word == "fonttbl") {
            group.destination = Destination::FontTable;
            return;
        }
        if (group.destination == Destination::FontTable) {
            if (word == "f" && hasParameter) {
                m_definingFont = static_cast<int>(parameter);
            } else if (word == "fcharset" && hasParameter && m_fonts.size() < kMaxFonts) {
                m_fonts[m_definingFont] = CharsetCodePage(static_cast<int>(parameter));
            } else if (word == "cpg" && hasParameter && m_fonts.size() < kMaxFonts) {
                m_fonts[m_definingFont] = static_cast<int>(parameter);
            }
            return;
        }
        // Only a Text group becomes ListText; inside a hidden or skipped group the marker is not
        // collected.
        if (word == "listtext" || word == "pntext") {
            FlushBytes();
            if (group.destination == Destination::Text) {
                group.destination = Destination::ListText;
                m_listText.clear();
            }
            return;
        }
        if (word == "u" && hasParameter) {
            FlushBytes();
            const std::int64_t value = parameter < 0 ? parameter + 65536 : parameter;
            if (!Skipping()) {
                EmitCodePoint(static_cast<char32_t>(value & 0xFFFF));
            }
            m_skipFallback = group.unicodeSkip;
            return;
        }
        if (word == "uc" && hasParameter) {
            // Clamped to 0..16 and stored in the group, so it reverts at the group's "}".
            group.unicodeSkip = static_cast<int>(std::clamp<std::int64_t>(parameter, 0, 16));
            return;
        }
        // A font number with no m_fonts entry gives 0, the document's code page; the lookup is
        // made now, so a later font table entry does not change it.
        if (word == "f" && hasParameter) {
            FlushBytes();
            const auto found = m_fonts.find(static_cast<int>(parameter));
            group.codePage = found != m_fonts.end() ? found->second : 0;
            return;
        }
        // These set the code page for the rest of the document, not just the group.
        if (word == "ansicpg" && hasParameter) {
            m_documentCodePage = static_cast<int>(parameter);
            return;
        }
        if (word == "mac") {
            m_documentCodePage = 10000;
            return;
        }
        if (word == "pc") {
            m_documentCodePage = 437;
            return;
        }
        if (word == "pca") {
            m_documentCodePage = 850;
            return;
        }
        // "\v" and "\v1" hide, "\v0" shows, for the rest of the group; bytes gathered before are
        // flushed under the old state.
        if (word == "v") {
            FlushBytes();
            group.hidden = !hasParameter || parameter != 0;
            return;
        }
        if (word == "par" || word == "sect" || word == "page" || word == "line" ||
            word == "column") {
            ParagraphBreak();
            return;
        }
        if (word == "cell" || word == "nestcell" || word == "tab") {
            FlushBytes();
            if (!Skipping() && group.destination == Destination::Text && !group.hidden) {
                m_out.Tab();
            } else if (group.destination == Destination::ListText) {
                m_listText.push_back('\t');
            }
            return;
        }
        if (word == "row" || word == "nestrow") {
            FlushBytes();
            if (!Skipping() && group.destination == Destination::Text && !group.hidden) {
                m_out.EndRow();
            }
            return;
        }
        struct Symbol {
            std::string_view word;
            char32_t codePoint;
        };
        // The three space words all become a plain space.
        static constexpr Symbol kSymbols[] = {
            {"emdash", 0x2014}, {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
            {"rquote", 0x2019}, {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", ' '},
            {"enspace", ' '},   {"qmspace", ' '},      {"zwbo", 0x200B},      {"zwnbo", 0x2060}};
        for (const Symbol& symbol : kSymbols) {
            if (word == symbol.word) {
                Special(symbol.codePoint);
                return;
            }
        }
        // Anything else is formatting and carries no text.
    }

    std::string_view m_in;
    // Read position in m_in, moved by every step of parsing.
    std::size_t m_at = 0;
    TextBuilder m_out;
    std::vector<Group> m_groups;
    std::size_t m_overflow = 0;      // groups opened beyond kMaxDepth, read as skipped
    bool m_textBeyondDepth = false;  // characters met in those groups
    bool m_groupStart = false;       // nothing but "\*" seen since the last "{"
    // Set by "\*" at a group's start and cleared by the next control word.
    bool m_ignorableNext = false;
    int m_skipFallback = 0;
    // A high surrogate waiting for its low half; 0 when none waits.
    char32_t m_highSurrogate = 0;
    // Windows-1252 until "\ansicpg", "\mac", "\pc" or "\pca" changes it.
    int m_documentCodePage = 1252;
    // Font number set by "\fN" inside the font table, that later "\fcharset" and "\cpg" words
    // apply to.
    int m_definingFont = 0;
    std::map<int, int> m_fonts;  // font number to code page (0: the document's)
    std::string m_bytes;         // pending "\'hh" and 8-bit bytes, decoded together
    // Code page of the run in m_bytes, read by FlushBytes.
    int m_bytesCodePage = 1252;
    enum class Trail : std::uint8_t { None, Keep, Skip };
    Trail m_trail = Trail::None;  // whether a double-byte character's second byte comes next
    // Marker text gathered in a ListText group, emitted and cleared when that group closes.
    std::string m_listText;
};

class RtfConverter final : public Converter {
  public:
    std::string_view Name() const override { return "RTF"; }

    // After an optional UTF-8 byte order mark and leading blank space, "{\rtf" scores 100, well
    // above the 1 or 10 the plain-text converter gives.
    int Sniff(std::string_view bytes) const override {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            bytes.remove_prefix(3);
        }
        const std::size_t start = bytes.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) {
            return 0;
        }
        return bytes.substr(start, 5) == "{\\rtf" ? 100 : 0;
    }

    // A fresh parser per call, so no parsing state is shared between documents.
    std::string Convert(std::string_view bytes) const override { return RtfParser(bytes).Run(); }
};

}  // namespace

std::unique_ptr<Converter> MakeRtfConverter() {
    return std::make_unique<RtfConverter>();
}

}  // namespace gleanwell::rendax
