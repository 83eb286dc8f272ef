// ODT (OpenDocument text): the page headers of styles.xml, the body of content.xml, then the
// page footers; each distinct header or footer once. Paragraphs and headings are lines, list
// items start with a bullet, tables are rows of tab-separated cells, frames and text boxes are
// read where they are anchored, notes where they are cited. Comments and the deleted text kept
// for change tracking are left out.
#include <pugixml.hpp>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "converter.h"
#include "text_builder.h"
#include "xml_text.h"
#include "zip_archive.h"

namespace gleanwell::rendax {

namespace {

constexpr std::string_view kFormat = "ODT";
// Caps the spaces written for one text:s element, so a text:c of 1000000 still yields only 1000
// blanks.
constexpr unsigned kMaxSpaces = 1000;

// Turns an ODF element tree into text on a shared TextBuilder. Four counters carry context down
// the recursion: paragraph nesting, table-cell nesting, a pending list bullet, and the paragraphs
// already written in the current cell.
class OdfReader {
  public:
    explicit OdfReader(TextBuilder& out) : m_out(out) {}

    void Walk(const pugi::xml_node& node, int depth) {
        // The depth limit stops runaway recursion on deeply nested XML, and walking ends as soon
        // as the builder is full.
        if (depth > kMaxXmlDepth || m_out.Full()) {
            return;
        }
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            // Character data outside any paragraph is only indentation between elements, so it is
            // dropped.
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
            // as_uint(1) gives 1 when text:c is absent, as a bare text:s stands for one space.
            const unsigned count = node.attribute("text:c").as_uint(1);
            for (unsigned i = 0; i < std::min(count, kMaxSpaces); ++i) {
                m_out.Append(" ");
            }
        } else if (name == "tab") {
            m_out.Tab();
        } else if (name == "line-break") {
            // Inside a cell a break becomes a space, so the cell stays on its row's line.
            if (m_cellDepth > 0) {
                m_out.Append(" ");
            } else {
                m_out.LineBreak();
            }
        } else if (name == "list-item" || name == "list-header") {
            // The count marks the item's first paragraph for a bullet. Paragraph clears it, so
            // later paragraphs of the item get none. The reset after the children covers an item
            // without paragraphs.
            ++m_pendingItem;
            WalkChildren(node, depth);
            m_pendingItem = 0;
        } else if (name == "table" && std::string_view(node.name()).substr(0, 6) == "table:") {
            Table(node, depth);
        } else if (name == "text-box") {
            // A text box anchored in a paragraph or cell is read as lines of its own. Zeroing both
            // depths makes its paragraphs start lines, and restoring them resumes the surrounding
            // paragraph.
            const int cellDepth = std::exchange(m_cellDepth, 0);
            const int paragraphDepth = std::exchange(m_paragraphDepth, 0);
            m_out.EnsureLineStart();
            WalkChildren(node, depth);
            m_out.EnsureLineStart();
            m_cellDepth = cellDepth;
            m_paragraphDepth = paragraphDepth;
        } else if (name == "note-citation" || name == "annotation" || name == "annotation-end" ||
                   name == "tracked-changes" || name == "sequence-decls" ||
                   name == "variable-decls" || name == "user-field-decls" || name == "forms" ||
                   name == "image" || name == "object" || name == "object-ole" || name == "title" ||
                   name == "desc" || name == "ruby-text") {
            // These elements are skipped together with everything inside them.
            return;
        } else if (name == "note-body") {
            // The note's text follows its citation inline, after a space.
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

    // A paragraph nested in another paragraph writes no line start or bullet of its own; only the
    // outermost one does.
    void Paragraph(const pugi::xml_node& paragraph, int depth) {
        const bool item = m_pendingItem > 0;
        m_pendingItem = 0;
        if (m_cellDepth > 0 && m_paragraphDepth == 0) {
            // The post-increment puts no space before the cell's first paragraph and one before
            // each later paragraph.
            if (m_paragraphsInCell++ > 0) {
                m_out.Append(" ");
            }
            if (item) {
                m_out.Append("\u2022 ");
            }
        } else if (m_paragraphDepth == 0) {
            if (item) {
                m_out.StartListItem();
            } else {
                m_out.EnsureLineStart();
            }
        }
        ++m_paragraphDepth;
        WalkChildren(paragraph, depth);
        --m_paragraphDepth;
        // Only a top-level paragraph outside a table ends its line. Paragraphs in a cell stay on
        // the row's line until ReadRows ends the row.
        if (m_cellDepth == 0 && m_paragraphDepth == 0) {
            m_out.EnsureLineStart();
        }
    }

    // A table in a cell is flattened into that cell: its rows end with a space rather than EndRow.
    // The zeroed paragraph depth makes the table's own cell paragraphs count as top level.
    void Table(const pugi::xml_node& table, int depth) {
        const bool nested = m_cellDepth > 0;
        if (!nested) {
            m_out.EnsureLineStart();
        }
        const int paragraphDepth = std::exchange(m_paragraphDepth, 0);
        ReadRows(table, depth + 1, nested);
        m_paragraphDepth = paragraphDepth;
    }

    // Rows sit directly in the table or in header-rows, row-groups and the like.
    void ReadRows(const pugi::xml_node& node, int depth, bool nested) {
        // ReadRows recurses without passing through Walk, so it checks the depth limit itself.
        if (depth > kMaxXmlDepth) {
            return;
        }
        for (const pugi::xml_node& child : node.children()) {
            const std::string_view name = LocalName(child);
            if (name == "table-row") {
                for (const pugi::xml_node& cell : child.children()) {
                    if (LocalName(cell) != "table-cell") {
                        continue;
                    }
                    ++m_cellDepth;
                    // Each cell counts its own paragraphs. The outer count is restored after the
                    // cell, so a table nested in a cell leaves the outer cell's count as it was.
                    const int paragraphs = std::exchange(m_paragraphsInCell, 0);
                    WalkChildren(cell, depth + 1);
                    m_paragraphsInCell = paragraphs;
                    --m_cellDepth;
                    // Every cell, including a row's last, is followed by a tab.
                    m_out.Tab();
                }
                if (nested) {
                    m_out.Append(" ");
                } else {
                    m_out.EndRow();
                }
            } else if (name == "table-header-rows" || name == "table-rows" ||
                       name == "table-row-group") {
                ReadRows(child, depth + 1, nested);
            }
        }
    }

    TextBuilder& m_out;
    int m_paragraphDepth = 0;
    int m_pendingItem = 0;
    int m_cellDepth = 0;
    int m_paragraphsInCell = 0;
};

// Each call reads into a fresh builder, so a header, footer or body comes back finished and on its
// own.
std::string ReadText(const pugi::xml_node& node) {
    TextBuilder out;
    OdfReader(out).Walk(node, 0);
    return out.Finish();
}

// The distinct texts of the page-style headers (or footers) in styles.xml.
std::vector<std::string> PageRegions(const pugi::xml_document& styles, bool headers) {
    std::vector<std::string> texts;
    std::set<std::string> seen;
    // Only children of the root's master-styles are read. Under them, every master page's children
    // whose local names begin with "header" or "footer" are regions.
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
                std::string text = ReadText(region);
                // The set keeps the first of identical texts, so a header repeated on several
                // master pages appears once. Empty regions are skipped.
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

    // Scores 100 when the mimetype names ODF text, 60 for a zip with content.xml and no word/
    // entry, and 0 otherwise.
    int Sniff(std::string_view bytes) const override {
        if (bytes.substr(0, 4) != std::string_view("PK\x03\x04", 4)) {
            return 0;
        }
        // The first entry is the uncompressed "mimetype".
        if (bytes.substr(0, 200).find("application/vnd.oasis.opendocument.text") !=
            std::string_view::npos) {
            return 100;
        }
        return ZipNamesContain(bytes, "content.xml") && !ZipNamesContain(bytes, "word/") ? 60 : 0;
    }

    std::string Convert(std::string_view bytes) const override {
        ZipArchive archive(bytes, kFormat);
        const std::optional<std::string> content = archive.Read("content.xml");
        if (!content) {
            throw ConversionError("The ODT document has no content part");
        }
        pugi::xml_document contentDocument;
        ParseXmlPart(contentDocument, *content, kFormat, "content.xml");
        pugi::xml_document stylesDocument;
        // styles.xml is optional. Without it the styles document stays empty, and PageRegions
        // finds no headers or footers.
        if (const auto styles = archive.Read("styles.xml")) {
            ParseXmlPart(stylesDocument, *styles, kFormat, "styles.xml");
        }
        TextBuilder out;
        for (const std::string& header : PageRegions(stylesDocument, true)) {
            out.Append(header);
            out.LineBreak();
        }
        // Only the root's body children are read, so content.xml's style and font declarations
        // stay out of the text.
        for (const pugi::xml_node& part : contentDocument.document_element().children()) {
            if (LocalName(part) == "body") {
                out.EnsureLineStart();
                out.Append(ReadText(part));
            }
        }
        for (const std::string& footer : PageRegions(stylesDocument, false)) {
            out.EnsureLineStart();
            out.Append(footer);
        }
        return out.Finish();
    }
};

}  // namespace

std::unique_ptr<Converter> MakeOdtConverter() {
    return std::make_unique<OdtConverter>();
}

}  // namespace gleanwell::rendax
