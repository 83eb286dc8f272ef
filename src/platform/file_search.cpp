/*
 * Finds files by a Windows-style pattern and deletes single files. FindFiles splits the pattern at
 * its last separator and sends a pattern without wildcards straight to NativePath. Otherwise it
 * lists the mapped folder and keeps each entry that passes Admitted, MatchesWildcards over
 * case-folded texts, and IsRegularFile. RemoveNativeFile stands apart: it refuses a file with no
 * write bit at all and otherwise unlinks it, returning errno even when the stat failed.
 */
#include "file_search.h"

#include "windows_paths.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace gleanwell {

namespace {

// Longer names cannot exist (NAME_MAX is 255 bytes); not matching them bounds the work.
constexpr qsizetype kMaxPatternLength = 1024;

// Uses stat, not lstat, so a link to a regular file counts and a broken link fails.
bool IsRegularFile(const QString& nativePath) {
    struct stat status {};
    return ::stat(QFile::encodeName(nativePath).constData(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

// "*" and "?" over case-folded texts; linear in practice, at worst name × pattern.
bool MatchesWildcards(QStringView name, QStringView pattern) {
    // A backtracking matcher: starP and starN remember the last "*" and the name position it was
    // tried at, and on a mismatch the star takes one more character. Example: "abc" against "a*c":
    // "a" matches, "*" is recorded at name position 1, and "c" fails against "b". The star then
    // takes "b", "c" matches, and the loop ends with p at 3, the pattern's size.
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "abc" matches "abc*".
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

bool Admitted(const QString& name, HiddenFiles hidden) {
    return hidden == HiddenFiles::Included || !name.startsWith(u'.');
}

}  // namespace

QStringList FindFiles(const QString& pattern, HiddenFiles hidden) {
    qsizetype separator = std::max(pattern.lastIndexOf(u'\\'), pattern.lastIndexOf(u'/'));
    if (separator < 0 && pattern.size() >= 2 && pattern[1] == u':') {
        separator = 1;  // "C:name", relative to the drive's folder
    }
    const QString namePattern = pattern.mid(separator + 1);
    if (namePattern.isEmpty() || namePattern.size() > kMaxPatternLength) {
        return {};
    }
    if (!namePattern.contains(u'*') && !namePattern.contains(u'?')) {
        const QString path = NativePath(pattern);
        const QString name = path.mid(path.lastIndexOf(u'/') + 1);
        if (!path.isEmpty() && Admitted(name, hidden) && IsRegularFile(path)) {
            return {path};
        }
        return {};
    }

    const QString folderPart = pattern.left(separator + 1);
    QString folder;
    if (!folderPart.isEmpty()) {
        folder = NativePath(folderPart);
        if (folder.isEmpty()) {
            return {};
        }
        if (!folder.endsWith(u'/')) {
            folder.append(u'/');
        }
    }
    const QString foldedPattern =
        namePattern == u"*.*" ? QStringLiteral("*") : namePattern.toCaseFolded();
    // Hidden and System are asked for so that dot names reach Admitted, which alone decides on
    // them; Files leaves folders out before any matching.
    const QStringList entries =
        QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
            .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    QStringList found;
    for (const QString& entry : entries) {
        if (Admitted(entry, hidden) && MatchesWildcards(entry.toCaseFolded(), foldedPattern) &&
            IsRegularFile(folder + entry)) {
            found.append(folder + entry);
        }
    }
    return found;
}

int RemoveNativeFile(const QString& nativePath) {
    const QByteArray native = QFile::encodeName(nativePath);
    struct stat status {};
    if (::stat(native.constData(), &status) == 0 &&
        (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return EACCES;
    }
    return ::unlink(native.constData()) == 0 ? 0 : errno;
}

}  // namespace gleanwell
