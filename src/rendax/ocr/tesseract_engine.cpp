// The OCR module: OcrEngine (ocr_engine.h) on Tesseract's C++ API, image files decoded by
// Leptonica. Built as rendax-modules/ocr.so and loaded by ocr.cpp only when a page needs
// it, since Tesseract brings some fifty shared libraries that a document with a text layer never
// needs.
//
// Tesseract is set up as its command line sets it up (automatic page segmentation, the LSTM
// recogniser), so that the text and the time per page match what `tesseract` gives on the same
// image; the work is Tesseract's, ours is only the image hand-over and the deadline.
#include <allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "ocr_engine.h"

namespace gleanwell::rendax::ocr {

namespace {

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

// The text of the page just recognised (Tesseract allocates it with new[]).
std::string TakeText(tesseract::TessBaseAPI& api) {
    const std::unique_ptr<char, TextDeleter> text(api.GetUTF8Text());
    return text ? std::string(text.get()) : std::string();
}

void IgnoreMessage(const char* /*message*/) {}

bool PastDeadline(void* deadline, int /*words*/) {
    return Clock::now() >= *static_cast<const Clock::time_point*>(deadline);
}

// Language names as Tesseract's data files are named ("eng", "chi_sim", "deu+fra"): anything
// else could name a file outside the data folder.
bool ValidLanguages(const std::string& languages) {
    if (languages.empty() || languages.front() == '+' || languages.back() == '+') {
        return false;
    }
    for (std::size_t i = 0; i < languages.size(); ++i) {
        const auto c = static_cast<unsigned char>(languages[i]);
        if (c == '+' ? languages[i - 1] == '+' : std::isalnum(c) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

class TesseractEngine final : public OcrEngine {
  public:
    TesseractEngine() {
        // Leptonica reports every damaged image on stderr, which is the client's console.
        setMsgSeverity(L_SEVERITY_NONE);
        leptSetStderrHandler(IgnoreMessage);
    }

    PageResult Recognise(const PageImage& page, const Request& request) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        PageResult result;
        if (page.pixels == nullptr || page.width <= 0 || page.height <= 0 ||
            (page.bytesPerPixel != 1 && page.bytesPerPixel != 3 && page.bytesPerPixel != 4) ||
            page.bytesPerLine < page.width * page.bytesPerPixel) {
            result.error = "The page image is not valid";
            return result;
        }
        tesseract::TessBaseAPI* api = Api(request.languages, result.error);
        if (api == nullptr) {
            return result;
        }
        api->SetImage(page.pixels, page.width, page.height, page.bytesPerPixel, page.bytesPerLine);
        if (page.resolution > 0) {
            api->SetSourceResolution(page.resolution);
        }
        return Run(*api, request);
    }

    ImageHeader ReadImageHeader(std::string_view file, int page) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ImageHeader header;
        const auto* data = reinterpret_cast<const l_uint8*>(file.data());
        l_int32 format = IFF_UNKNOWN;
        findFileFormatBuffer(data, &format);
        l_int32 width = 0;
        l_int32 height = 0;
        l_int32 bitsPerSample = 0;
        l_int32 samplesPerPixel = 0;
        bool read = false;
        if (IsTiff(format)) {
            l_int32 resolution = 0;
            l_int32 colormap = 0;
            l_int32 compression = 0;
            read = readHeaderMemTiff(data, file.size(), page, &width, &height, &bitsPerSample,
                                     &samplesPerPixel, &resolution, &colormap, &compression) == 0;
        } else if (page == 0) {
            l_int32 colormap = 0;
            read = pixReadHeaderMem(data, file.size(), &format, &width, &height, &bitsPerSample,
                                    &samplesPerPixel, &colormap) == 0;
        }
        if (!read || width <= 0 || height <= 0) {
            header.error = page == 0 ? "The image is damaged and cannot be read"
                                     : "The image has no page " + std::to_string(page + 1);
            return header;
        }
        header.ok = true;
        header.width = width;
        header.height = height;
        return header;
    }

    PageResult RecogniseImage(std::string_view file, int page, const Request& request) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        PageResult result;
        const auto* data = reinterpret_cast<const l_uint8*>(file.data());
        l_int32 format = IFF_UNKNOWN;
        findFileFormatBuffer(data, &format);
        PixPtr pix(IsTiff(format) ? pixReadMemTiff(data, file.size(), page)
                   : page == 0    ? pixReadMem(data, file.size())
                                  : nullptr);
        if (!pix) {
            result.error = "The image is damaged and cannot be read";
            return result;
        }
        // The header said the page was small enough; the pixels must agree.
        const auto pixels = static_cast<std::uint64_t>(pixGetWidth(pix.get())) *
                            static_cast<std::uint64_t>(pixGetHeight(pix.get()));
        if (request.maxPixels != 0 && pixels > request.maxPixels) {
            result.error = "The image is too large to read";
            return result;
        }
        pix = Normalised(std::move(pix));
        if (!pix) {
            result.error = "The image's pixel format cannot be read";
            return result;
        }
        tesseract::TessBaseAPI* api = Api(request.languages, result.error);
        if (api == nullptr) {
            return result;
        }
        // As the command line does: the image's own resolution when it states a credible one,
        // Tesseract's estimate from the text's size otherwise.
        api->SetImage(pix.get());
        return Run(*api, request);
    }

    std::uint64_t PagesRecognised() const override { return m_pagesRecognised; }

  private:
    static bool IsTiff(l_int32 format) {
        return format == IFF_TIFF || format == IFF_TIFF_PACKBITS || format == IFF_TIFF_RLE ||
               format == IFF_TIFF_G3 || format == IFF_TIFF_G4 || format == IFF_TIFF_LZW ||
               format == IFF_TIFF_ZIP || format == IFF_TIFF_JPEG;
    }

    // 1, 8 or 32 bits a pixel without a colour map: the depths Tesseract takes as they are.
    static PixPtr Normalised(PixPtr pix) {
        if (pixGetColormap(pix.get()) != nullptr) {
            pix.reset(pixRemoveColormap(pix.get(), REMOVE_CMAP_BASED_ON_SRC));
        }
        if (!pix) {
            return pix;
        }
        const l_int32 depth = pixGetDepth(pix.get());
        if (depth == 16) {
            pix.reset(pixConvert16To8(pix.get(), L_MS_BYTE));
        } else if (depth == 2 || depth == 4) {
            pix.reset(pixConvertTo8(pix.get(), 0));
        } else if (depth != 1 && depth != 8 && depth != 32) {
            pix.reset();
        }
        return pix;
    }

    // The engine for these languages, made on first use and kept: loading a language's model
    // takes longer than reading a page.
    tesseract::TessBaseAPI* Api(const std::string& languages, std::string& error) {
        if (!ValidLanguages(languages)) {
            error = "The OCR languages \"" + languages + "\" are not valid";
            return nullptr;
        }
        if (const auto found = m_apis.find(languages); found != m_apis.end()) {
            return found->second.get();
        }
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // Tesseract's messages ("Estimating resolution as ...") go nowhere.
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            error = "The OCR language data for \"" + languages +
                    "\" is not installed (Debian packages tesseract-ocr-LANGUAGE)";
            return nullptr;
        }
        api->SetPageSegMode(tesseract::PSM_AUTO);
        // A few models at most: one per setting the server has seen.
        if (m_apis.size() >= 4) {
            m_apis.begin()->second->End();
            m_apis.erase(m_apis.begin());
        }
        return m_apis.emplace(languages, std::move(api)).first->second.get();
    }

    PageResult Run(tesseract::TessBaseAPI& api, const Request& request) {
        ++m_pagesRecognised;
        PageResult result;
        tesseract::ETEXT_DESC monitor;
        Clock::time_point deadline = request.deadline;
        monitor.cancel = PastDeadline;
        monitor.cancel_this = &deadline;
        monitor.end_time = deadline;
        if (Clock::now() >= deadline) {
            result.status = Status::TimedOut;
            api.Clear();
            return result;
        }
        const bool recognised = api.Recognize(&monitor) == 0;
        const bool late = Clock::now() >= deadline;
        if (recognised || late) {
            result.text = TakeText(api);
            result.status = late ? Status::TimedOut : Status::Ok;
        } else {
            result.error = "Tesseract could not read the page";
        }
        // The page's results are large; the model stays.
        api.Clear();
        return result;
    }

    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> m_apis;
    std::atomic<std::uint64_t> m_pagesRecognised{0};
};

}  // namespace

}  // namespace gleanwell::rendax::ocr

extern "C" __attribute__((visibility("default"))) gleanwell::rendax::ocr::OcrEngine*
RendaxOcrEngine(int interfaceVersion) {
    using gleanwell::rendax::ocr::TesseractEngine;
    if (interfaceVersion != gleanwell::rendax::ocr::kEngineInterfaceVersion) {
        return nullptr;
    }
    // Made once in static storage and never destroyed: Tesseract keeps the language models in a
    // cache of its own static objects, which exit would tear down before this engine could give
    // its models back.
    alignas(TesseractEngine) static unsigned char storage[sizeof(TesseractEngine)];
    static TesseractEngine* const engine = new (storage) TesseractEngine();
    return engine;
}
