// ODT (OpenDocument text): the page headers of styles.xml, the body of content.xml, then the
// page footers; each distinct header or footer once. Paragraphs and headings are lines, list
// items start with a bullet or their number (from the list's style, else from the paragraph's
// style and the styles it inherits from, which also number a paragraph outside any list),
// tables are rows of tab-separated cells, frames and text boxes are read where they are
// anchored, notes where they are cited. Comments and the deleted text kept for change tracking
// are left out.
#include <pugixml.hpp>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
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

constexpr std::string_view kFormat = "ODT";
constexpr unsigned kMaxSpaces = 1000;

struct ListLevelStyle {
    bool bullet = true;
    std::string bulletText = "\u2022";
    std::string format;  // style:num-format: "1", "a", "A", "i", "I", or "" for none
    std::string prefix;
    std::string suffix;
    int start = 1;
};

// List styles by name, each with its levels (1 to 10).
using ListStyles = std::map<std::string, std::map<int, ListLevelStyle>, std::less<>>;

void LoadListStyles(const pugi::xml_node& root, ListStyles& styles) {
    for (const pugi::xml_node& group : root.children()) {
        if (LocalName(group) != "automatic-styles" && LocalName(group) != "styles") {
            continue;
        }
        for (const pugi::xml_node& style : group.children()) {
            if (LocalName(style) != "list-style") {
                continue;
            }
            auto& levels = styles[std::string(AttributeValue(style, "name"))];
            for (const pugi::xml_node& level : style.children()) {
                const std::string_view kind = LocalName(level);
                ListLevelStyle& definition =
                    levels[std::atoi(std::string(AttributeValue(level, "level")).c_str())];
                if (kind == "list-level-style-number") {
                    definition.bullet = false;
                    definition.format = AttributeValue(level, "num-format");
                    definition.prefix = AttributeValue(level, "num-prefix");
                    definition.suffix = AttributeValue(level, "num-suffix");
                    const std::string start(AttributeValue(level, "start-value"));
                    definition.start =
                        start.empty() ? 1 : ClampListNumber(std::atoll(start.c_str()));
                } else if (kind == "list-level-style-bullet") {
                    // Symbol fonts put their bullets in the private use area: a plain bullet.
                    const std::string text(AttributeValue(level, "bullet-char"));
                    std::size_t at = 0;
                    const char32_t c = text.empty() ? 0 : NextCodePoint(text, at);
                    definition.bulletText =
                        c == 0 || (c >= 0xE000 && c <= 0xF8FF) ? "\u2022" : text;
                }
            }
        }
    }
}

// Paragraph styles by name: the style each inherits from, and its list style when it names
// one (an empty name takes the inherited one away).
struct ParagraphStyle {
    std::string parent;
    std::optional<std::string> listStyle;
};
using ParagraphStyles = std::map<std::string, ParagraphStyle, std::less<>>;

// Reads the paragraph styles of the style groups named by `groups` ("styles",
// "automatic-styles") under `root` into `styles`; a later one replaces an earlier of its name.
void LoadParagraphStyles(const pugi::xml_node& root, std::initializer_list<std::string_view> groups,
                         ParagraphStyles& styles) {
    for (const pugi::xml_node& group : root.children()) {
        if (std::find(groups.begin(), groups.end(), LocalName(group)) == groups.end()) {
            continue;
        }
        for (const pugi::xml_node& style : group.children()) {
            if (LocalName(style) != "style" || AttributeValue(style, "family") != "paragraph") {
                continue;
            }
            ParagraphStyle& definition = styles[std::string(AttributeValue(style, "name"))];
            definition.parent = AttributeValue(style, "parent-style-name");
            definition.listStyle.reset();
            for (const pugi::xml_attribute& attribute : style.attributes()) {
                const std::string_view name = attribute.name();
                if (name.substr(name.find(':') + 1) == "list-style-name") {
                    definition.listStyle = attribute.value();
                }
            }
        }
    }
}

// The styles a part's paragraphs may name, and the list styles.
struct PartStyles {
    ParagraphStyles paragraphs;
    const ListStyles& lists;
};

std::string FormatNumber(int number, const std::string& format) {
    if (format == "i" || format == "I") {
        return RomanNumber(number, format == "I");
    }
    if (format == "a" || format == "A") {
        return LetterNumber(number, format == "A");
    }
    return format.empty() ? std::string() : std::to_string(number);
}

class OdfReader {
  public:
    OdfReader(TextBuilder& out, const PartStyles& styles)
        : m_out(out), m_styles(styles.lists), m_paragraphStyles(styles.paragraphs) {}

    void Walk(const pugi::xml_node& node, int depth) {
        if (depth > kMaxXmlDepth || m_out.Full()) {
            return;
        }
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            if (m_paragraphDepth > 0) {
                m_out.AppendCollapsed(node.value());
            }
            return;
        }
        if (node.type() != pugi::node_element && node.type() != pugi::node_document) {
            return;
        }
        const std::string_view name = LocalName(node);
        if (name == "p" || name == "h") {
            Paragraph(node, depth);
        } else if (name == "s") {
            const unsigned count = node.attribute("text:c").as_uint(1);
            for (unsigned i = 0; i < std::min(count, kMaxSpaces); ++i) {
                m_out.Append(" ");
            }
        } else if (name == "tab") {
            m_out.Tab();
        } else if (name == "line-break") {
            if (m_cells.depth > 0) {
                m_out.Append(" ");
            } else {
                m_out.LineBreak();
            }
        } else if (name == "list") {
            List(node, depth);
        } else if (name == "list-item" || name == "list-header") {
            // An item of a list without a style takes its marker from its paragraph's style.
            m_markerFromParagraph =
                name == "list-item" && !m_lists.empty() && m_lists.back().style.empty();
            m_pendingMarker =
                name == "list-item" && !m_markerFromParagraph ? NextMarker() : std::string();
            m_pendingItem = true;
            WalkChildren(node, depth);
            m_pendingItem = false;
            m_markerFromParagraph = false;
        } else if (name == "table" && std::string_view(node.name()).substr(0, 6) == "table:") {
            Table(node, depth);
        } else if (name == "text-box") {
            const int cellDepth = std::exchange(m_cells.depth, 0);
            const int paragraphDepth = std::exchange(m_paragraphDepth, 0);
            m_out.EnsureLineStart();
            WalkChildren(node, depth);
            m_out.EnsureLineStart();
            m_cells.depth = cellDepth;
            m_paragraphDepth = paragraphDepth;
        } else if (name == "note-citation" || name == "annotation" || name == "annotation-end" ||
                   name == "tracked-changes" || name == "sequence-decls" ||
                   name == "variable-decls" || name == "user-field-decls" || name == "forms" ||
                   name == "image" || name == "object" || name == "object-ole" || name == "title" ||
                   name == "desc" || name == "ruby-text") {
            return;
        } else if (name == "note-body") {
            m_out.Append(" ");
            WalkChildren(node, depth);
        } else {
            WalkChildren(node, depth);  // spans, links, sections, frames, notes...
        }
    }

  private:
    void WalkChildren(const pugi::xml_node& node, int depth) {
        for (const pugi::xml_node& child : node.children()) {
            Walk(child, depth + 1);
        }
    }

    struct OpenList {
        std::string style;
        int level;
        bool restarts;  // numbering starts again with the first item
    };

    void List(const pugi::xml_node& list, int depth) {
        std::string style(AttributeValue(list, "style-name"));
        if (style.empty() && !m_lists.empty()) {
            style = m_lists.back().style;  // a nested list keeps its parent's style
        }
        const int level = m_lists.empty() ? 1 : m_lists.back().level + 1;
        const bool restarts = level == 1 && AttributeValue(list, "continue-numbering") != "true";
        if (restarts) {
            m_counters[style].clear();
        }
        m_lists.push_back({style, level, restarts});
        WalkChildren(list, depth);
        m_lists.pop_back();
    }

    // The list style of paragraph style `name`: its own, else the one it inherits; "" for none.
    std::string ListStyleOfParagraph(std::string_view name) const {
        constexpr int kMaxInheritance = 16;
        for (int depth = 0; depth < kMaxInheritance && !name.empty(); ++depth) {
            const auto style = m_paragraphStyles.find(name);
            if (style == m_paragraphStyles.end()) {
                break;
            }
            if (style->second.listStyle) {
                return *style->second.listStyle;
            }
            name = style->second.parent;
        }
        return {};
    }

    // The marker of the next item of the innermost open list: its bullet, or its number as the
    // list style writes it ("3.", "(b)"); a bullet where the style is unknown.
    std::string NextMarker() {
        if (m_lists.empty()) {
            return "\u2022";
        }
        return NextMarker(m_lists.back().style, m_lists.back().level);
    }

    std::string NextMarker(const std::string& listStyle, int level) {
        const auto style = m_styles.find(listStyle);
        if (style == m_styles.end()) {
            return "\u2022";
        }
        const auto found = style->second.find(level);
        const ListLevelStyle definition =
            found != style->second.end() ? found->second : ListLevelStyle{};
        if (definition.bullet) {
            return definition.bulletText;
        }
        auto& counters = m_counters[listStyle];
        counters.erase(counters.upper_bound(level), counters.end());
        counters[level] =
            counters.count(level) != 0 ? NextListNumber(counters[level]) : definition.start;
        const std::string number = FormatNumber(counters[level], definition.format);
        return number.empty() ? std::string() : definition.prefix + number + definition.suffix;
    }

    // The marker of a paragraph whose numbering its style gives: the first of an item of a list
    // without a style, or one outside any list. "" for none.
    std::string MarkerFromStyle(const pugi::xml_node& paragraph) {
        const bool inItem = m_pendingItem && m_markerFromParagraph;
        if (!inItem && !m_lists.empty()) {
            return {};
        }
        const std::string listStyle = ListStyleOfParagraph(AttributeValue(paragraph, "style-name"));
        if (listStyle.empty()) {
            return inItem ? "\u2022" : std::string();  // an item of no known style: a bullet
        }
        if (!inItem) {
            return NextMarker(listStyle, 1);
        }
        OpenList& list = m_lists.back();
        if (list.restarts) {
            m_counters[listStyle].clear();
            list.restarts = false;
        }
        return NextMarker(listStyle, list.level);
    }

    void Paragraph(const pugi::xml_node& paragraph, int depth) {
        if (m_markerFromParagraph || (m_lists.empty() && m_paragraphDepth == 0)) {
            std::string marker = MarkerFromStyle(paragraph);
            if (!marker.empty()) {
                m_pendingMarker = std::move(marker);
                m_pendingItem = true;
            }
            m_markerFromParagraph = false;
        }
        const bool item = m_pendingItem && !m_pendingMarker.empty();
        m_pendingItem = false;
        if (m_cells.depth > 0 && m_paragraphDepth == 0) {
            if (m_cells.paragraphs++ > 0) {
                m_out.Append(" ");
            }
            if (item) {
                m_out.Append(m_pendingMarker + " ");
            }
        } else if (m_paragraphDepth == 0) {
            if (item) {
                m_out.StartListItem(m_pendingMarker);
            } else {
                m_out.EnsureLineStart();
            }
        }
        ++m_paragraphDepth;
        WalkChildren(paragraph, depth);
        --m_paragraphDepth;
        if (m_cells.depth == 0 && m_paragraphDepth == 0) {
            m_out.EnsureLineStart();
        }
    }

    void Table(const pugi::xml_node& table, int depth) {
        const bool nested = m_cells.depth > 0;
        if (!nested) {
            m_out.EnsureLineStart();
        }
        const int paragraphDepth = std::exchange(m_paragraphDepth, 0);
        ReadRows(table, depth + 1, nested);
        m_paragraphDepth = paragraphDepth;
    }

    // Rows sit directly in the table or in header-rows, row-groups and the like.
    void ReadRows(const pugi::xml_node& node, int depth, bool nested) {
        if (depth > kMaxXmlDepth) {
            return;
        }
        for (const pugi::xml_node& child : node.children()) {
            const std::string_view name = LocalName(child);
            if (name == "table-row") {
                m_cells.ReadRow(
                    child, nested, m_out,
                    [](const pugi::xml_node& cell) { return LocalName(cell) == "table-cell"; },
                    [&](const pugi::xml_node& cell) { WalkChildren(cell, depth + 1); });
            } else if (name == "table-header-rows" || name == "table-rows" ||
                       name == "table-row-group") {
                ReadRows(child, depth + 1, nested);
            }
        }
    }

    TextBuilder& m_out;
    int m_paragraphDepth = 0;
    const ListStyles& m_styles;
    const ParagraphStyles& m_paragraphStyles;
    bool m_pendingItem = false;          // the next paragraph starts a list item
    bool m_markerFromParagraph = false;  // whose marker its paragraph's style gives
    std::string m_pendingMarker;
    std::vector<OpenList> m_lists;
    std::map<std::string, std::map<int, int>> m_counters;  // per list style and level
    TableCells m_cells;
};

std::string ReadText(const pugi::xml_node& node, const PartStyles& styles) {
    TextBuilder out;
    OdfReader(out, styles).Walk(node, 0);
    return out.Finish();
}

// The distinct texts of the page-style headers (or footers) in styles.xml.
std::vector<std::string> PageRegions(const pugi::xml_document& styles, const PartStyles& partStyles,
                                     bool headers) {
    std::vector<std::string> texts;
    std::set<std::string> seen;
    for (const pugi::xml_node& group : styles.document_element().children()) {
        if (LocalName(group) != "master-styles") {
            continue;
        }
        for (const pugi::xml_node& page : group.children()) {
            for (const pugi::xml_node& region : page.children()) {
                const std::string_view name = LocalName(region);
                const bool header = name.substr(0, 6) == "header";
                const bool footer = name.substr(0, 6) == "footer";
                if ((headers && !header) || (!headers && !footer)) {
                    continue;
                }
                std::string text = ReadText(region, partStyles);
                if (!text.empty() && seen.insert(text).second) {
                    texts.push_back(std::move(text));
                }
            }
        }
    }
    return texts;
}

class OdtConverter final : public Converter {
  public:
    std::string_view Name() const override { return kFormat; }

    int Sniff(std::string_view bytes) const override { return SniffOdt(bytes); }

    std::string Convert(std::string_view bytes) const override {
        ZipArchive archive(bytes, kFormat);
        const std::optional<std::string> content = archive.Read("content.xml");
        if (!content) {
            throw ConversionError("The ODT document has no content part");
        }
        pugi::xml_document contentDocument;
        ParseXmlPart(contentDocument, *content, kFormat, "content.xml");
        pugi::xml_document stylesDocument;
        if (const auto styles = archive.Read("styles.xml")) {
            ParseXmlPart(stylesDocument, *styles, kFormat, "styles.xml");
        }
        ListStyles listStyles;
        LoadListStyles(stylesDocument.document_element(), listStyles);
        LoadListStyles(contentDocument.document_element(), listStyles);
        // Each part names the common styles and its own automatic ones.
        PartStyles regionStyles{{}, listStyles};
        LoadParagraphStyles(stylesDocument.document_element(), {"styles", "automatic-styles"},
                            regionStyles.paragraphs);
        PartStyles bodyStyles{{}, listStyles};
        LoadParagraphStyles(stylesDocument.document_element(), {"styles"}, bodyStyles.paragraphs);
        LoadParagraphStyles(contentDocument.document_element(), {"automatic-styles"},
                            bodyStyles.paragraphs);
        TextBuilder out;
        for (const std::string& header : PageRegions(stylesDocument, regionStyles, true)) {
            out.Append(header);
            out.LineBreak();
        }
        for (const pugi::xml_node& part : contentDocument.document_element().children()) {
            if (LocalName(part) == "body") {
                out.EnsureLineStart();
                out.Append(ReadText(part, bodyStyles));
            }
        }
        for (const std::string& footer : PageRegions(stylesDocument, regionStyles, false)) {
            out.EnsureLineStart();
            out.Append(footer);
        }
        std::string text = out.Finish();
        if (text.empty()) {
            // Success with no text would blank a candidate's record.
            throw ConversionError("The ODT document holds no readable text");
        }
        return text;
    }
};

}  // namespace

std::unique_ptr<Converter> MakeOdtConverter() {
    return std::make_unique<OdtConverter>();
}

}  // namespace gleanwell::rendax
