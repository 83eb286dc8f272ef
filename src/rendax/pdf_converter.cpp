// PDF through poppler: each page's text in the order the document draws it (which keeps side by
// side columns apart, where poppler's layout mode would interleave their lines), pages
// separated by a line break. Typographic ligatures are spelled out and a word hyphenated with a
// soft hyphen at a line end is joined; a plain hyphen at a line end stays, since it may belong
// to the word. A PDF encrypted with a user password, and one without any text (a scan), fail
// with the reason.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>
#include <string>

#include "converter.h"
#include "encoding.h"
#include "text_builder.h"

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

// Appends one page's text: ligatures spelled out, soft-hyphenated line ends joined.
void AppendPage(TextBuilder& out, std::string_view text) {
    std::string line;
    std::size_t at = 0;
    auto flush = [&](bool lineEnd) {
        out.Append(line);
        line.clear();
        if (lineEnd) {
            out.LineBreak();
        }
    };
    while (at < text.size()) {
        const char32_t c = NextCodePoint(text, at);
        if (c == '\n' || c == '\f') {
            // "exam\u00AD\n ple": the soft hyphen marks a word broken by the layout.
            const std::string_view softHyphen = "\xC2\xAD";
            if (line.size() >= 2 && std::string_view(line).substr(line.size() - 2) == softHyphen) {
                line.resize(line.size() - 2);
                flush(false);
                while (at < text.size() && text[at] == ' ') {
                    ++at;
                }
                continue;
            }
            flush(true);
        } else if (c == '\r') {
            continue;
        } else if (const std::string_view spelled = Ligature(c); !spelled.empty()) {
            line += spelled;
        } else {
            AppendUtf8(line, c);
        }
    }
    flush(false);
}

class PdfConverter final : public Converter {
  public:
    std::string_view Name() const override { return "PDF"; }

    int Sniff(std::string_view bytes) const override {
        // The header may follow some junk; readers look in the first kilobyte.
        return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos ? 100 : 0;
    }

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
        TextBuilder out;
        bool anyText = false;
        const int pages = document->pages();
        for (int index = 0; index < pages && !out.Full(); ++index) {
            std::unique_ptr<poppler::page> page(document->create_page(index));
            if (!page) {
                continue;
            }
            const poppler::byte_array utf8 =
                page->text(page->page_rect(), poppler::page::raw_order_layout).to_utf8();
            const std::string_view text(utf8.data(), utf8.size());
            if (text.find_first_not_of(" \t\r\n\f") != std::string_view::npos) {
                anyText = true;
            }
            out.EnsureLineStart();
            AppendPage(out, text);
        }
        if (!anyText) {
            throw ConversionError("The PDF document has no text layer (scanned document)");
        }
        return out.Finish();
    }
};

}  // namespace

std::unique_ptr<Converter> MakePdfConverter() {
    return std::make_unique<PdfConverter>();
}

}  // namespace gleanwell::rendax
