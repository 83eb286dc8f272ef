// Any bytes through the tests that pick a converter: rendax recognises the formats converted in
// shared modules itself, and must answer exactly as the converters in the modules do, or a
// document would go to another converter than before. Aborts on the first difference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rendax/formats/converter.h"
#include "rendax/formats/module_converters.h"

namespace {

using gleanwell::rendax::Converter;

struct Pair {
    std::unique_ptr<Converter> standIn;
    std::unique_ptr<Converter> own;
};

std::vector<Pair> MakePairs() {
    using namespace gleanwell::rendax;
    const std::pair<std::string_view, std::unique_ptr<Converter> (*)()> factories[] = {
        {"HTML", MakeHtmlConverter}, {"Word 97-2003", MakeWordConverter},
        {"PDF", MakePdfConverter},   {"DOCX", MakeDocxConverter},
        {"ODT", MakeOdtConverter},   {"WordPerfect", MakeWordPerfectConverter},
    };
    std::vector<Pair> pairs;
    for (const ModuleFormat& format : ModuleFormats()) {
        for (const auto& [name, factory] : factories) {
            if (name == format.name) {
                pairs.push_back({MakeModuleConverter(format), factory()});
            }
        }
    }
    if (pairs.size() != ModuleFormats().size()) {
        std::fprintf(stderr, "a module format has no factory here\n");
        std::abort();
    }
    return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<Pair> pairs = MakePairs();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const Pair& pair : pairs) {
        const int standIn = pair.standIn->Sniff(bytes);
        const int own = pair.own->Sniff(bytes);
        if (standIn != own) {
            std::fprintf(stderr, "%s: rendax answers %d, the converter %d\n",
                         std::string(pair.own->Name()).c_str(), standIn, own);
            std::abort();
        }
    }
    return 0;
}
