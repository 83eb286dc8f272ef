#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gleanwell {

namespace {

QString SettingsKey(const QString& section, const QString& key) {
    return section + u'/' + key;
}

// Creates the file empty with mode 0600 when it does not exist, and narrows it when it does,
// so credentials are never readable by others, not even for a moment.
bool EnsurePrivateFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool narrowed = ::fchmod(fd, 0600) == 0;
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
    if (!QFile::exists(path)) {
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
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (!EnsurePrivateFile(path)) {
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(SettingsKey(section, key), value);
    settings.sync();
    // QSettings replaces the file through a temporary one; keep the result private too.
    return settings.status() == QSettings::NoError && EnsurePrivateFile(path);
}

}  // namespace gleanwell
