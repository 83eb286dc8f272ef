// Collects a converter's output and gives it the shape every format shares: UTF-8, CR LF line
// breaks, paragraphs as lines, list items with a bullet, table cells separated by tabs, no
// control characters but tab, runs of blank lines collapsed to one empty line, no blank lines
// at either end. Invalid UTF-8 becomes U+FFFD. Output beyond `maxBytes` is dropped: the limit
// counts the bytes Finish gives (a line break is the two bytes CR LF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gleanwell::rendax {

// A little under the protocol's frame limit, so that the text can always be read back.
inline constexpr std::size_t kMaxOutputBytes =
    std::size_t{64} * 1024 * 1024 - std::size_t{64} * 1024;

class TextBuilder {
  public:
    explicit TextBuilder(std::size_t maxBytes = kMaxOutputBytes) : m_maxBytes(maxBytes) {}

    // Text as it stands: "\n" breaks the line, "\t" is a tab, "\r" is ignored.
    void Append(std::string_view utf8);
    // Text whose white space is layout only (HTML): every run of white space is one space,
    // and none starts a line.
    void AppendCollapsed(std::string_view utf8);
    void AppendCodePoint(char32_t codePoint);

    void Tab();
    void LineBreak();
    // A line break unless the output already stands at the start of a line.
    void EnsureLineStart();
    // Starts a list item: a new line beginning with `marker` and a space.
    void StartListItem(std::string_view marker = "\u2022");
    // Ends a table row: drops the tab after its last cell and breaks the line.
    void EndRow();

    bool AtLineStart() const { return m_text.empty() || m_text.back() == '\n'; }
    std::size_t Size() const { return m_text.size(); }
    bool Full() const { return m_text.size() + m_lineBreaks >= m_maxBytes; }

    // The finished text with CR LF line breaks.
    std::string Finish() const;

  private:
    void Put(char32_t codePoint, bool collapse);

    std::string m_text;            // with "\n" line breaks until Finish
    std::size_t m_lineBreaks = 0;  // the "\n" in m_text, each a byte more once finished
    std::size_t m_maxBytes;
};

}  // namespace gleanwell::rendax
