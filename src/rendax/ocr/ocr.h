// Reading scanned pages (OCR) for the converters: the settings, the bounds of one document
// (pages, pixels a page, time) and the engine, which lives in the shared module "ocr"
// (rendax-modules/ocr.so, Tesseract and Leptonica) and is loaded by the first page that needs it.
// A document with a text layer never loads it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "rendax/ocr/ocr_engine.h"

namespace gleanwell::rendax::ocr {

// Resumes are short: later pages are not read.
inline constexpr int kDefaultMaxPages = 10;
// A page of more pixels is refused: 40 million holds a Letter page scanned at 600 dpi (34
// million), and decodes to 160 MB in colour.
inline constexpr std::uint64_t kDefaultMaxPixels = 40'000'000;
// Well inside the client's 120 seconds for a Convert, with room for the rest of the request.
inline constexpr std::chrono::seconds kDefaultBudget{60};
inline constexpr std::chrono::seconds kMaxBudget{100};

struct Settings {
    bool enabled = true;
    std::string languages = "eng";
    int maxPages = kDefaultMaxPages;
    std::uint64_t maxPixelsPerPage = kDefaultMaxPixels;
    std::chrono::milliseconds budget = kDefaultBudget;
};

// The defaults above as the environment changes them (the server inherits it from the program
// that starts it; the command line's --no-ocr sets RENDAX_OCR):
//   RENDAX_OCR=off (or 0, no, false)  scans are not read
//   RENDAX_OCR_LANGUAGES=eng+deu      Tesseract's languages; each needs its data package
//   RENDAX_OCR_SECONDS=N              the time budget of one document, 1 to 100 seconds
Settings SettingsFromEnvironment();

// The reading of one document's scanned pages under its settings: the time budget starts when
// the reader is made. Not thread-safe; one per conversion.
class PageReader {
  public:
    explicit PageReader(Settings settings = SettingsFromEnvironment());

    const Settings& GetSettings() const { return m_settings; }
    bool Enabled() const { return m_settings.enabled; }
    Clock::time_point Deadline() const { return m_deadline; }
    bool TimeLeft() const { return Clock::now() < m_deadline; }
    int PagesRead() const { return m_pagesRead; }
    bool PagesLeft() const { return m_pagesRead < m_settings.maxPages; }

    // Reads a page image and counts it. Loads the engine first when needed; an engine that
    // cannot be loaded throws ConversionError with the reason.
    PageResult Read(const PageImage& page);
    // The header of page `page` of an image file (PNG, JPEG, TIFF). Loads the engine likewise.
    ImageHeader ReadImageHeader(std::string_view file, int page);
    // Decodes page `page` of an image file, reads it and counts it.
    PageResult ReadImage(std::string_view file, int page);

  private:
    Request MakeRequest() const;

    Settings m_settings;
    Clock::time_point m_deadline;
    int m_pagesRead = 0;
};

// A recognised page's text as a converter appends it: bullets that Tesseract reads as "*", "+",
// "¢", "«", "©" at a line's start become "•"; lines and empty lines between paragraphs stay.
std::string CleanRecognisedText(std::string_view text);

// Whether this process has loaded the OCR module, and how many pages its engine has been given.
// A document with a text layer changes neither.
bool EngineLoaded();
std::uint64_t PagesRecognised();

}  // namespace gleanwell::rendax::ocr
