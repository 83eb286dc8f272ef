// DOCX (WordprocessingML): the main document part found through the package relationships,
// then its headers, footnotes, endnotes and footers, each given once. Text boxes are read from
// their DrawingML form only (the VML fallback repeats them); comments are never read. Tables
// become rows of tab-separated cells, list items start with a bullet or their number (given to
// the paragraph or to its style, through the styles' "based on" chain), field
// instructions are dropped and their results kept, tracked insertions kept and deletions
// dropped.
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "converter.h"
#include "encoding.h"
#include "format_signatures.h"
#include "list_numbers.h"
#include "text_builder.h"
#include "xml_text.h"
#include "zip_archive.h"

namespace gleanwell::rendax {

namespace {

constexpr std::string_view kFormat = "DOCX";
// Open fields tracked at once; deeper nesting drops the oldest entry, so m_fields never grows past
// this.
constexpr std::size_t kMaxFieldNesting = 64;
// Parts read at most; the list is cut at its end.
constexpr std::size_t kMaxParts = 64;

// Resolves a relationship target against the folder of the part that names it.
std::string ResolveTarget(const std::string& folder, std::string_view target) {
    // A target starting with '/' is relative to the package root, so only the slash is dropped.
    if (!target.empty() && target.front() == '/') {
        return std::string(target.substr(1));
    }
    // Segments are resolved like a path: ".." pops the last kept segment and is ignored at the
    // root. Example: folder "word/", target "../customXml/item1.xml" gives word, then ".." removes
    // it, then customXml and item1.xml, so "customXml/item1.xml".
    std::vector<std::string> segments;
    std::string path = folder + std::string(target);
    std::size_t start = 0;
    // Using <= lets the text after the last slash be read as a final segment; empty and "."
    // segments are skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments) {
        if (!resolved.empty()) {
            resolved += '/';
        }
        resolved += segment;
    }
    return resolved;
}

// Keeps the trailing slash so a target can be appended directly: "word/document.xml" gives
// "word/", "x.xml" gives "".
std::string FolderOf(const std::string& part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

struct Relationship {
    std::string type;  // the last segment of the type URI ("header", "footnotes"...)
    std::string target;
};

// A part's relationships live in "_rels/" under its folder, named after the part plus ".rels":
// "word/document.xml" reads "word/_rels/document.xml.rels". A part without that file has no
// relationships.
std::vector<Relationship> ReadRelationships(ZipArchive& archive, const std::string& part) {
    const std::string folder = FolderOf(part);
    const std::string name = part.substr(folder.size());
    std::vector<Relationship> relationships;
    const std::optional<std::string> xml = archive.Read(folder + "_rels/" + name + ".rels");
    if (!xml) {
        return relationships;
    }
    pugi::xml_document document;
    ParseXmlPart(document, *xml, kFormat, "relationships");
    for (const pugi::xml_node& node : document.document_element().children()) {
        // External targets are skipped because they name nothing inside the archive.
        if (LocalName(node) != "Relationship" || AttributeValue(node, "TargetMode") == "External") {
            continue;
        }
        std::string_view type = AttributeValue(node, "Type");
        // rfind returns npos when there is no slash, and npos + 1 is 0, so such a type is kept
        // whole; a type URI ending in "/header" becomes "header".
        type = type.substr(type.rfind('/') + 1);
        relationships.push_back(
            {std::string(type), ResolveTarget(folder, AttributeValue(node, "Target"))});
    }
    return relationships;
}

// Defaults used for a level the numbering does not define: decimal items "1.", "2.", and so on.
struct ListLevel {
    std::string format = "decimal";  // w:numFmt
    std::string text = "%1.";        // w:lvlText, "%N" standing for level N's number
    int start = 1;
};

// Any other format, "decimal" included, is written as decimal digits.
std::string FormatNumber(int number, const std::string& format) {
    if (format == "lowerRoman" || format == "upperRoman") {
        return RomanNumber(number, format == "upperRoman");
    }
    if (format == "lowerLetter" || format == "upperLetter") {
        return LetterNumber(number, format == "upperLetter");
    }
    return std::to_string(number);
}

// List formats by numbering definition and level, from numbering.xml.
class Numbering {
  public:
    // Two passes: abstract definitions first, then each concrete list copies its abstract's levels
    // under its numId, so element order in the XML does not matter. A list naming a missing
    // abstract gets an empty map (operator[] creates it), and all its levels fall back to
    // ListLevel defaults. A non-numeric "ilvl" becomes level 0 through atoi.
    void Load(const pugi::xml_node& root) {
        std::map<std::string, std::map<int, ListLevel>> abstractLevels;
        for (const pugi::xml_node& node : root.children()) {
            if (LocalName(node) != "abstractNum") {
                continue;
            }
            auto& levels = abstractLevels[std::string(AttributeValue(node, "abstractNumId"))];
            for (const pugi::xml_node& level : node.children()) {
                if (LocalName(level) != "lvl") {
                    continue;
                }
                ListLevel& definition =
                    levels[std::atoi(std::string(AttributeValue(level, "ilvl")).c_str())];
                for (const pugi::xml_node& property : level.children()) {
                    const std::string_view name = LocalName(property);
                    if (name == "numFmt") {
                        definition.format = AttributeValue(property, "val");
                    } else if (name == "lvlText") {
                        definition.text = AttributeValue(property, "val");
                    } else if (name == "start") {
                        definition.start = ClampListNumber(
                            std::atoll(std::string(AttributeValue(property, "val")).c_str()));
                    } else if (name == "pStyle") {
                        // Remembers which level names a paragraph style, for a styled paragraph
                        // whose numbering gives no level.
                        m_styleLevels[std::string(AttributeValue(property, "val"))] =
                            std::string(AttributeValue(level, "ilvl"));
                    }
                }
            }
        }
        for (const pugi::xml_node& node : root.children()) {
            if (LocalName(node) != "num") {
                continue;
            }
            for (const pugi::xml_node& child : node.children()) {
                if (LocalName(child) == "abstractNumId") {
                    m_lists[std::string(AttributeValue(node, "numId"))] =
                        abstractLevels[std::string(AttributeValue(child, "val"))];
                }
            }
        }
    }

    // The paragraph styles' list numbering, from styles.xml.
    void LoadStyles(const pugi::xml_node& root) {
        // Only paragraph styles are kept; a repeated styleId adds to the same entry.
        for (const pugi::xml_node& node : root.children()) {
            if (LocalName(node) != "style" || AttributeValue(node, "type") != "paragraph") {
                continue;
            }
            StyleNumbering& style = m_styles[std::string(AttributeValue(node, "styleId"))];
            for (const pugi::xml_node& child : node.children()) {
                const std::string_view name = LocalName(child);
                if (name == "basedOn") {
                    style.basedOn = AttributeValue(child, "val");
                } else if (name == "pPr") {
                    for (const pugi::xml_node& property : child.children()) {
                        if (LocalName(property) == "numPr") {
                            ReadNumberingProperties(property, style.numId, style.level);
                        }
                    }
                }
            }
        }
    }

    // The list and level of a numbering property ("w:numPr"), each left as it is when absent.
    static void ReadNumberingProperties(const pugi::xml_node& properties, std::string& numId,
                                        std::string& level) {
        for (const pugi::xml_node& item : properties.children()) {
            if (LocalName(item) == "numId") {
                numId = AttributeValue(item, "val");
            } else if (LocalName(item) == "ilvl") {
                level = AttributeValue(item, "val");
            }
        }
    }

    // Fills in what a paragraph of style `styleId` does not say itself: the list from the style
    // or the styles it is based on, the level from there or from the list level that names the
    // style, else the first.
    void CompleteFromStyle(const std::string& styleId, std::string& numId,
                           std::string& level) const {
        // Follows the "based on" chain at most kMaxStyleChain steps, so a cycle still ends. Only
        // empty values are filled, so the nearest style that sets one wins. Example: a paragraph
        // of style B, based on A; A sets numId "5" and B sets level "1", giving list 5 at level 1.
        // The level-naming lookup uses the paragraph's own style only.
        std::string id = styleId;
        for (int depth = 0; depth < kMaxStyleChain && !id.empty(); ++depth) {
            const auto style = m_styles.find(id);
            if (style == m_styles.end()) {
                break;
            }
            if (numId.empty()) {
                numId = style->second.numId;
            }
            if (level.empty()) {
                level = style->second.level;
            }
            id = style->second.basedOn;
        }
        if (level.empty()) {
            const auto named = m_styleLevels.find(styleId);
            level = named != m_styleLevels.end() ? named->second : "0";
        }
    }

    // The marker of the next item of list `numId` at `level` as Word shows it ("•", "2.",
    // "1.3", "b)"), or "" for none.
    std::string NextMarker(const std::string& numId, const std::string& levelText) {
        // Levels are clamped to 0..8; non-numeric text gives 0.
        const int level = std::clamp(std::atoi(levelText.c_str()), 0, 8);
        const auto list = m_lists.find(numId);
        if (list == m_lists.end()) {
            return "\u2022";  // no definition: a bullet is the safe guess
        }
        const auto found = list->second.find(level);
        // An undefined level uses the defaults: decimal, "%1.", starting at 1.
        const ListLevel definition = found != list->second.end() ? found->second : ListLevel{};
        if (definition.format == "none") {
            return "";
        }
        if (definition.format == "bullet") {
            return "\u2022";
        }
        // Counters are kept per list and shared by every part read with this Numbering.
        auto& counters = m_counters[numId];
        // Example: after items "1.1" and "1.2" at level 1, a level-0 item removes level 1's
        // counter, so the next level-1 item starts again at its start value.
        counters.erase(counters.upper_bound(level), counters.end());  // deeper levels restart
        // The first item at a level takes the level's start; later ones step from the previous
        // number.
        counters[level] =
            counters.count(level) != 0 ? NextListNumber(counters[level]) : definition.start;
        std::string marker;
        // Each "%N" becomes the current number of zero-based level N-1, written in that level's
        // format; a level with no counter yet shows its start. Example: text "%1.%2" with counters
        // {0: 1, 1: 3} gives "1.3". A '%' not followed by 1 to 9 is copied as it is.
        for (std::size_t i = 0; i < definition.text.size(); ++i) {
            const char c = definition.text[i];
            if (c == '%' && i + 1 < definition.text.size() && definition.text[i + 1] >= '1' &&
                definition.text[i + 1] <= '9') {
                const int upper = definition.text[++i] - '1';
                const auto upperLevel = list->second.find(upper);
                const ListLevel upperDefinition =
                    upperLevel != list->second.end() ? upperLevel->second : ListLevel{};
                const int number =
                    counters.count(upper) != 0 ? counters[upper] : upperDefinition.start;
                marker += FormatNumber(number, upperDefinition.format);
            } else {
                marker.push_back(c);
            }
        }
        return marker;
    }

  private:
    static constexpr int kMaxStyleChain = 16;

    struct StyleNumbering {
        std::string numId;
        std::string level;
        std::string basedOn;
    };

    std::map<std::string, std::map<int, ListLevel>> m_lists;
    std::map<std::string, std::map<int, int>> m_counters;
    std::map<std::string, StyleNumbering> m_styles;
    std::map<std::string, std::string> m_styleLevels;  // style to the list level naming it
};

// Writes one part's XML tree into a TextBuilder. The Numbering is passed by reference and shared
// across parts, while field and table state belong to this reader.
class PartReader {
  public:
    PartReader(TextBuilder& out, Numbering& numbering) : m_out(out), m_numbering(numbering) {}

    void Read(const pugi::xml_node& root) { Walk(root, 0); }

  private:
    // Nonzero while any open field is still in its instruction section; text there is dropped.
    bool InFieldInstruction() const { return m_fieldInstructions > 0; }

    void Text(std::string_view text) {
        if (!InFieldInstruction()) {
            m_out.Append(text);
        }
    }

    // Inside a table cell a break becomes a space, keeping the cell on its row's line.
    void BreakLine() {
        if (InFieldInstruction()) {
            return;
        }
        if (m_cells.depth > 0) {
            m_out.Append(" ");
        } else {
            m_out.LineBreak();
        }
    }

    // Each open field is tracked by whether its result has begun. Example: outer begin and
    // separate leave it in its result; an inner begin counts 1, so text is dropped until the inner
    // separate; each end pops the innermost. The count is recomputed after every change, and an
    // end with no open field does nothing.
    void Field(std::string_view type) {
        if (type == "begin") {
            m_fields.push_back(false);
            if (m_fields.size() > kMaxFieldNesting) {
                m_fields.erase(m_fields.begin());
            }
        } else if (type == "separate") {
            if (!m_fields.empty() && !m_fields.back()) {
                m_fields.back() = true;
            }
        } else if (type == "end" && !m_fields.empty()) {
            m_fields.pop_back();
        }
        m_fieldInstructions = 0;
        for (const bool inResult : m_fields) {
            m_fieldInstructions += inResult ? 0 : 1;
        }
    }

    // The paragraph's own numPr and pStyle are read first; its style chain then fills in only what
    // is missing.
    void Paragraph(const pugi::xml_node& paragraph, int depth) {
        std::string marker;
        bool listItem = false;
        std::string numId;
        std::string level;
        std::string styleId;
        for (const pugi::xml_node& property :
             paragraph.child(NameWithPrefix(paragraph, "pPr").c_str())) {
            if (LocalName(property) == "numPr") {
                Numbering::ReadNumberingProperties(property, numId, level);
            } else if (LocalName(property) == "pStyle") {
                styleId = AttributeValue(property, "val");
            }
        }
        m_numbering.CompleteFromStyle(styleId, numId, level);
        // NextMarker is called for every list paragraph, so even a paragraph whose marker comes
        // out empty advances its list's counters.
        if (!numId.empty() && numId != "0") {  // "0": no numbering, whatever the style says
            marker = m_numbering.NextMarker(numId, level);
            listItem = true;
        }
        // In a cell, paragraphs after the first are joined with spaces and the marker is written
        // inline; outside, the builder starts a list item or a fresh line.
        if (m_cells.depth > 0) {
            if (m_cells.paragraphs++ > 0) {
                m_out.Append(" ");
            }
            if (listItem && !marker.empty()) {
                m_out.Append(marker + " ");
            }
        } else if (listItem && !marker.empty()) {
            m_out.StartListItem(marker);
        } else {
            m_out.EnsureLineStart();
        }
        WalkChildren(paragraph, depth);
        if (m_cells.depth == 0) {
            m_out.EnsureLineStart();
        }
    }

    // pugixml looks children up by full name: the paragraph's own prefix names its properties.
    static std::string NameWithPrefix(const pugi::xml_node& node, const char* local) {
        std::string_view name = node.name();
        const std::size_t colon = name.find(':');
        return colon == std::string_view::npos ? std::string(local)
                                               : std::string(name.substr(0, colon + 1)) + local;
    }

    void WalkChildren(const pugi::xml_node& node, int depth) {
        for (const pugi::xml_node& child : node.children()) {
            Walk(child, depth + 1);
        }
    }

    void Walk(const pugi::xml_node& node, int depth) {
        // Stops past the depth bound or once the output is full.
        if (depth > kMaxXmlDepth || m_out.Full()) {
            return;
        }
        // The document node is not an element, so it is let through here to reach the root.
        if (node.type() == pugi::node_document) {
            WalkChildren(node, depth);
            return;
        }
        if (node.type() != pugi::node_element) {
            return;
        }
        const std::string_view name = LocalName(node);
        if (name == "p") {
            Paragraph(node, depth);
        } else if (name == "t") {
            Text(node.text().get());
        } else if (name == "tab" || name == "ptab") {
            if (!InFieldInstruction()) {
                m_out.Tab();
            }
        } else if (name == "br" || name == "cr") {
            BreakLine();
        } else if (name == "noBreakHyphen") {
            Text("-");
        } else if (name == "sym") {
            Symbol(node);
        } else if (name == "fldChar") {
            Field(AttributeValue(node, "fldCharType"));
        } else if (name == "tbl") {
            Table(node, depth);
        } else if (name == "txbxContent") {
            // A text box stands apart from the paragraph that anchors it.
            const int cellDepth = std::exchange(m_cells.depth, 0);
            m_out.EnsureLineStart();
            WalkChildren(node, depth);
            m_out.EnsureLineStart();
            m_cells.depth = cellDepth;
        } else if (name == "AlternateContent") {
            // The first choice holds the content; the fallback repeats it.
            for (const pugi::xml_node& child : node.children()) {
                if (LocalName(child) == "Choice" || LocalName(child) == "Fallback") {
                    WalkChildren(child, depth + 1);
                    break;
                }
            }
        } else if (name == "pPr" || name == "rPr" || name == "sectPr" || name == "tblPr" ||
                   name == "trPr" || name == "tcPr" || name == "tblGrid" || name == "sdtPr" ||
                   name == "instrText" || name == "delText" || name == "del" ||
                   name == "moveFrom" || name == "commentReference" ||
                   name == "commentRangeStart" || name == "footnoteReference" ||
                   name == "endnoteReference" || name == "separator" ||
                   name == "continuationSeparator" || name == "fallback") {
            return;
        } else {
            WalkChildren(node, depth);  // runs, hyperlinks, insertions, content controls...
        }
    }

    // The "char" attribute is hexadecimal; empty text or trailing non-hex characters give nothing.
    void Symbol(const pugi::xml_node& node) {
        const std::string hex(AttributeValue(node, "char"));
        char* end = nullptr;
        const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
        if (hex.empty() || *end != '\0') {
            return;
        }
        // Symbol-font characters sit in the private area at U+F000 + their byte.
        const unsigned long byte = code >= 0xF000 && code <= 0xF0FF ? code - 0xF000 : code;
        // In that range five listed byte values become a bullet and all others give nothing.
        // Outside it, a code below 0x110000 is written as that code point.
        if (code >= 0xF000 && code <= 0xF0FF) {
            if (byte == 0xB7 || byte == 0xA7 || byte == 0x9F || byte == 0x6C || byte == 0x6E) {
                Text("\u2022");
            }
            return;
        }
        if (code < 0x110000 && !InFieldInstruction()) {
            m_out.AppendCodePoint(static_cast<char32_t>(code));
        }
    }

    // A nested table stays on its cell's line. Children other than rows are walked as ordinary
    // content.
    void Table(const pugi::xml_node& table, int depth) {
        const bool nested = m_cells.depth > 0;
        if (!nested) {
            m_out.EnsureLineStart();
        }
        for (const pugi::xml_node& row : table.children()) {
            if (LocalName(row) != "tr") {
                Walk(row, depth + 1);  // content controls around rows are rare; read them
                continue;
            }
            // Rows go to the TableCells state with a test accepting "tc" and "sdt" as cells and a
            // callback walking each cell's children two levels deeper (row, then cell).
            m_cells.ReadRow(
                row, nested, m_out,
                [](const pugi::xml_node& cell) {
                    return LocalName(cell) == "tc" || LocalName(cell) == "sdt";
                },
                [&](const pugi::xml_node& cell) { WalkChildren(cell, depth + 2); });
        }
    }

    TextBuilder& m_out;
    Numbering& m_numbering;
    // Indexed from the outermost open field to the innermost.
    std::vector<bool> m_fields;  // per open field: whether its result has begun
    int m_fieldInstructions = 0;
    TableCells m_cells;
};

class DocxConverter final : public Converter {
  public:
    std::string_view Name() const override { return kFormat; }

    int Sniff(std::string_view bytes) const override { return SniffDocx(bytes); }

    std::string Convert(std::string_view bytes) const override {
        ZipArchive archive(bytes, kFormat);
        // Default main part when no officeDocument relationship is found.
        std::string mainPart = "word/document.xml";
        for (const Relationship& relationship : ReadRelationships(archive, "_rels/.rels")) {
            if (relationship.type == "officeDocument") {
                mainPart = relationship.target;
                break;
            }
        }
        if (!archive.Contains(mainPart)) {
            // An archive with no "word/" entry is reported as not a DOCX or ODT at all.
            if (!ZipNamesContain(bytes, "word/")) {
                throw ConversionError(
                    "The document is a ZIP archive, but neither a DOCX nor an ODT document");
            }
            throw ConversionError("The DOCX document has no main document part");
        }
        std::vector<std::string> headers;
        std::vector<std::string> notes;
        std::vector<std::string> footers;
        Numbering numbering;
        // Numbering and styles are loaded before any part is read, into separate maps, so their
        // order among the relationships does not matter.
        for (const Relationship& relationship : ReadRelationships(archive, mainPart)) {
            if (relationship.type == "header") {
                headers.push_back(relationship.target);
            } else if (relationship.type == "footer") {
                footers.push_back(relationship.target);
            } else if (relationship.type == "footnotes" || relationship.type == "endnotes") {
                notes.push_back(relationship.target);
            } else if (relationship.type == "numbering") {
                if (const auto xml = archive.Read(relationship.target)) {
                    pugi::xml_document document;
                    ParseXmlPart(document, *xml, kFormat, relationship.target);
                    numbering.Load(document.document_element());
                }
            } else if (relationship.type == "styles") {
                if (const auto xml = archive.Read(relationship.target)) {
                    pugi::xml_document document;
                    ParseXmlPart(document, *xml, kFormat, relationship.target);
                    numbering.LoadStyles(document.document_element());
                }
            }
        }
        // Headers first: resumes often keep the contact details there. A part repeated (first
        // page and other pages alike) is given once.
        std::vector<std::string> parts = headers;
        // Part order: headers, main part, footnotes and endnotes, footers.
        parts.push_back(mainPart);
        parts.insert(parts.end(), notes.begin(), notes.end());
        parts.insert(parts.end(), footers.begin(), footers.end());
        if (parts.size() > kMaxParts) {
            parts.resize(kMaxParts);
        }
        TextBuilder out;
        std::set<std::string> seenParts;
        // seenParts skips a target listed twice; seenTexts drops a non-main part whose text equals
        // one already written, such as first-page and default headers alike. The main part is
        // always written.
        std::set<std::string> seenTexts;
        for (const std::string& part : parts) {
            if (!seenParts.insert(part).second) {
                continue;
            }
            const std::optional<std::string> xml = archive.Read(part);
            if (!xml) {
                continue;
            }
            pugi::xml_document document;
            ParseXmlPart(document, *xml, kFormat, part);
            TextBuilder partText;
            // Each part is read into its own builder so its finished text can be compared before
            // it is added.
            PartReader(partText, numbering).Read(document);
            const std::string text = partText.Finish();
            if (text.empty() || (part != mainPart && !seenTexts.insert(text).second)) {
                continue;
            }
            out.EnsureLineStart();
            out.Append(text);
            out.LineBreak();
            // Stops at the first part that fills the output.
            if (out.Full()) {
                break;
            }
        }
        std::string text = out.Finish();
        if (text.empty()) {
            // Success with no text would blank a candidate's record.
            throw ConversionError("The DOCX document holds no readable text");
        }
        return text;
    }
};

}  // namespace

std::unique_ptr<Converter> MakeDocxConverter() {
    return std::make_unique<DocxConverter>();
}

}  // namespace gleanwell::rendax
