// The text of a Word 97-2003 binary document (and, where the format allows, of Word 6/95),
// read from the streams of its compound file. Our own reader of the File Information Block and
// the piece table; the compound file itself is opened by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gleanwell::rendax {

// Words in the order they are read out. Comments are a story too but are never read: they
// must not reach a candidate's record.
enum class WordStory : std::uint8_t { Header, Main, Footnotes, Endnotes, TextBoxes, Footer };

// Stands for a table row's end mark in WordStoryText (Word uses 0x07 for cell and row ends
// alike; the paragraph properties tell them apart).
inline constexpr char32_t kWordRowEnd = 0x110001;

struct WordStoryText {
    WordStory story;
    // Word's characters, special characters included (0x07, 0x13...); row end marks are
    // kWordRowEnd where the document says which marks end rows.
    std::u32string text;
};

// Reads the stories of the document whose "WordDocument" stream is `document` and whose table
// stream ("0Table" or "1Table", as the FIB names it; empty for Word 6/95, which keeps its
// tables in the document stream) is given by `tableStream`. Throws ConversionError:
// "password-protected", "unsupported Word version", or damaged.
class WordBinary {
  public:
    explicit WordBinary(std::string_view document);

    // The name of the table stream the FIB asks for, or "" when the document needs none.
    std::string TableStreamName() const;

    std::vector<WordStoryText> ReadStories(std::string_view tableStream);

  private:
    struct Piece {
        std::uint32_t cpStart;
        std::uint32_t cpEnd;
        std::uint32_t fc;  // byte offset in the document stream
        bool eightBit;
    };

    std::vector<Piece> ReadPieces(std::string_view tableStream) const;
    void AppendRange(std::u32string& out, const std::vector<Piece>& pieces, std::uint32_t from,
                     std::uint32_t to);
    struct ParagraphProperties {
        bool endsRow = false;  // the paragraph is a table row's end mark
        int listFormat = 0;    // 1-based list format override; 0 when not a list item
        int listLevel = 0;
    };
    struct ListLevel {
        std::int32_t startAt = 1;
        std::uint8_t numberFormat = 0;  // 0 decimal, 1-4 roman and letters, 0x17 bullet
        std::u16string text;            // with the level placeholders 0-8
    };
    struct List {
        std::uint32_t id = 0;
        std::vector<ListLevel> levels;
        std::vector<std::int32_t> counters;  // per level, as numbered so far
    };

    // The properties of the paragraph holding byte `fc` of the document stream; defaults when
    // the document gives none.
    ParagraphProperties ParagraphAt(std::uint32_t fc) const;
    // The properties of formatting run `run` of `runs` on the formatting page `page`: those of
    // its paragraph style, then its own.
    ParagraphProperties ReadProperties(std::string_view page, std::size_t run,
                                       std::size_t runs) const;
    // Applies the paragraph property list (grpprl) bytes[at, end) to `properties`.
    static void ApplyParagraphSprms(std::string_view bytes, std::size_t at, std::size_t end,
                                    ParagraphProperties& properties);
    void ReadLists(std::string_view tableStream);
    // The paragraph styles' list numbering (the style sheet's paragraph properties, each style
    // over the style it is based on), by style index.
    void ReadStyles(std::string_view tableStream);
    // Appends Word's character `c`, found at byte `fc`: row end marks as kWordRowEnd, and a
    // list item's marker before the first character of its paragraph.
    void Push(std::u32string& out, char32_t c, std::uint32_t fc);
    // The marker ("•", "2.", "iv)") of the next item of list format `listFormat` at `level`,
    // as Word would number it; "" when the paragraph is no list item.
    std::u32string NextListMarker(int listFormat, int level);

    std::string_view m_document;
    int m_version = 0;  // nFib
    bool m_word6 = false;
    bool m_complex = false;
    bool m_table1 = false;
    std::string m_charset;  // of 8-bit text in Word 6/95
    std::uint32_t m_ccp[8] = {};
    std::uint32_t m_fcClx = 0;
    std::uint32_t m_lcbClx = 0;
    std::uint32_t m_fcPlcfHdd = 0;
    std::uint32_t m_lcbPlcfHdd = 0;
    std::uint32_t m_fcMin = 0;
    std::uint32_t m_fcPlcfBtePapx = 0;
    std::uint32_t m_lcbPlcfBtePapx = 0;
    std::string_view m_table;            // during ReadStories
    std::uint64_t m_charactersRead = 0;  // against the bound on all stories together
    std::uint32_t m_fcPlfLst = 0;
    std::uint32_t m_lcbPlfLst = 0;
    std::uint32_t m_fcPlfLfo = 0;
    std::uint32_t m_lcbPlfLfo = 0;
    std::vector<List> m_lists;
    std::vector<std::uint32_t> m_formatLists;  // list id per list format override
    std::uint32_t m_fcStshf = 0;
    std::uint32_t m_lcbStshf = 0;
    std::vector<ParagraphProperties> m_styles;  // by style index: the style's list numbering
    bool m_paragraphStart = true;
    // The formatting run looked up last: [m_runStart, m_runEnd) has m_runProperties.
    mutable std::uint32_t m_runStart = 1;
    mutable std::uint32_t m_runEnd = 0;
    mutable ParagraphProperties m_runProperties;
};

}  // namespace gleanwell::rendax
