/*
 * Lists the six formats whose converters live in separately loaded modules, and wraps each in a
 * converter that sniffs with the built-in test but loads the module only when a document must be
 * converted. The first Convert loads the module, calls its factory, checks the returned
 * converter's name against the table and caches the pointer; later calls reuse it.
 */
#include "module_converters.h"

#include <array>
#include <atomic>
#include <string>

#include "format_signatures.h"
#include "shared_module.h"

namespace gleanwell::rendax {

namespace {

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
        // The acquire load pairs with the release store below, so a thread that sees the cached
        // pointer also sees the converter it points to.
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
        // A null factory result, or a converter with another name, is refused and nothing is
        // cached, so the next Convert tries again.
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
    // Mutable because the loading happens inside the const Convert.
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
