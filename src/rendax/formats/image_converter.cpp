// Image files: a scan or a photo of a resume saved as PNG, JPEG or TIFF (a multi-page TIFF is one
// page an image), recognised by the signature and read by OCR (rendax/ocr/ocr.h), which loads
// its engine on the first image. Each page's header is read before its pixels, so that a page
// past the pixel limit is refused without being decoded; at most the reader's page limit of
// pages is read, within its time budget. A document cut short by a bound gives the text read so
// far; one that gives no text fails with the reason.
#include <cstdint>
#include <string>

#include "converter.h"
#include "rendax/ocr/ocr.h"
#include "text_builder.h"

namespace gleanwell::rendax {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1A\n", 8);
constexpr std::string_view kJpegSignature("\xFF\xD8\xFF", 3);
constexpr std::string_view kTiffSignatures[] = {
    std::string_view("II*\0", 4), std::string_view("MM\0*", 4),  // TIFF
    std::string_view("II+\0", 4), std::string_view("MM\0+", 4),  // BigTIFF
};

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// Whether every chunk of a PNG fits in the file. libpng skips a chunk it does not keep by reading
// through it, which takes seconds for one claiming gigabytes; such a file is damaged anyway.
bool PngChunksFit(std::string_view bytes) {
    std::size_t at = kPngSignature.size();
    while (at + 12 <= bytes.size()) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            length = length << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        if (length > bytes.size() - at - 12) {
            return false;
        }
        if (bytes.substr(at + 4, 4) == "IEND") {
            return true;
        }
        at += 12 + static_cast<std::size_t>(length);
    }
    return true;  // a file cut short: the decoder says so
}

std::string Millions(std::uint64_t pixels) {
    return std::to_string((pixels + 500'000) / 1'000'000) + " million";
}

class ImageConverter final : public Converter {
  public:
    std::string_view Name() const override { return "image"; }

    int Sniff(std::string_view bytes) const override {
        if (StartsWith(bytes, kPngSignature) || StartsWith(bytes, kJpegSignature)) {
            return 100;
        }
        for (std::string_view signature : kTiffSignatures) {
            if (StartsWith(bytes, signature)) {
                return 100;
            }
        }
        return 0;
    }

    std::string Convert(std::string_view bytes) const override {
        ocr::PageReader reader;
        if (!reader.Enabled()) {
            throw ConversionError(
                "The document is an image (a scan or a photo) and reading scans is switched off");
        }
        if (StartsWith(bytes, kPngSignature) && !PngChunksFit(bytes)) {
            throw ConversionError(
                "The PNG image is damaged: a chunk runs past the end of the file");
        }
        TextBuilder out;
        std::string problem;  // why a page gave no text, for a document that gives none
        for (int page = 0; !out.Full(); ++page) {
            const ocr::ImageHeader header = reader.ReadImageHeader(bytes, page);
            if (!header.ok) {
                if (page == 0) {
                    throw ConversionError(header.error);
                }
                break;  // no more pages
            }
            if (!reader.PagesLeft()) {
                break;  // the rest of a long document is not read
            }
            const auto pixels = static_cast<std::uint64_t>(header.width) *
                                static_cast<std::uint64_t>(header.height);
            if (pixels > reader.GetSettings().maxPixelsPerPage) {
                problem = "The image is too large to read (" + std::to_string(header.width) +
                          " x " + std::to_string(header.height) + " pixels; at most " +
                          Millions(reader.GetSettings().maxPixelsPerPage) + ")";
                continue;
            }
            if (!reader.TimeLeft()) {
                problem = TimeOutReason(reader);
                break;
            }
            const ocr::PageResult result = reader.ReadImage(bytes, page);
            if (result.status == ocr::Status::Failed) {
                problem = result.error;
                continue;
            }
            if (result.status == ocr::Status::TimedOut) {
                problem = TimeOutReason(reader);
            }
            out.EnsureLineStart();
            out.LineBreak();  // pages apart, as paragraphs are
            out.Append(ocr::CleanRecognisedText(result.text));
            if (result.status == ocr::Status::TimedOut) {
                break;
            }
        }
        std::string text = out.Finish();
        if (text.empty()) {
            throw ConversionError(problem.empty() ? "No text was recognised in the image"
                                                  : problem);
        }
        return text;
    }

  private:
    static std::string TimeOutReason(const ocr::PageReader& reader) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(reader.GetSettings().budget);
        return "Reading the scanned image took longer than " + std::to_string(seconds.count()) +
               " seconds";
    }
};

}  // namespace

std::unique_ptr<Converter> MakeImageConverter() {
    return std::make_unique<ImageConverter>();
}

}  // namespace gleanwell::rendax
