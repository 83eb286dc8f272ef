// Modules for the module tests: with TEST_MODULE_CONVERTER_NAME defined, one holding a converter
// of that name; without, one that exports something else than the converter factory.
#include "rendax/formats/converter.h"

#ifdef TEST_MODULE_CONVERTER_NAME

namespace {

class TestConverter final : public gleanwell::rendax::Converter {
  public:
    std::string_view Name() const override { return TEST_MODULE_CONVERTER_NAME; }
    int Sniff(std::string_view) const override { return 0; }
    std::string Convert(std::string_view) const override { return "converted by the test module"; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const gleanwell::rendax::Converter*
RendaxModuleConverter() {
    static const TestConverter converter;
    return &converter;
}

#else

extern "C" __attribute__((visibility("default"))) int RendaxSomethingElse() {
    return 1;
}

#endif
