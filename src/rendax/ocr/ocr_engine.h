// The interface between rendax and its OCR module (rendax-ocr.so, Tesseract and Leptonica),
// which is loaded only when a page needs it. Header-only and free of both libraries, so that the
// rest of rendax compiles and starts without them.
//
// The engine never throws: every call answers with a status and, on failure, a reason a person
// understands. Text comes as UTF-8, one line per text line of the page in Tesseract's reading
// order, paragraphs separated by an empty line.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace gleanwell::rendax::ocr {

using Clock = std::chrono::steady_clock;

// Raised whenever the layout of anything below changes, so that a module built from another
// version is refused instead of misread.
inline constexpr int kEngineInterfaceVersion = 1;

// The module's one export: `extern "C" OcrEngine* RendaxOcrEngine(int interfaceVersion)`, the
// module's engine, made on the first call and shared by every caller in the process (however
// many copies of the loader reach it); nullptr for a version the module was not built for. The
// module owns the engine. The engine serialises its calls.
inline constexpr const char* kEngineFactorySymbol = "RendaxOcrEngine";

// A page held in memory: 8-bit gray (1 byte a pixel), RGB (3) or RGBA (4), rows top down.
struct PageImage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 1;
    int bytesPerLine = 0;
    int resolution = 0;  // pixels per inch; 0 when unknown
};

// What to read, by when, and how large a page may be.
struct Request {
    std::string languages;  // Tesseract's language names joined by "+": "eng", "eng+deu"
    Clock::time_point deadline;
    std::uint64_t maxPixels = 0;  // a decoded image larger than this is refused
};

enum class Status {
    Ok,        // the whole page was read
    TimedOut,  // the deadline came first: `text` holds what was read until then
    Failed,    // nothing was read: `error` says why
};

struct PageResult {
    Status status = Status::Failed;
    std::string text;
    std::string error;
};

// An image file's page as its headers describe it, before any pixel is decoded.
struct ImageHeader {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::string error;  // when not ok
};

class OcrEngine {
  public:
    virtual ~OcrEngine() = default;

    // Reads the page's text. The image stays the caller's; it is not kept.
    virtual PageResult Recognise(const PageImage& page, const Request& request) = 0;

    // Image files (PNG, JPEG, TIFF) held in memory, read through Leptonica. `page` counts from
    // 0; only TIFF files have more than one. The header of a page that does not exist is not
    // ok, which is how a caller counts pages without decoding them.
    virtual ImageHeader ReadImageHeader(std::string_view file, int page) = 0;
    // Decodes the page and reads its text. The caller checks the header's size first.
    virtual PageResult RecogniseImage(std::string_view file, int page, const Request& request) = 0;

    // Pages given to Recognise and RecogniseImage in this process.
    virtual std::uint64_t PagesRecognised() const = 0;
};

}  // namespace gleanwell::rendax::ocr
