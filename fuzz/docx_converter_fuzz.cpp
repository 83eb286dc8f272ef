// Any bytes through the DOCX converter (bounded ZIP reading, relationships, WordprocessingML): it
// must return text or a ConversionError, never crash, hang or grow without bound.
// An input that is not a ZIP container is taken as the main XML part (see zip_wrap.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rendax/formats/converter.h"
#include "zip_wrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto converter = gleanwell::rendax::MakeDocxConverter();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // A container as it is, or the text of word/document.xml wrapped in one.
    const std::string wrapped =
        input.substr(0, 2) == "PK"
            ? std::string()
            : WrapInZip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", input}});
    const std::string_view bytes = wrapped.empty() ? input : std::string_view(wrapped);
    try {
        converter->Convert(bytes);
    } catch (const gleanwell::rendax::ConversionError&) {
    }
    return 0;
}
