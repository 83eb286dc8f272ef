#include "converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "module_converters.h"

namespace gleanwell::rendax {

namespace {

struct KnownFormat {
    std::string_view signature;
    std::string_view name;
};

// Formats recognised by their signature that no converter reads yet: named in the error, so a
// user learns what the file is rather than that it is "unknown".
constexpr std::array<KnownFormat, 3> kUnsupported = {{
    {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "Word 97-2003 (compound file)"},
    {"%PDF-", "PDF"},
    {"PK\x03\x04", "ZIP container (DOCX, ODT)"},
}};

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

const std::vector<std::unique_ptr<Converter>>& Converters() {
    static const std::vector<std::unique_ptr<Converter>> converters = [] {
        // On equal scores the first in the list wins.
        std::vector<std::unique_ptr<Converter>> list;
        list.push_back(MakeRtfConverter());
        list.push_back(MakeImageConverter());
        for (const ModuleFormat& format : ModuleFormats()) {
            list.push_back(MakeModuleConverter(format));
        }
        list.push_back(MakePlainTextConverter());
        return list;
    }();
    return converters;
}

const Converter* FindConverter(std::string_view bytes) {
    const Converter* best = nullptr;
    int bestScore = 0;
    for (const auto& converter : Converters()) {
        const int score = converter->Sniff(bytes);
        if (score > bestScore) {
            best = converter.get();
            bestScore = score;
        }
    }
    return best;
}

std::string ConvertDocument(std::string_view bytes) {
    if (bytes.empty()) {
        throw ConversionError("The document is empty");
    }
    if (bytes.size() > kMaxDocumentBytes) {
        throw ConversionError("The document is larger than 64 MB");
    }
    const Converter* converter = FindConverter(bytes);
    if (converter == nullptr || converter->Sniff(bytes) < 10) {
        // A signature of a format no converter reads beats a guess that it is text.
        for (const KnownFormat& format : kUnsupported) {
            if (bytes.substr(0, format.signature.size()) == format.signature) {
                throw ConversionError("The document's format (" + std::string(format.name) +
                                      ") is not supported");
            }
        }
    }
    if (converter == nullptr) {
        throw ConversionError("The document's format is not recognised");
    }
    return converter->Convert(bytes);
}

std::string ReadDocumentFile(const std::string& path, std::size_t maxBytes) {
    // A named pipe, a device or a folder is refused before it is opened: opening a pipe for
    // reading waits for a writer, and reading a device may never end. Non-blocking opening
    // covers a file replaced by such a thing in between; the second look below refuses it.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        throw ConversionError("The resume file is not a regular file: " + path);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            throw ConversionError("The resume file does not exist: " + path);
        }
        throw ConversionError("The resume file cannot be opened: " + path + ": " +
                              std::strerror(error));
    }
    const FileCloser closer{fd};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw ConversionError("The resume file is not a regular file: " + path);
    }
    if (static_cast<std::size_t>(status.st_size) > maxBytes) {
        throw ConversionError("The document is larger than 64 MB: " + path);
    }
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw ConversionError("The resume file cannot be read: " + path + ": " +
                                  std::strerror(errno));
        }
        if (n == 0) {
            break;  // the file shrank while we read it
        }
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

std::string ConvertFile(const std::string& path) {
    return ConvertDocument(ReadDocumentFile(path));
}

}  // namespace gleanwell::rendax
