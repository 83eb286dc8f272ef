// Any bytes through the HTML converter (charset detection included): it must return text or a
// ConversionError, never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rendax/formats/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto converter = gleanwell::rendax::MakeHtmlConverter();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        converter->Convert(bytes);
    } catch (const gleanwell::rendax::ConversionError&) {
    }
    return 0;
}
