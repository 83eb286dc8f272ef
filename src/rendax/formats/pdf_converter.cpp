// PDF through poppler: each page's text in the order the document draws it (which keeps side by
// side columns apart, where poppler's layout mode would interleave their lines), pages
// separated by a line break. A page whose text mostly runs at a right angle (a landscape table
// on a portrait page) is read in its own reading order instead, which the drawing order breaks
// into one word per line; a page shown turned (/Rotate) is read like any other. Typographic
// ligatures are spelled out and words broken at a line
// end are joined where the document shows how (see AppendJoined). A PDF encrypted with a user
// password fails with the reason.
//
// A page without a text layer (a scan), or whose text layer holds next to nothing beside the
// ink of its images, is rendered and read by OCR (rendax/ocr/ocr.h), within the reader's page
// limit and time budget; a page with a text layer is never. A document that gives no text at
// all fails with the reason (no text layer, reading scans switched off, nothing recognised, the
// time ran out).
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "converter.h"
#include "encoding.h"
#include "format_signatures.h"
#include "rendax/ocr/ocr.h"
#include "text_builder.h"

#if defined(__SANITIZE_ADDRESS__)
#define RENDAX_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RENDAX_LEAK_CHECKS 1
#endif
#endif
#ifdef RENDAX_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace gleanwell::rendax {

namespace {

void IgnorePopplerMessage(const std::string& /*message*/, void* /*closure*/) {}

// Poppler reports every oddity of a damaged file on stderr unless told otherwise.
void QuietPoppler() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function(IgnorePopplerMessage, nullptr); });
}

std::string_view Ligature(char32_t c) {
    switch (c) {
        case 0xFB00:
            return "ff";
        case 0xFB01:
            return "fi";
        case 0xFB02:
            return "fl";
        case 0xFB03:
            return "ffi";
        case 0xFB04:
            return "ffl";
        case 0xFB05:
        case 0xFB06:
            return "st";
        default:
            return {};
    }
}

// A page's text with ligatures spelled out and CR LF and form feeds as "\n".
std::string CleanPage(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t c = NextCodePoint(text, at);
        if (c == '\r') {
            continue;
        }
        if (c == '\f') {
            out.push_back('\n');
        } else if (const std::string_view spelled = Ligature(c); !spelled.empty()) {
            out += spelled;
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

bool IsWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || std::isalnum(byte) != 0;
}

bool IsLowerByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= 'a' && byte <= 'z');
}

// Every word of the text, hyphenated compounds both whole and in parts.
std::unordered_set<std::string> Words(std::string_view text) {
    std::unordered_set<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && !IsWordByte(text[at])) {
            ++at;
        }
        std::size_t end = at;
        while (end < text.size() &&
               (IsWordByte(text[end]) ||
                (text[end] == '-' && end + 1 < text.size() && IsWordByte(text[end + 1])))) {
            ++end;
        }
        if (end > at) {
            const std::string_view word = text.substr(at, end - at);
            words.emplace(word);
            if (word.find('-') != std::string_view::npos) {
                std::size_t part = 0;
                while (part <= word.size()) {
                    std::size_t dash = word.find('-', part);
                    if (dash == std::string_view::npos) {
                        dash = word.size();
                    }
                    words.emplace(word.substr(part, dash - part));
                    part = dash + 1;
                }
            }
        }
        at = end;
    }
    return words;
}

// Joins words that the layout broke at a line end. A soft hyphen always marks such a break.
// A plain hyphen between lower-case letters may be one or belong to the word ("self-made"):
// the document decides where it uses the word elsewhere, whole ("example") or hyphenated
// ("self-made"); otherwise the line end stays as it is.
void AppendJoined(TextBuilder& out, const std::string& text) {
    const std::unordered_set<std::string> words = Words(text);
    std::string_view rest = text;
    std::string pending;  // the current line, maybe joined with following ones
    while (!rest.empty()) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
        pending += line;
        const std::string_view next = rest.substr(0, rest.find('\n'));
        const std::size_t nextStart = next.find_first_not_of(' ');
        if (nextStart != std::string_view::npos && pending.size() >= 2) {
            if (pending.compare(pending.size() - 2, 2, "\xC2\xAD") == 0) {
                pending.resize(pending.size() - 2);
                rest.remove_prefix(nextStart);
                continue;
            }
            if (pending.back() == '-' && IsLowerByte(pending[pending.size() - 2]) &&
                IsLowerByte(next[nextStart])) {
                std::size_t headStart = pending.size() - 1;
                while (headStart > 0 && IsWordByte(pending[headStart - 1])) {
                    --headStart;
                }
                const std::string head = pending.substr(headStart, pending.size() - 1 - headStart);
                std::size_t tailEnd = nextStart;
                while (tailEnd < next.size() && IsWordByte(next[tailEnd])) {
                    ++tailEnd;
                }
                const std::string tail(next.substr(nextStart, tailEnd - nextStart));
                if (words.count(head + tail) != 0) {
                    pending.pop_back();
                    rest.remove_prefix(nextStart);
                    continue;
                }
                std::string hyphenated = head;
                hyphenated.append("-").append(tail);
                if (words.count(hyphenated) != 0) {
                    rest.remove_prefix(nextStart);
                    continue;
                }
            }
        }
        out.Append(pending);
        out.LineBreak();
        pending.clear();
    }
    out.Append(pending);
}

// Whether raw text looks like words stacked one per line, as text at a right angle comes out in
// the order it is drawn: many lines of at most one blank each.
bool LooksStacked(std::string_view text) {
    std::size_t lines = 0;
    std::size_t stacked = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t\f") != std::string_view::npos) {
            ++lines;
            const std::size_t first = line.find_first_not_of(' ');
            const std::size_t last = line.find_last_not_of(' ');
            if (line.substr(first, last - first + 1).find(' ') == std::string_view::npos) {
                ++stacked;
            }
        }
        start = end + 1;
    }
    return lines >= 4 && stacked * 4 >= lines * 3;
}

// Whether most of the page's words run at a right angle (or upside down) to the page.
bool MostlyTurned(const poppler::page& page) {
    std::size_t turned = 0;
    std::size_t all = 0;
    for (const poppler::text_box& box : page.text_list()) {
        const std::size_t length = box.text().size();
        all += length;
        if (box.rotation() != 0) {
            turned += length;
        }
    }
    return turned * 2 > all;
}

// A page's text: in drawing order, or in reading order when its text is mostly turned. An empty
// rectangle asks for the whole page as shown, turned by its /Rotate.
std::string PageText(const poppler::page& page) {
    poppler::byte_array utf8 =
        page.text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
    if (LooksStacked(std::string_view(utf8.data(), utf8.size())) && MostlyTurned(page)) {
        utf8 = page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    }
    return std::string(utf8.data(), utf8.size());
}

// ---- Scanned pages ------------------------------------------------------------------------

// A text layer of fewer letters and digits than this holds "almost nothing": a scanner's stamp,
// a page number over the picture of the page.
constexpr std::size_t kFewCharacters = 20;
// Tesseract reads best at about 300 dpi; larger pages are rendered at less, within the pixel
// limit, and a page that would need less than kMinDpi is not read.
constexpr double kOcrDpi = 300.0;
constexpr double kMinDpi = 50.0;
// A page whose ink outside its text covers less than this share of it shows nothing to read.
constexpr double kMinInkShare = 0.002;

std::size_t CountWordCharacters(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        count += IsWordByte(c) && (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// The resolution to render `page` at for reading, or 0 when the page is too large to read.
double OcrResolution(const poppler::page& page, std::uint64_t maxPixels) {
    const poppler::rectf box = page.page_rect();
    const double squareInches = (box.width() / 72.0) * (box.height() / 72.0);
    if (!(squareInches > 0.0)) {
        return 0.0;
    }
    const double dpi = std::min(kOcrDpi, std::floor(std::sqrt(maxPixels / squareInches)));
    return dpi >= kMinDpi ? dpi : 0.0;
}

// Whether the rendered page shows ink outside the boxes of its text: dark pixels, other than
// those of the few words the text layer has, on more than kMinInkShare of it.
bool HasInkBesidesText(const poppler::page& page, const poppler::image& image, double dpi) {
    const int width = image.width();
    const int height = image.height();
    std::vector<bool> covered;
    const std::vector<poppler::text_box> boxes = page.text_list();
    if (!boxes.empty()) {
        covered.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
        const double scale = dpi / 72.0;
        for (const poppler::text_box& box : boxes) {
            const poppler::rectf r = box.bbox();
            // A little margin: anti-aliased edges stray past the box.
            const int left = std::max(0, static_cast<int>(r.left() * scale) - 2);
            const int top = std::max(0, static_cast<int>(r.top() * scale) - 2);
            const int right = std::min(width, static_cast<int>(r.right() * scale) + 3);
            const int bottom = std::min(height, static_cast<int>(r.bottom() * scale) + 3);
            for (int y = top; y < bottom; ++y) {
                std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(y) * width + left,
                            std::max(0, right - left), true);
            }
        }
    }
    const char* data = image.const_data();
    const int stride = image.bytes_per_row();
    std::uint64_t dark = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(data + std::ptrdiff_t{y} * stride);
        for (int x = 0; x < width; ++x) {
            if (row[x] < 160 &&
                (covered.empty() || !covered[static_cast<std::size_t>(y) * width + x])) {
                ++dark;
            }
        }
    }
    return static_cast<double>(dark) >
           kMinInkShare * static_cast<double>(width) * static_cast<double>(height);
}

// Poppler asks fontconfig for the fonts a page does not embed, and fontconfig loses a few hundred
// bytes of its configuration when it first loads it. Under LeakSanitizer that would fail every
// test that renders such a page, so a render is let pass; nothing of ours is allocated in it.
class FontLookupLeaksIgnored {
  public:
#ifdef RENDAX_LEAK_CHECKS
    FontLookupLeaksIgnored() {
        __lsan_disable();
    }
    ~FontLookupLeaksIgnored() {
        __lsan_enable();
    }
#else
    FontLookupLeaksIgnored() = default;
#endif
    FontLookupLeaksIgnored(const FontLookupLeaksIgnored&) = delete;
    FontLookupLeaksIgnored& operator=(const FontLookupLeaksIgnored&) = delete;
};

poppler::image RenderGray(const poppler::page& page, double dpi) {
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_gray8);
    [[maybe_unused]] const FontLookupLeaksIgnored fontLookup;
    return renderer.render_page(&page, dpi, dpi);
}

// The scanned pages of one document and what became of them.
struct ScannedPages {
    ocr::PageReader reader;
    int found = 0;        // pages that needed reading
    std::string problem;  // why one gave no text (a sentence), for a document that gives none
};

std::string TimeOutReason(const ocr::PageReader& reader) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(reader.GetSettings().budget);
    return "Reading its scanned pages took longer than " + std::to_string(seconds.count()) +
           " seconds";
}

// The text of a page whose text layer holds `layerText` (next to nothing): the page read by
// OCR, or the layer's text when the page shows nothing more, or is not to be read.
std::string ReadScannedPage(const poppler::page& page, const std::string& layerText,
                            ScannedPages& scans) {
    ocr::PageReader& reader = scans.reader;
    if (!reader.Enabled() || !reader.PagesLeft()) {
        ++scans.found;
        if (!reader.Enabled()) {
            scans.problem = "Reading scans is switched off";
        }
        return layerText;
    }
    const double dpi = OcrResolution(page, reader.GetSettings().maxPixelsPerPage);
    if (dpi == 0.0) {
        ++scans.found;
        scans.problem = "Its pages are too large to read";
        return layerText;
    }
    const poppler::image image = RenderGray(page, dpi);
    if (!image.is_valid() || image.format() != poppler::image::format_gray8 ||
        !HasInkBesidesText(page, image, dpi)) {
        return layerText;  // a blank page, or just its few words
    }
    ++scans.found;
    if (!reader.TimeLeft()) {
        scans.problem = TimeOutReason(reader);
        return layerText;
    }
    ocr::PageImage pageImage;
    pageImage.pixels = reinterpret_cast<const std::uint8_t*>(image.const_data());
    pageImage.width = image.width();
    pageImage.height = image.height();
    pageImage.bytesPerPixel = 1;
    pageImage.bytesPerLine = image.bytes_per_row();
    pageImage.resolution = static_cast<int>(dpi);
    ocr::PageResult result;
    try {
        result = reader.Read(pageImage);
    } catch (const ConversionError& error) {
        // No OCR engine (its module or packages missing): the pages with text still count.
        scans.problem = error.what();
        return layerText;
    }
    if (result.status == ocr::Status::Failed) {
        scans.problem = result.error;
        return layerText;
    }
    if (result.status == ocr::Status::TimedOut) {
        scans.problem = TimeOutReason(reader);
    }
    return ocr::CleanRecognisedText(result.text);
}

class PdfConverter final : public Converter {
  public:
    std::string_view Name() const override { return "PDF"; }

    int Sniff(std::string_view bytes) const override { return SniffPdf(bytes); }

    std::string Convert(std::string_view bytes) const override {
        QuietPoppler();
        std::unique_ptr<poppler::document> document(
            poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
        if (!document) {
            throw ConversionError("The PDF document is damaged and cannot be read");
        }
        if (document->is_locked()) {
            throw ConversionError("The PDF document is password-protected");
        }
        std::string text;
        bool anyText = false;
        ScannedPages scans;
        const int pages = document->pages();
        for (int index = 0; index < pages && text.size() < kMaxOutputBytes; ++index) {
            std::unique_ptr<poppler::page> page(document->create_page(index));
            if (!page) {
                continue;
            }
            std::string pageText = PageText(*page);
            if (CountWordCharacters(pageText) < kFewCharacters) {
                pageText = ReadScannedPage(*page, pageText, scans);
            }
            if (pageText.find_first_not_of(" \t\r\n\f") != std::string_view::npos) {
                anyText = true;
            }
            if (!text.empty() && text.back() != '\n') {
                text.push_back('\n');  // pages apart
            }
            text += CleanPage(pageText);
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();  // poppler ends a page with a line end and a form feed
            }
        }
        if (!anyText) {
            std::string reason = "The PDF document has no text layer (scanned document)";
            if (scans.found > 0) {
                reason += ". " + (scans.problem.empty()
                                      ? std::string("No text was recognised in its pages")
                                      : scans.problem);
            }
            throw ConversionError(reason);
        }
        TextBuilder out;
        AppendJoined(out, text);
        return out.Finish();
    }
};

}  // namespace

std::unique_ptr<Converter> MakePdfConverter() {
    return std::make_unique<PdfConverter>();
}

}  // namespace gleanwell::rendax
