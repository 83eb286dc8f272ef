// Any bytes through the Word 97-2003 converter (compound file, FIB, piece table, stories): it must
// return text or a ConversionError, never crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rendax/formats/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto converter = gleanwell::rendax::MakeWordConverter();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        converter->Convert(bytes);
    } catch (const gleanwell::rendax::ConversionError&) {
    }
    return 0;
}
