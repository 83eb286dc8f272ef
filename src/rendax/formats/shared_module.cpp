/*
 * Finds and loads optional shared objects with the dynamic loader, turns loader failures into
 * SharedModuleError with a readable reason, and keeps each loaded module in a process-wide table.
 * LoadSharedModule gets the folder from SharedModulesFolder (the environment variable first, then
 * the executable's folder) and builds a SharedModule, which opens the object at once. It stores
 * the module by name under a mutex, and Symbol then looks up exports in that handle. A
 * SharedModule is the sole owner of its handle: a move hands the handle over and leaves null
 * behind, and the destructor or a move assignment closes it.
 */
#include "shared_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace gleanwell::rendax {

namespace {

constexpr std::string_view kFolderVariable = "RENDAX_MODULES_DIR";
constexpr std::string_view kFolderName = "rendax-modules";

// The loader's reason, without the path of `path` in front when it begins with it.
std::string LastLoaderError(const std::string& path) {
    // dlerror returns its message once and then clears it, so this must be the first loader call
    // after the failing dlopen. When the message begins with "PATH: ", that prefix is dropped
    // because the caller's message already names the path. For example, "/m/pdf.so: cannot open
    // shared object file" becomes "cannot open shared object file".
    const char* error = ::dlerror();
    std::string_view reason = error != nullptr ? error : "unknown reason";
    if (reason.starts_with(path + ": ")) {
        reason.remove_prefix(path.size() + 2);
    }
    return std::string(reason);
}

std::string ExecutableFolder() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator and returns at most the buffer size. A result that fills the
    // whole buffer may have been cut short, so it counts as unknown, like an error.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    // For "/opt/app/rendax" this gives "/opt/app". A path with no slash, or an executable directly
    // in "/", gives an empty string, which SharedModulesFolder treats as unknown.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string SharedModulesFolder() {
    // An empty value counts as unset. data() can be passed as a C string because the view was made
    // from a string literal.
    if (const char* folder = std::getenv(kFolderVariable.data()); folder != nullptr && *folder) {
        return folder;
    }
    const std::string executableFolder = ExecutableFolder();
    return executableFolder.empty() ? std::string()
                                    : executableFolder + "/" + std::string(kFolderName);
}

// m_path is declared before m_handle, so it is already set when dlopen runs. On failure the
// constructor throws and no destructor runs, and the null handle leaves nothing to close.
SharedModule::SharedModule(const std::string& path)
    : m_path(path), m_handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    if (m_handle == nullptr) {
        throw SharedModuleError("The module " + path +
                                " cannot be loaded: " + LastLoaderError(path));
    }
}

SharedModule::SharedModule(SharedModule&& other) noexcept
    : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, nullptr)) {}

// The handle held so far is closed before the other's is taken. The other is left with a null
// handle, so its destructor closes nothing.
SharedModule& SharedModule::operator=(SharedModule&& other) noexcept {
    if (this != &other) {
        if (m_handle != nullptr) {
            ::dlclose(m_handle);
        }
        m_path = std::move(other.m_path);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

SharedModule::~SharedModule() {
    if (m_handle != nullptr) {
        ::dlclose(m_handle);
    }
}

void* SharedModule::Symbol(const char* name) const {
    if (m_handle == nullptr) {  // moved from: dlsym would search the whole process
        throw SharedModuleError("The module " + m_path + " is not loaded");
    }
    ::dlerror();  // a symbol may be null by right; only dlerror tells a failure
    void* address = ::dlsym(m_handle, name);
    if (const char* reason = ::dlerror(); reason != nullptr) {
        throw SharedModuleError("The module " + m_path + " has no " + name + ": " + reason);
    }
    return address;
}

const SharedModule& LoadSharedModule(std::string_view name) {
    // Function-local statics are built once, even under concurrent first calls. Map nodes never
    // move, so references already returned stay valid as later modules are added.
    static std::mutex mutex;
    // Closing these at exit unmaps nothing (RTLD_NODELETE), so objects the modules made may be
    // destroyed after them.
    static std::map<std::string, SharedModule, std::less<>> loaded;
    // The lock is held through dlopen as well. Two threads asking for the same new module
    // therefore load it once, and loads of different modules wait on each other.
    const std::lock_guard<std::mutex> lock(mutex);
    // std::less<> lets the lookup take the string_view directly, without building a std::string
    // first.
    if (const auto found = loaded.find(name); found != loaded.end()) {
        return found->second;
    }
    const std::string folder = SharedModulesFolder();
    if (folder.empty()) {
        throw SharedModuleError("The module " + std::string(name) +
                                " cannot be found: the program's folder is unknown (set " +
                                std::string(kFolderVariable) + ")");
    }
    // If this constructor throws, the table is left unchanged.
    SharedModule module(folder + "/" + std::string(name) + ".so");
    return loaded.emplace(std::string(name), std::move(module)).first->second;
}

}  // namespace gleanwell::rendax
