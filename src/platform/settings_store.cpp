#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace gleanwell {

namespace {

QString SettingsKey(const QString& section, const QString& key) {
    return section + u'/' + key;
}

// True when `folder` is a real folder (not a link) of the current user that nobody else can
// write to: then nobody else can put a link in place of the settings file between the checks
// below and QSettings' own read or write, which would follow it.
bool IsOwnClosedFolder(const QString& folder) {
    struct stat status {};
    return ::lstat(QFile::encodeName(folder).constData(), &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 0022) == 0;
}

// True when the settings file is missing or a regular file; a symbolic link (wherever it points)
// or anything else in its place is refused.
bool IsMissingOrPlainFile(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return errno == ENOENT;
    }
    return S_ISREG(status.st_mode);
}

// Creates the file empty with mode 0600 when it does not exist, and narrows it when it does,
// so credentials are never readable by others, not even for a moment. A link in its place is
// not followed.
bool EnsurePrivateFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    const bool narrowed =
        ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return narrowed;
}

}  // namespace

QString SettingsFilePath(const QString& application) {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/gleanwell/") + application + QStringLiteral(".ini");
}

QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue) {
    const QString path = SettingsFilePath(application);
    if (!QFile::exists(path) || !IsOwnClosedFolder(QFileInfo(path).absolutePath()) ||
        !IsMissingOrPlainFile(path)) {
        return defaultValue;
    }
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(SettingsKey(section, key), defaultValue).toString();
}

bool SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value) {
    const QString path = SettingsFilePath(application);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return false;
    }
    struct stat status {};
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid()) {
        return false;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (!IsOwnClosedFolder(folder) || !IsMissingOrPlainFile(path) || !EnsurePrivateFile(path)) {
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(SettingsKey(section, key), value);
    settings.sync();
    // QSettings replaces the file through a temporary one; keep the result private too.
    return settings.status() == QSettings::NoError && EnsurePrivateFile(path);
}

}  // namespace gleanwell
