// The formats whose converters live in shared modules, because their libraries are costly to
// load (poppler, libgsf with GLib, libxml2 with ICU, libzip, libwpd): each is recognised here,
// by the same test of its bytes as its converter makes (format_signatures.h), and converted by its
// module (rendax-modules/NAME.so, see shared_module.h), loaded when the first document of the
// format arrives and kept. A module exports one function, kModuleFactory, giving its converter.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "rendax/formats/converter.h"

namespace gleanwell::rendax {

// extern "C" const Converter* RendaxModuleConverter(): the module's converter, owned by the
// module and valid while it is loaded.
inline constexpr const char* kModuleFactory = "RendaxModuleConverter";

struct ModuleFormat {
    std::string_view name;    // the converter's Name()
    std::string_view module;  // the module file's name without ".so"
    int (*sniff)(std::string_view bytes);
};

// Every format converted by a module.
std::span<const ModuleFormat> ModuleFormats();

// A converter that answers Sniff itself and hands Convert to the module of `format`, loading it
// on the first Convert. A module that cannot be loaded, lacks the factory or holds another
// format's converter makes Convert throw ConversionError saying so; the next Convert tries again.
std::unique_ptr<Converter> MakeModuleConverter(const ModuleFormat& format);

}  // namespace gleanwell::rendax
