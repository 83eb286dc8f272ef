/*
 * Locates a candidate's resume file on disk from the record's folder and name. GetResumeFileName
 * picks the folder (the record's own, or the ini default chosen by the Archived and Employee
 * flags, with ".\" or "./" mapped onto the program folder), builds one or more candidate paths and
 * passes each to FindFile. FindFile makes the path absolute, refuses unsafe names, fetches the
 * folder's cached listing and asks Lookup for an exact match and then a case-insensitive one. The
 * locator shares two caches across calls: the three ini defaults and the folder listings, which
 * are listed again only when the folder's modification time shows a change.
 */
#include "run/resume_location.h"

#include "database/database.h"
#include "platform/windows_paths.h"
#include "shell/error.h"
#include "shell/host_discovery.h"
#include "shell/text_routines.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <memory>

namespace gleanwell {

namespace {

// Longer paths cannot exist here; refusing them bounds the work on hostile records.
constexpr qsizetype kMaxPathLength = 4096;
// A folder changed this recently may change again within the file system's time stamp
// granularity: a name missing from its listing is looked for again.
constexpr long kRacySeconds = 2;

// Everything below 0x20 (NUL included), DEL, and the two wildcards count; the whole absolute path
// is tested, not only the name.
bool HasUnsafeCharacters(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'*' || c == u'?';
    });
}

// A leading "/" or "\" or a drive letter with a colon, such as "C:", counts as absolute; anything
// else is joined onto the program folder.
bool IsAbsolute(const QString& path) {
    return path.startsWith(u'/') || path.startsWith(u'\\') ||
           (path.size() >= 2 && path[1] == u':' && path[0].isLetter());
}

// Nanoseconds count too, so two changes within the same second still compare as different.
bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// stat follows symbolic links, so a link to a regular file counts as a regular file.
bool StatRegular(const QString& nativePath) {
    struct stat status {};
    return ::stat(QFile::encodeName(nativePath).constData(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

// Lets a unique_ptr own the DIR handle, so each return from List closes the directory.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// Examples: " true " is true once trimmed, "0.0" is false, Double 0.5 is true, and "yes" throws
// Type mismatch.
bool RecordValueToBool(const QVariant& value, const QString& column) {
    const QString source = QStringLiteral("Gleanwell");
    if (value.isNull()) {
        throw Error(kInvalidUseOfNull, source,
                    QStringLiteral("Invalid use of Null (%1)").arg(column));
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return value.toDouble() != 0;
        case QMetaType::QString: {
            const QString text = value.toString().trimmed();
            if (text.compare(u"True", Qt::CaseInsensitive) == 0) {
                return true;
            }
            if (text.compare(u"False", Qt::CaseInsensitive) == 0) {
                return false;
            }
            bool ok = false;
            const double number = text.toDouble(&ok);
            if (ok) {
                return number != 0;
            }
            break;
        }
        // Any other type, a date for instance, ends in the mismatch error below.
        default:
            break;
    }
    throw Error(kTypeMismatch, source, QStringLiteral("Type mismatch (%1)").arg(column));
}

// Trailing separators are stripped but a lone "/" is kept: "/opt/app//" becomes "/opt/app", and
// the callers add the separator back.
ResumeLocator::ResumeLocator(QString hostIniFile, QString programFolder)
    : m_hostIniFile(std::move(hostIniFile)), m_programFolder(std::move(programFolder)) {
    while (m_programFolder.size() > 1 &&
           (m_programFolder.endsWith(u'/') || m_programFolder.endsWith(u'\\'))) {
        m_programFolder.chop(1);
    }
}

QString ResumeLocator::GetDefaultResumeDir(bool Employee, bool Archived) {
    static const char* const kKeys[] = {"ArchivedResumeDir", "ResumeDir", "NonEmpResumeDir"};
    // Archived takes precedence: an archived employee reads "ArchivedResumeDir".
    const int which = Archived ? 0 : (Employee ? 1 : 2);
    // The optional tells "not read yet" apart from "read and empty", so a missing key is read only
    // once as well.
    if (!m_defaults[which]) {
        m_defaults[which] = TrimSpaces(GetIniValue(m_hostIniFile, QStringLiteral("General"),
                                                   QString::fromLatin1(kKeys[which]), {}));
    }
    return *m_defaults[which];
}

bool ResumeLocator::GetResumeFileName(const Recordset& myRS, const QString& ResumeType,
                                      QString& ResumeFullFileName, bool& SameTypeFound) {
    const auto text = [&myRS](const char* column) {
        const QVariant value = myRS.Value(QString::fromLatin1(column));
        return value.isNull() ? QString() : value.toString();
    };
    // The untrimmed-blank record folder is kept apart from the chosen one because the not-found
    // result of unlisted types uses the record's own folder, not the default.
    const QString recordFolder = TrimSpaces(text("ResumeDir"));
    QString folder = recordFolder;
    if (IsBlank(folder)) {
        // Both flags are read, and must be sound, whichever of them decides the folder.
        const bool archived =
            RecordValueToBool(myRS.Value(QStringLiteral("Archived")), QStringLiteral("Archived"));
        const bool employee =
            RecordValueToBool(myRS.Value(QStringLiteral("Employee")), QStringLiteral("Employee"));
        folder = GetDefaultResumeDir(employee, archived);
    }
    const QString storedName = text("ResumeFile");
    const QString type = (u'.' + GetExtension(storedName, false)).toLower();
    // Only the first five extensions count as listed; ".docx" sits at index 5, so such a name goes
    // through the probing loop below.
    const bool listed = kResumeExtensions.indexOf(type) >= 0 &&
                        kResumeExtensions.indexOf(type) < kListedResumeTypes;
    for (const QStringView prefix : {QStringView(u".\\"), QStringView(u"./")}) {
        // mid(1) keeps the separator: ".\Resumes\" becomes the program folder followed by
        // "\Resumes\".
        if (folder.startsWith(prefix)) {
            folder = m_programFolder + folder.mid(1);
        }
    }
    const QString name = TrimSpaces(storedName);

    // A listed type is looked up exactly as stored, with no other extension tried.
    if (listed) {
        ResumeFullFileName = folder + name;
        const QString found = FindFile(ResumeFullFileName);
        if (found.isEmpty()) {
            return false;
        }
        ResumeFullFileName = found;
        SameTypeFound = true;
        return true;
    }

    // It turns false after the first probe misses, so it stays true only when folder + name +
    // ResumeType was found. With ResumeType ".doc" and name "Smith", a hit on "Smith.rtf" (the
    // third probe) leaves it false.
    SameTypeFound = true;
    QStringList probes{folder + name + ResumeType};
    for (int i = 0; i < kResumeExtensions.size(); ++i) {
        probes.append(folder + name + kResumeExtensions[i]);
    }
    for (const QString& probe : probes) {
        const QString found = FindFile(probe);
        if (!found.isEmpty()) {
            ResumeFullFileName = found;
            return true;
        }
        SameTypeFound = false;
    }
    // Unlike the listed case, this uses the record's own folder, which is empty when the record's
    // folder was blank.
    ResumeFullFileName = recordFolder + name + ResumeType;
    return false;
}

QString ResumeLocator::AbsolutePath(const QString& path) const {
    return IsAbsolute(path) ? path : m_programFolder + u'/' + path;
}

QString ResumeLocator::FindFile(const QString& path) {
    // Such a path is answered with empty text without touching the file system.
    if (path.isEmpty() || path.size() > kMaxPathLength) {
        return {};
    }
    const QString absolute = AbsolutePath(path);
    // A path ending in a separator gives an empty name and finds nothing.
    const qsizetype separator = std::max(absolute.lastIndexOf(u'\\'), absolute.lastIndexOf(u'/'));
    const QString name = absolute.mid(separator + 1);
    // A wildcard would match some other candidate's file; a control character or NUL names
    // no file a record could mean.
    if (name.isEmpty() || HasUnsafeCharacters(absolute)) {
        return {};
    }
    // Listings are keyed by the folder text as written, so "C:\R\" and "c:\r\" get separate
    // listings.
    FolderListing* listing = Listing(absolute.left(separator + 1));
    return listing == nullptr ? QString() : Lookup(*listing, name);
}

ResumeLocator::FolderListing* ResumeLocator::Listing(const QString& folderText) {
    auto it = m_folders.find(folderText);
    if (it == m_folders.end()) {
        // cleanPath drops the trailing slash, which is appended again below before names are
        // joined on.
        QString native = QDir::cleanPath(NativePath(folderText));
        struct stat status {};
        if (native.isEmpty() || ::stat(QFile::encodeName(native).constData(), &status) != 0 ||
            !S_ISDIR(status.st_mode)) {
            return nullptr;  // not kept: the folder may appear later
        }
        if (!native.endsWith(u'/')) {
            native.append(u'/');
        }
        FolderListing listing;
        listing.nativeFolder = native;
        // A folder that cannot be read is not cached, so the next call tries again.
        if (!List(listing)) {
            return nullptr;
        }
        it = m_folders.insert(folderText, std::move(listing));
    }
    return &it.value();
}

bool ResumeLocator::List(FolderListing& listing) {
    const QByteArray folder = QFile::encodeName(listing.nativeFolder);
    struct stat status {};
    if (::stat(folder.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return false;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.constData()));
    if (!dir) {
        return false;
    }
    // A folder listed again is about as large as it was.
    const qsizetype expected = std::max<qsizetype>(listing.exactNames.size(), 64);
    listing.exactNames.clear();
    listing.caseFoldedNames.clear();
    listing.exactNames.reserve(expected);
    listing.caseFoldedNames.reserve(expected);
    // readdir's order is not name order, hence the comparison that picks the first case-folded
    // name.
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == u"." || name == u"..") {
            continue;
        }
        // Some file systems report DT_UNKNOWN, and links must be followed, so both are settled
        // with stat.
        const bool regular =
            entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                        StatRegular(listing.nativeFolder + name));
        if (!regular) {
            continue;
        }
        listing.exactNames.insert(name);
        // Of several names that differ only in case the first in name order wins, as on Windows.
        QString& first = listing.caseFoldedNames[name.toCaseFolded()];
        if (first.isEmpty() || name < first) {
            first = name;
        }
    }
    // The modification time comes from the stat taken before the directory was read, so a change
    // made during the read still differs from it later and forces a new listing.
    listing.modified = status.st_mtim;
    ::clock_gettime(CLOCK_REALTIME, &listing.listedAt);
    return true;
}

QString ResumeLocator::Lookup(FolderListing& listing, const QString& name) {
    // At most two passes: the cached listing, then one fresh listing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString candidate = listing.exactNames.contains(name)
                                      ? name
                                      : listing.caseFoldedNames.value(name.toCaseFolded());
        if (!candidate.isEmpty()) {
            const QString path = listing.nativeFolder + candidate;
            // The listing may be stale, so the file is confirmed to still exist before its path is
            // returned.
            if (StatRegular(path)) {
                return path;
            }
        }
        if (attempt == 1) {
            break;
        }
        // Not there, or gone: list again only when the folder has changed since it was listed.
        struct stat status {};
        if (::stat(QFile::encodeName(listing.nativeFolder).constData(), &status) != 0) {
            return {};
        }
        // A listed name that has gone forces a new listing even when the folder's stamp is
        // unchanged.
        const bool vanished = !candidate.isEmpty();
        if (!vanished && SameTime(status.st_mtim, listing.modified)) {
            // A change within the time stamp's granularity of the listing leaves the stamp as
            // it was: while that can be, the exact name is asked for directly.
            const bool racy = status.st_mtim.tv_sec >= listing.listedAt.tv_sec - kRacySeconds;
            const QString path = listing.nativeFolder + name;
            return racy && StatRegular(path) ? path : QString();
        }
        // Listing again also renews the stored stamp, so later lookups compare against it.
        if (!List(listing)) {
            return {};
        }
    }
    return {};
}

}  // namespace gleanwell
