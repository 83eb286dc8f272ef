#include "config_text.h"

#include "platform/windows_1252.h"

#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>

namespace gleanwell::detail {

std::optional<QByteArray> ReadConfigFile(const QString& nativePath) {
    if (nativePath.isEmpty()) {
        return std::nullopt;
    }
    QFile file(nativePath);
    // Only regular files: a FIFO or a device would block or never end.
    struct stat status {};
    if (::stat(QFile::encodeName(nativePath).constData(), &status) != 0 ||
        !S_ISREG(status.st_mode) || status.st_size > kMaxConfigFileBytes) {
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // The size may have changed since stat: never read more than the bound, and never ask for a
    // buffer of the bound's size for a file of a few hundred bytes.
    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    while (bytes.size() <= kMaxConfigFileBytes) {
        const QByteArray chunk = file.read(64 * 1024);
        if (chunk.isEmpty()) {
            break;
        }
        bytes += chunk;
    }
    if (bytes.size() > kMaxConfigFileBytes) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> DecodeConfigText(const QByteArray& bytes) {
    const auto startsWith = [&bytes](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < qsizetype(mark.size())) {
            return false;
        }
        qsizetype i = 0;
        for (unsigned char byte : mark) {
            if (static_cast<unsigned char>(bytes[i++]) != byte) {
                return false;
            }
        }
        return true;
    };
    if (startsWith({0xFF, 0xFE, 0x00, 0x00}) || startsWith({0x00, 0x00, 0xFE, 0xFF}) ||
        startsWith({0xFE, 0xFF})) {
        return std::nullopt;
    }
    if (startsWith({0xEF, 0xBB, 0xBF})) {
        QStringDecoder decoder(QStringConverter::Utf8);
        return decoder(bytes.mid(3));
    }
    if (startsWith({0xFF, 0xFE})) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder(bytes.mid(2));
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(bytes);
    if (!decoder.hasError()) {
        return text;
    }
    return FromWindows1252(bytes);
}

}  // namespace gleanwell::detail
