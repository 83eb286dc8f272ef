/*
 * Namespace-blind name and attribute lookups on pugixml nodes, a part parser that reports failure
 * as ConversionError, and a needle search over a ZIP container's two ends.
 */
#include "xml_text.h"

#include "converter.h"

namespace gleanwell::rendax {

std::string_view LocalName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    // Only the first colon splits, so "a:b:c" gives "b:c"; a name without a colon comes back
    // whole.
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view AttributeValue(const pugi::xml_node& node, std::string_view name) {
    for (const pugi::xml_attribute& attribute : node.attributes()) {
        std::string_view attributeName = attribute.name();
        const std::size_t colon = attributeName.find(':');
        if (colon != std::string_view::npos) {
            attributeName = attributeName.substr(colon + 1);
        }
        // The first attribute in document order that matches wins, so "w:val" and a plain "val"
        // both answer "val".
        if (attributeName == name) {
            return attribute.value();
        }
    }
    return {};
}

void ParseXmlPart(pugi::xml_document& document, const std::string& xml, std::string_view formatName,
                  std::string_view part) {
    const pugi::xml_parse_result result =
        document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!result) {
        throw ConversionError("The " + std::string(formatName) + " document is damaged (" +
                              std::string(part) + ": " + result.description() + ")");
    }
}

bool ZipNamesContain(std::string_view bytes, std::string_view needle, std::size_t window) {
    if (bytes.size() <= 2 * window) {
        return bytes.find(needle) != std::string_view::npos;
    }
    // The front slice reaches needle.size() past the window so a needle that starts inside it is
    // still found: with a 65536 window and a 20-byte needle, 65556 bytes.
    return bytes.substr(0, window + needle.size()).find(needle) != std::string_view::npos ||
           bytes.substr(bytes.size() - window).find(needle) != std::string_view::npos;
}

}  // namespace gleanwell::rendax
