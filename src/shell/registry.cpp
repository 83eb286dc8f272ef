#include "registry.h"

#include "platform/registry_hive.h"

namespace gleanwell {

bool OpenRegKey(RegistryHandle root, const QString& path, RegistryHandle& handle) {
    return RegOpenKey(root, path, handle) == kErrorSuccess;
}

bool QueryRegString(RegistryHandle handle, const QString& name, QString& value) {
    // First learn the kind and the size, then read exactly that much, as the Windows call
    // requires; a value that changed size in between fails the second read.
    std::uint32_t kind = 0;
    std::uint32_t size = 0;
    if (RegQueryValueEx(handle, name, &kind, nullptr, size) != kErrorSuccess ||
        kind != std::uint32_t(RegistryValueKind::String)) {
        return false;
    }
    QByteArray buffer(qsizetype(size), ' ');
    if (RegQueryValueEx(handle, name, nullptr, &buffer, size) != kErrorSuccess) {
        return false;
    }
    value = StripAtNul(RegistryValue{kind, buffer}.Utf16Text());
    return true;
}

bool CloseRegKey(RegistryHandle handle) {
    return RegCloseKey(handle) == kErrorSuccess;
}

QString GetCurrentVersionKey() {
    return QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
}

QString GetShellFoldersKey() {
    return GetCurrentVersionKey() + QStringLiteral("\\Explorer\\Shell Folders");
}

QString StripAtNul(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

}  // namespace gleanwell
