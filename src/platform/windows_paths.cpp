#include "windows_paths.h"

#include "registry_hive.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace gleanwell {

namespace {

// Paths longer than this cannot exist (PATH_MAX); they are converted but not matched.
constexpr qsizetype kMaxMatchedPathLength = 4096;

bool IsDrivePrefix(QStringView path) {
    return path.size() >= 2 && path[1] == u':' && path[0].unicode() < 0x80 && path[0].isLetter();
}

bool IsSharePrefix(QStringView path) {
    return path.size() > 2 && path.startsWith(u"\\\\");
}

bool IsSeparator(QChar c) {
    return c == u'\\' || c == u'/';
}

// Joins a native folder and the rest of a path that followed a drive or share prefix.
QString JoinFolder(QString folder, QString rest) {
    while (folder.size() > 1 && folder.endsWith(u'/')) {
        folder.chop(1);
    }
    rest.replace(u'\\', u'/');
    qsizetype skip = 0;
    while (skip < rest.size() && rest[skip] == u'/') {
        ++skip;
    }
    rest.remove(0, skip);
    if (rest.isEmpty()) {
        return folder;
    }
    return folder.endsWith(u'/') ? folder + rest : folder + u'/' + rest;
}

// A drive or share path with "." and ".." resolved in the text, as Windows resolves them before
// it looks at the disk: ".." stops at the root, the drive ("C:") or the share ("\\server\share"),
// so "C:\..\..\etc" is "C:\etc" and never reaches a folder beside the drive's.
QString ResolveDots(const QString& path) {
    qsizetype rootLength = 2;  // "C:"
    if (IsSharePrefix(path)) {
        // "\\server\share": the two components after the leading separators.
        qsizetype i = 2;
        for (int components = 0; components < 2 && i < path.size(); ++components) {
            while (i < path.size() && !IsSeparator(path[i])) {
                ++i;
            }
            if (components == 0 && i < path.size()) {
                ++i;
            }
        }
        rootLength = i;
    }
    QString rest = path.mid(rootLength);
    rest.replace(u'/', u'\\');
    QStringList kept;
    bool dots = false;
    for (const QString& part : rest.split(u'\\')) {
        if (part == u".." || part == u".") {
            dots = true;
            if (part == u".." && !kept.isEmpty() && !kept.back().isEmpty()) {
                kept.removeLast();
            }
        } else if (!part.isEmpty() || kept.isEmpty()) {
            kept << part;
        }
    }
    if (!dots) {
        return path;
    }
    // Keeps the empty first part of a rooted rest ("\a") and a trailing separator.
    QString resolved = kept.join(u'\\');
    if (rest.size() > 0 && IsSeparator(rest.back()) && !resolved.endsWith(u'\\')) {
        resolved += u'\\';
    }
    return path.left(rootLength) + resolved;
}

bool Exists(const QString& nativePath) {
    struct stat status {};
    return ::lstat(QFile::encodeName(nativePath).constData(), &status) == 0;
}

// Each component matched exactly or else without regard to case; see NativePath.
QString MatchComponents(const QString& native) {
    if (native.size() > kMaxMatchedPathLength) {
        return native;
    }
    // Most paths the run hands over were found on disk already: one test spares the walk.
    if (Exists(native)) {
        return native;
    }
    QStringList parts = native.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part == u"." || part == u"..") {
            continue;
        }
        QString folder = QStringList(parts.mid(0, i)).join(u'/');
        if (folder.isEmpty()) {
            folder = i > 0 ? QStringLiteral("/") : QStringLiteral(".");
        }
        const QString exact = folder.endsWith(u'/') ? folder + part : folder + u'/' + part;
        if (Exists(exact)) {
            continue;
        }
        const QStringList entries = QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        bool found = false;
        for (const QString& entry : entries) {
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                parts[i] = entry;
                found = true;
                break;
            }
        }
        if (!found) {
            break;  // nothing further down can exist
        }
    }
    return parts.join(u'/');
}

}  // namespace

DriveTable LoadDriveTable(const RegistryHive& hive) {
    DriveTable table;
    for (const auto& [name, value] : hive.Values(kDriveTableKey.toString())) {
        if (value.kind != std::uint32_t(RegistryValueKind::String)) {
            continue;
        }
        QString folder = value.Utf16Text();
        folder.truncate(folder.indexOf(QChar(0)));  // the terminating NUL and anything after
        QString prefix = name.trimmed();
        while (prefix.size() > 2 && IsSeparator(prefix.back())) {
            prefix.chop(1);
        }
        const bool drive = prefix.size() == 2 && IsDrivePrefix(prefix);
        if (folder.isEmpty() || !(drive || IsSharePrefix(prefix))) {
            continue;
        }
        table.push_back({prefix, folder});
    }
    return table;
}

QString ToNativePath(const QString& path, const DriveTable& drives) {
    if (path.isEmpty()) {
        return {};
    }
    if (IsDrivePrefix(path) || IsSharePrefix(path)) {
        const QString resolved = ResolveDots(path);
        if (resolved != path) {
            return ToNativePath(resolved, drives);
        }
    }
    if (IsDrivePrefix(path)) {
        for (const DriveMapping& drive : drives) {
            if (drive.prefix.size() == 2 &&
                QStringView(path).left(2).compare(drive.prefix, Qt::CaseInsensitive) == 0) {
                return JoinFolder(drive.folder, path.mid(2));
            }
        }
        return {};
    }
    if (IsSharePrefix(path)) {
        const DriveMapping* best = nullptr;
        for (const DriveMapping& share : drives) {
            const qsizetype length = share.prefix.size();
            if (IsSharePrefix(share.prefix) && path.startsWith(share.prefix, Qt::CaseInsensitive) &&
                (path.size() == length || IsSeparator(path[length])) &&
                (best == nullptr || length > best->prefix.size())) {
                best = &share;
            }
        }
        return best != nullptr ? JoinFolder(best->folder, path.mid(best->prefix.size()))
                               : QString();
    }
    QString native = path;
    native.replace(u'\\', u'/');
    return native;
}

QString NativePath(const QString& path) {
    DriveTable drives;
    if (IsDrivePrefix(path) || IsSharePrefix(path)) {
        drives = LoadDriveTable(*SystemRegistry());
    }
    const QString native = ToNativePath(path, drives);
    return native.isEmpty() ? native : MatchComponents(native);
}

}  // namespace gleanwell
