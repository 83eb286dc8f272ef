#include "ocr.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "rendax/formats/converter.h"
#include "rendax/formats/encoding.h"
#include "rendax/formats/shared_module.h"

namespace gleanwell::rendax::ocr {

namespace {

constexpr std::string_view kModuleName = "ocr";

// The engine of the module, loaded on the first call. Every copy of this code (the executable's
// and a converter module's) reaches the same engine: the module is loaded once per process.
OcrEngine& Engine() {
    // OpenMP reads its thread limit once, when Tesseract loads it: one thread a page, since
    // Tesseract's own threading made a page several times slower on a machine of two cores. A
    // limit the user set stays; an empty one would leave OpenMP to its default.
    if (const char* limit = std::getenv("OMP_THREAD_LIMIT"); limit == nullptr || *limit == '\0') {
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
    }
    const SharedModule& module = LoadSharedModule(kModuleName);
    OcrEngine* engine =
        module.Function<OcrEngine*(int)>(kEngineFactorySymbol)(kEngineInterfaceVersion);
    if (engine == nullptr) {
        throw SharedModuleError("The OCR module " + module.Path() +
                                " belongs to another version of rendax");
    }
    return *engine;
}

OcrEngine& LoadedEngine() {
    try {
        return Engine();
    } catch (const SharedModuleError& error) {
        throw SharedModuleError(std::string("Scanned pages cannot be read: ") + error.what() +
                                " (the Debian packages libtesseract5 and tesseract-ocr-eng "
                                "are needed)");
    }
}

bool IsBulletGlyph(std::string_view word) {
    // What Tesseract makes of round and square bullets in a resume's lists ("+" on a noisy
    // page; the "+" of a phone number is never a word of its own).
    static constexpr std::string_view kBullets[] = {
        "*",        "+",        "\xC2\xA2", "\xC2\xAB", "\xC2\xA9",
        "\xC2\xAE", "\xC2\xB0", "\xC2\xB7", "\xC2\xBB", "\xE2\x80\xA2"};
    for (std::string_view bullet : kBullets) {
        if (word == bullet) {
            return true;
        }
    }
    return false;
}

}  // namespace

Settings SettingsFromEnvironment() {
    Settings settings;
    if (const char* value = std::getenv("RENDAX_OCR"); value != nullptr) {
        const std::string flag = LowerAscii(value);
        settings.enabled = !(flag == "off" || flag == "0" || flag == "no" || flag == "false");
    }
    if (const char* value = std::getenv("RENDAX_OCR_LANGUAGES"); value != nullptr && *value) {
        settings.languages = value;
    }
    if (const char* value = std::getenv("RENDAX_OCR_SECONDS"); value != nullptr && *value) {
        char* end = nullptr;
        const long seconds = std::strtol(value, &end, 10);
        if (end != nullptr && *end == '\0' && seconds >= 1 && seconds <= kMaxBudget.count()) {
            settings.budget = std::chrono::seconds(seconds);
        }
    }
    return settings;
}

PageReader::PageReader(Settings settings)
    : m_settings(std::move(settings)), m_deadline(Clock::now() + m_settings.budget) {}

Request PageReader::MakeRequest() const {
    return {m_settings.languages, m_deadline, m_settings.maxPixelsPerPage};
}

PageResult PageReader::Read(const PageImage& page) {
    OcrEngine& engine = LoadedEngine();
    ++m_pagesRead;
    return engine.Recognise(page, MakeRequest());
}

ImageHeader PageReader::ReadImageHeader(std::string_view file, int page) {
    return LoadedEngine().ReadImageHeader(file, page);
}

PageResult PageReader::ReadImage(std::string_view file, int page) {
    OcrEngine& engine = LoadedEngine();
    ++m_pagesRead;
    return engine.RecogniseImage(file, page, MakeRequest());
}

std::string CleanRecognisedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos && space + 1 < line.size() &&
            IsBulletGlyph(line.substr(0, space))) {
            out += "\xE2\x80\xA2";  // •
            line.remove_prefix(space);
        }
        out.append(line);
        if (end < text.size()) {
            out.push_back('\n');
        }
        start = end + 1;
    }
    return out;
}

bool EngineLoaded() {
    const std::string folder = SharedModulesFolder();
    if (folder.empty()) {
        return false;
    }
    const std::string path = folder + "/" + std::string(kModuleName) + ".so";
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    ::dlclose(handle);  // the reference RTLD_NOLOAD took
    return true;
}

std::uint64_t PagesRecognised() {
    return EngineLoaded() ? Engine().PagesRecognised() : 0;
}

}  // namespace gleanwell::rendax::ocr
