#include "system_folders.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace gleanwell {

QString SystemDirectory() {
    const QString configured = qEnvironmentVariable("GLEANWELL_SYSTEM_DIR");
    if (!configured.isEmpty()) {
        QString folder = configured;
        while (folder.size() > 1 && folder.endsWith(u'/')) {
            folder.chop(1);
        }
        return folder;
    }
    // /proc/self/exe needs no QCoreApplication, so this works before one exists.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return executable.isEmpty() ? QString() : QFileInfo(executable).absolutePath();
}

QString PrivateTempFolder() {
    QString base = qEnvironmentVariable("TMPDIR");
    if (!base.startsWith(u'/')) {
        base = QStringLiteral("/tmp");
    }
    while (base.size() > 1 && base.endsWith(u'/')) {
        base.chop(1);
    }
    QString folder = (base == u"/" ? QString() : base) + QStringLiteral("/gleanwell-") +
                     QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) == 0) {
        ::chmod(native.constData(), 0700);  // whatever the umask took away
    } else if (errno != EEXIST) {
        return {};
    }
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid() || (status.st_mode & 0077) != 0) {
        return {};
    }
    return folder;
}

}  // namespace gleanwell
