/*
 * Finds the folder of the helper executables, taken from the environment override or else the
 * running executable's link, and turns the private temporary folder's byte path into text.
 */
#include "system_folders.h"

#include <QFile>
#include <QFileInfo>

#include "private_temp_folder.h"

namespace gleanwell {

QString SystemDirectory() {
    const QString configured = qEnvironmentVariable("GLEANWELL_SYSTEM_DIR");
    if (!configured.isEmpty()) {
        QString folder = configured;
        // Trailing slashes are cut so callers can append "/name": "/opt/g//" becomes "/opt/g",
        // while a lone "/" stays.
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
    return QFile::decodeName(QByteArray::fromStdString(FindPrivateTempFolder()));
}

}  // namespace gleanwell
