// Any bytes through the WordPerfect converter: it must return text or a ConversionError, never
// crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rendax/formats/converter.h"

// libwpd makes some seven allocations per byte of a document (a property list and strings for
// every callback) while holding little at once: a 45 KB input makes 342,000 of them and never
// holds more than 250 KB. AddressSanitizer keeps freed blocks aside to catch their later use;
// with its default 256 MB of them, spread over every block size, the fuzzing process passed
// 900 MB within two minutes. 32 MB still holds all the blocks that one large input frees.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto converter = gleanwell::rendax::MakeWordPerfectConverter();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        converter->Convert(bytes);
    } catch (const gleanwell::rendax::ConversionError&) {
    }
    return 0;
}
