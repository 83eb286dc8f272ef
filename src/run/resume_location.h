// Finding a candidate's resume file from the record's folder (`ResumeDir`) and file name
// (`ResumeFile`). Either may be incomplete: a blank folder takes the default folder of the
// host's ini file (by the record's `Archived` and `Employee` flags), a folder beginning with
// ".\" or "./" lies in the program's own folder, and a name without a known document extension
// is tried as it is and then with each of them.
//
// Folders may be Windows paths (mapped through the drive table), native paths, or relative to
// the program's folder. Names are matched exactly or, failing that, without regard to letter
// case, as on Windows. A run asks for thousands of candidates in a few folders, so the locator
// keeps each folder's listing for its life and lists a folder again only when it has changed.
#pragma once

#include <sys/types.h>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace gleanwell {

class Recordset;

// The extensions tried, in order, after a stored name whose extension is none of the listed
// document types ".doc", ".rtf", ".htm", ".html" and ".txt" (the first five). The processor
// reads the last three too, so they are tried after the listed ones.
inline const QStringList kResumeExtensions = {QStringLiteral(".doc"), QStringLiteral(".rtf"),
                                              QStringLiteral(".htm"), QStringLiteral(".html"),
                                              QStringLiteral(".txt"), QStringLiteral(".docx"),
                                              QStringLiteral(".pdf"), QStringLiteral(".odt")};
inline constexpr int kListedResumeTypes = 5;

// Error numbers of a flag that cannot be taken as true or false (Null, or not a Boolean).
inline constexpr long kInvalidUseOfNull = 94;
inline constexpr long kTypeMismatch = 13;

// A record value as a Boolean: Booleans, numbers (non-zero is true) and the texts "True",
// "False" or a number. Throws gleanwell::Error 94 for Null and 13 for anything else.
bool RecordValueToBool(const QVariant& value, const QString& column);

class ResumeLocator {
  public:
    // `hostIniFile`: the host's ini file, whose section "General" names the default folders.
    // `programFolder`: the folder relative resume folders start from (the program's own), an
    // absolute native or Windows path.
    ResumeLocator(QString hostIniFile, QString programFolder);

    // The default folder for a record with a blank folder, trimmed of spaces: the ini file's
    // "ArchivedResumeDir" for archived records, else "ResumeDir" for employees and
    // "NonEmpResumeDir" for the others; empty text when the key or the file is missing. The
    // three values are read once per locator.
    QString GetDefaultResumeDir(bool Employee, bool Archived = false);

    // Locates the resume of the record `myRS` is positioned on. True when a file was found;
    // `ResumeFullFileName` then holds its absolute native path. `SameTypeFound` becomes true
    // when the stored name itself (plus `ResumeType`) was found.
    //
    // When nothing is found the result is false and `ResumeFullFileName` holds what the record
    // names: for a listed type its folder (the default folder for a blank one, the program's
    // folder for ".\") followed by the name; otherwise the record's own folder, the name and
    // `ResumeType`. A name or folder holding control characters or wildcards, or a path too
    // long for the file system, is never looked up: nothing is found.
    //
    // Throws gleanwell::Error when the folder is blank and `Archived` or `Employee` is Null
    // or not a Boolean, and the record set's error when a column cannot be read.
    bool GetResumeFileName(const Recordset& myRS, const QString& ResumeType,
                           QString& ResumeFullFileName, bool& SameTypeFound);

    // The absolute native path of the file that `path` (a Windows, native or program-relative
    // path) names, matched as a run matches resume files; empty text when there is none.
    QString FindFile(const QString& path);

  private:
    struct FolderListing {
        QString nativeFolder;                     // ends with "/"
        QSet<QString> exactNames;                 // regular files only
        QHash<QString, QString> caseFoldedNames;  // folded name -> first name in name order
        timespec modified{};
        timespec listedAt{};
    };

    QString AbsolutePath(const QString& path) const;
    FolderListing* Listing(const QString& folderText);
    bool List(FolderListing& listing);
    QString Lookup(FolderListing& listing, const QString& name);

    QString m_hostIniFile;
    QString m_programFolder;
    std::optional<QString> m_defaults[3];
    QHash<QString, FolderListing> m_folders;  // by the folder's text as the paths name it
};

}  // namespace gleanwell
