// Any bytes through the image converter: our signature and header checks, Leptonica's decoders
// (PNG, JPEG, TIFF, pages of a TIFF), then Tesseract on whatever decodes. It must return text or
// a ConversionError, never crash, hang or grow without bound. A short time budget keeps an input
// that decodes to a large noisy page from taking the default minute.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rendax/formats/converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto converter = [] {
        ::setenv("RENDAX_OCR_SECONDS", "2", 1);
        return gleanwell::rendax::MakeImageConverter();
    }();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        converter->Convert(bytes);
    } catch (const gleanwell::rendax::ConversionError&) {
    }
    return 0;
}
