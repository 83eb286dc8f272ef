// The entry of a converter module (module_converters.h): the converter that
// RENDAX_MODULE_FACTORY makes, made once and kept while the module is loaded. The only symbol a
// module exports.
#include <memory>

#include "converter.h"

#ifndef RENDAX_MODULE_FACTORY
#error "RENDAX_MODULE_FACTORY names the converter's factory (MakePdfConverter ...)"
#endif

extern "C" __attribute__((visibility("default"))) const gleanwell::rendax::Converter*
RendaxModuleConverter() {
    static const std::unique_ptr<gleanwell::rendax::Converter> converter =
        gleanwell::rendax::RENDAX_MODULE_FACTORY();
    return converter.get();
}
