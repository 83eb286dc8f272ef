// Shared modules: code whose libraries are costly to load (poppler, libgsf, libxml2 with ICU, an
// OCR engine) is built as a module in the folder "rendax-modules" beside the executable and
// loaded the first time a document needs it, so that a run which needs none of it pays nothing
// for it. A module exports one extern "C" factory, looked up by name; it is built by the same
// compiler and standard library as the executable, so C++ types may cross the boundary.
//
//   const SharedModule& module = LoadSharedModule("pdf");  // FOLDER/pdf.so, kept until exit
//   auto* factory = module.Function<const Converter*()>("RendaxModuleConverter");
//
// Modules are built with rendax_add_module() (src/rendax/CMakeLists.txt).
#pragma once

#include <string>
#include <string_view>

#include "rendax/formats/converter.h"

namespace gleanwell::rendax {

// A module that cannot be found or loaded, or lacks a symbol. It is a ConversionError, so a
// document whose module is missing fails with this reason like any document that cannot be read.
class SharedModuleError : public ConversionError {
  public:
    using ConversionError::ConversionError;
};

// The folder modules are loaded from: $RENDAX_MODULES_DIR when set and not empty, else
// "rendax-modules" beside the running executable (read from /proc/self/exe). Empty when neither
// is known.
std::string SharedModulesFolder();

// One loaded shared object. Everything it needs is bound when it loads (RTLD_NOW), so a missing
// library or symbol fails here rather than in the middle of a conversion; its symbols stay out
// of the process's global scope (RTLD_LOCAL). The code is never unmapped (RTLD_NODELETE): objects
// the module made may outlive the handle, as static objects do at exit.
class SharedModule {
  public:
    // Loads the shared object at `path`. Throws SharedModuleError with the loader's reason.
    explicit SharedModule(const std::string& path);
    SharedModule(SharedModule&& other) noexcept;
    SharedModule& operator=(SharedModule&& other) noexcept;
    SharedModule(const SharedModule&) = delete;
    SharedModule& operator=(const SharedModule&) = delete;
    ~SharedModule();

    const std::string& Path() const { return m_path; }

    // The address of the exported symbol `name`. Throws SharedModuleError when there is none.
    void* Symbol(const char* name) const;

    // The exported function `name` of type `Signature` (e.g. `int(const char*)`); the caller
    // vouches for the type. Throws SharedModuleError when there is none.
    template <typename Signature>
    Signature* Function(const char* name) const {
        return reinterpret_cast<Signature*>(Symbol(name));
    }

  private:
    std::string m_path;
    void* m_handle = nullptr;
};

// The module `name` (SharedModulesFolder()/NAME.so), loaded on the first call and kept for the
// life of the process; later calls return the same module. Thread-safe. A failure is not
// remembered: the next call tries again. Throws SharedModuleError naming the module.
const SharedModule& LoadSharedModule(std::string_view name);

}  // namespace gleanwell::rendax
