// Plain text: UTF-8 (with or without BOM), UTF-16 with BOM, else the encoding uchardet names
// (Cyrillic DOS and Windows code pages among them), Windows-1252 when it names none or its guess
// of another single-byte code page is weak (see DecodeUnknownText).
#include <algorithm>

#include "converter.h"
#include "encoding.h"
#include "text_builder.h"

namespace gleanwell::rendax {

namespace {

class PlainTextConverter final : public Converter {
  public:
    std::string_view Name() const override { return "plain text"; }

    int Sniff(std::string_view bytes) const override {
        if (bytes.empty()) {
            return 0;
        }
        if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
            return 10;
        }
        const std::string_view head = bytes.substr(0, 65536);
        std::size_t controls = 0;
        for (char c : head) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == 0) {
                return 0;  // binary
            }
            if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f' &&
                byte != 0x1A && byte != 0x1B) {
                ++controls;
            }
        }
        return controls * 20 <= head.size() ? 1 : 0;  // up to 5% stray control bytes
    }

    std::string Convert(std::string_view bytes) const override {
        const std::string text = DecodeUnknownText(bytes);
        TextBuilder builder;
        std::size_t start = 0;
        while (start < text.size() && !builder.Full()) {
            const std::size_t end = std::min(text.find('\r', start), text.size());
            builder.Append(std::string_view(text).substr(start, end - start));
            if (end < text.size()) {
                builder.LineBreak();  // CR LF, or a lone CR of old Mac text
                start = end + 1;
                if (start < text.size() && text[start] == '\n') {
                    ++start;
                }
            } else {
                start = end;
            }
        }
        std::string finished = builder.Finish();
        if (finished.empty()) {
            // Blank space and control codes only: success would blank a candidate's record.
            throw ConversionError("The text document holds no readable text");
        }
        return finished;
    }
};

}  // namespace

std::unique_ptr<Converter> MakePlainTextConverter() {
    return std::make_unique<PlainTextConverter>();
}

}  // namespace gleanwell::rendax
