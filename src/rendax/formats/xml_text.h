// Helpers shared by the converters that read XML parts of a ZIP container (DOCX, ODT).
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <utility>

#include "text_builder.h"

namespace gleanwell::rendax {

// XML nesting deeper than this is not walked: real documents stay far below it.
inline constexpr int kMaxXmlDepth = 256;

// An element's name without its namespace prefix ("w:p" gives "p").
std::string_view LocalName(const pugi::xml_node& node);

// The value of the attribute whose name without prefix is `name`, or "".
std::string_view AttributeValue(const pugi::xml_node& node, std::string_view name);

// Parses `xml` into `document`; throws ConversionError naming `part` when it is not XML. DTDs
// and entity declarations are not expanded (pugixml knows only the predefined entities).
void ParseXmlPart(pugi::xml_document& document, const std::string& xml, std::string_view formatName,
                  std::string_view part);

// True when `bytes` holds `needle` within its first and last `window` bytes: where a ZIP
// container keeps its entry names (local headers at the front, directory at the end).
bool ZipNamesContain(std::string_view bytes, std::string_view needle,
                     std::size_t window = std::size_t{64} * 1024);

// Where a walk stands in tables, for the converters that write rows of tab-separated cells.
struct TableCells {
    int depth = 0;       // table cells around the walk
    int paragraphs = 0;  // paragraphs begun in the innermost cell

    // Walks each child of `row` that `isCell` accepts with `walkCell`, each cell followed by a
    // tab; the row then ends its line, or is one space inside an enclosing table's cell.
    template <typename IsCell, typename WalkCell>
    void ReadRow(const pugi::xml_node& row, bool nested, TextBuilder& out, IsCell isCell,
                 WalkCell walkCell) {
        for (const pugi::xml_node& cell : row.children()) {
            if (!isCell(cell)) {
                continue;
            }
            ++depth;
            const int outerParagraphs = std::exchange(paragraphs, 0);
            walkCell(cell);
            paragraphs = outerParagraphs;
            --depth;
            out.Tab();
        }
        if (nested) {
            out.Append(" ");
        } else {
            out.EndRow();
        }
    }
};

}  // namespace gleanwell::rendax
