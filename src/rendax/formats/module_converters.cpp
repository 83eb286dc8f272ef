#include "module_converters.h"

#include <array>
#include <atomic>
#include <string>

#include "encoding.h"
#include "shared_module.h"
#include "xml_text.h"

namespace gleanwell::rendax {

namespace {

// The sniffers below answer exactly as the converters in the modules do (a test holds them to
// it on every fixture and on edge cases; a fuzz target on any bytes), so that the choice of a
// converter never needs a module.

constexpr std::string_view kZipSignature("PK\x03\x04", 4);

int SniffWord(std::string_view bytes) {
    constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    return bytes.substr(0, kCompoundSignature.size()) == kCompoundSignature ? 100 : 0;
}

int SniffPdf(std::string_view bytes) {
    // The header may follow some junk; readers look in the first kilobyte.
    return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos ? 100 : 0;
}

int SniffWordPerfect(std::string_view bytes) {
    constexpr std::string_view kWordPerfectSignature = "\xFFWPC";
    return bytes.substr(0, kWordPerfectSignature.size()) == kWordPerfectSignature ? 100 : 0;
}

int SniffDocx(std::string_view bytes) {
    if (bytes.substr(0, 4) != kZipSignature) {
        return 0;
    }
    // Any other ZIP container is taken too, to be refused with a clear reason.
    return ZipNamesContain(bytes, "word/") ? 100 : 20;
}

int SniffOdt(std::string_view bytes) {
    if (bytes.substr(0, 4) != kZipSignature) {
        return 0;
    }
    // The first entry is the uncompressed "mimetype".
    if (bytes.substr(0, 200).find("application/vnd.oasis.opendocument.text") !=
        std::string_view::npos) {
        return 100;
    }
    return ZipNamesContain(bytes, "content.xml") && !ZipNamesContain(bytes, "word/") ? 60 : 0;
}

int SniffHtml(std::string_view bytes) {
    std::string head;
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        head = LowerAscii(Utf16ToUtf8(bytes.substr(2, 4096), bytes[0] == '\xFE'));
    } else {
        head = LowerAscii(bytes.substr(bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0, 4096));
    }
    const std::size_t start = head.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return 0;
    }
    const std::string_view view = std::string_view(head).substr(start);
    if (view.substr(0, 14) == "<!doctype html" || view.substr(0, 5) == "<html") {
        return 90;
    }
    static constexpr std::string_view kTags[] = {"<html", "<body", "<head", "<meta ", "<table",
                                                 "<div",  "<p>",   "<p ",   "<br"};
    for (std::string_view tag : kTags) {
        if (view.find(tag) != std::string_view::npos) {
            return view.front() == '<' ? 80 : 20;
        }
    }
    return 0;
}

constexpr std::array<ModuleFormat, 6> kModuleFormats = {{
    {"HTML", "html", SniffHtml},
    {"Word 97-2003", "word", SniffWord},
    {"PDF", "pdf", SniffPdf},
    {"DOCX", "docx", SniffDocx},
    {"ODT", "odt", SniffOdt},
    {"WordPerfect", "wordperfect", SniffWordPerfect},
}};

class ModuleConverter final : public Converter {
  public:
    explicit ModuleConverter(const ModuleFormat& format) : m_format(format) {}

    std::string_view Name() const override { return m_format.name; }

    int Sniff(std::string_view bytes) const override { return m_format.sniff(bytes); }

    std::string Convert(std::string_view bytes) const override { return Loaded().Convert(bytes); }

  private:
    const Converter& Loaded() const {
        if (const Converter* converter = m_loaded.load(std::memory_order_acquire)) {
            return *converter;
        }
        const std::string unavailable =
            "The " + std::string(m_format.name) + " converter is not available. ";
        const Converter* converter = nullptr;
        std::string modulePath;
        try {
            const SharedModule& module = LoadSharedModule(m_format.module);
            modulePath = module.Path();
            converter = module.Function<const Converter*()>(kModuleFactory)();
        } catch (const SharedModuleError& error) {
            throw SharedModuleError(unavailable + error.what());
        }
        if (converter == nullptr || converter->Name() != m_format.name) {
            // A module file from another build, or put in the wrong place.
            throw SharedModuleError(unavailable + "The module " + modulePath + " holds " +
                                    (converter == nullptr
                                         ? std::string("no converter")
                                         : "the " + std::string(converter->Name()) + " converter"));
        }
        m_loaded.store(converter, std::memory_order_release);
        return *converter;
    }

    ModuleFormat m_format;
    mutable std::atomic<const Converter*> m_loaded{nullptr};
};

}  // namespace

std::span<const ModuleFormat> ModuleFormats() {
    return kModuleFormats;
}

std::unique_ptr<Converter> MakeModuleConverter(const ModuleFormat& format) {
    return std::make_unique<ModuleConverter>(format);
}

}  // namespace gleanwell::rendax
