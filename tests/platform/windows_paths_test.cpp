/*
 * Tests how Windows-style paths reach Unix files. ToNativePath is tested with a drive table parsed
 * from registry text, and NativePath and FindFiles against a real temporary tree reached through
 * an X: drive. Further tests cover the errno results of RemoveNativeFile and how the system folder
 * and a private temporary folder are chosen. The FileSystem fixture builds the tree and writes a
 * registry file mapping X: to its root, then names that file in GLEANWELL_REGISTRY, so calls that
 * take no drive table see the mapping. The temporary-folder tests also plant objects under the
 * expected folder name and check that they are passed over and left as they were.
 */
#include "platform/windows_paths.h"
#include "platform/file_search.h"
#include "platform/private_temp_folder.h"
#include "platform/registry_hive.h"
#include "platform/system_folders.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <functional>

#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

TEST(ToNativePath, DriveTableAndSeparators) {
    RegistryHive hive;
    // Of these nine values only five become table entries: C:, the "d:\" spelling, R: and the two
    // shares. E: with an empty folder, the name that is no drive and the dword F: are all dropped.
    hive.AddFileContents(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\n"
        "\"C:\"=\"/srv/c\"\n"
        "\"d:\\\\\"=\"/srv/d/\"\n"
        "\"R:\"=\"/\"\n"
        "\"\\\\\\\\files\\\\cv\"=\"/mnt/cv\"\n"
        "\"\\\\\\\\files\\\\cv\\\\archive\"=\"/mnt/archive\"\n"
        "\"E:\"=\"\"\n"
        "\"not a drive\"=\"/x\"\n"
        "\"F:\"=dword:00000001\n");
    const DriveTable drives = LoadDriveTable(hive);
    EXPECT_EQ(drives.size(), 5U);
    struct Case {
        const char* path;
        const char* expected;
    };
    // Drive letters match in either case, with or without a trailing backslash. A trailing
    // separator in the input is kept, and a mapped folder's own trailing slash is not doubled, so
    // "D:\Data\" gives "/srv/d/Data/". A bare drive root collapses to the mapped folder. Paths
    // with no drive or share only have their separators swapped, and an unmapped drive or share
    // gives an empty string.
    const Case cases[] = {
        {R"(C:\Docs\cv.doc)", "/srv/c/Docs/cv.doc"},
        {R"(c:/Docs/cv.doc)", "/srv/c/Docs/cv.doc"},
        {R"(C:\)", "/srv/c"},
        {R"(C:)", "/srv/c"},
        {R"(C:cv.doc)", "/srv/c/cv.doc"},
        {R"(D:\Data\)", "/srv/d/Data/"},
        {R"(R:\etc)", "/etc"},
        {R"(\\files\cv\a\b.doc)", "/mnt/cv/a/b.doc"},
        {R"(\\FILES\CV\a.doc)", "/mnt/cv/a.doc"},
        {R"(\\files\cv\archive\old.doc)", "/mnt/archive/old.doc"},  // the longest share wins
        {R"(\\files\cvx\a.doc)", ""},                               // not the share \\files\cv
        {R"(\\other\share\a.doc)", ""},
        {R"(E:\a)", ""},  // an empty folder maps nothing
        {R"(F:\a)", ""},  // nor does a value that is not a string
        {R"(Z:\a)", ""},
        // ".." never leaves the drive's or the share's folder, as it never leaves a root.
        {R"(C:\..\..\home\u\.ssh\id_rsa)", "/srv/c/home/u/.ssh/id_rsa"},
        {R"(C:..\x)", "/srv/c/x"},
        {R"(C:\Docs\.\old\..\..\..\cv.doc)", "/srv/c/cv.doc"},
        {R"(D:\Data\..\)", "/srv/d"},
        {R"(\\files\cv\..\secret\a.doc)", "/mnt/cv/secret/a.doc"},
        {R"(\\files\cv\archive\..\..\x)", "/mnt/cv/x"},
        {R"(\\files\cv\old\..\archive\a.doc)", "/mnt/archive/a.doc"},
        {R"(C:\Docs\...\cv.doc)", "/srv/c/Docs/.../cv.doc"},
        {R"(/tmp/x\name)", "/tmp/x/name"},
        {R"(/tmp/x/)", "/tmp/x/"},
        {R"(relative\cv.doc)", "relative/cv.doc"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // For example "C:..\x" is drive-relative: it is joined to /srv/c, and the ".." stops at
        // that folder, giving /srv/c/x.
        EXPECT_EQ(ToNativePath(QString::fromUtf8(c.path), drives), QString::fromUtf8(c.expected));
    }
}

// Docs/folder.doc is a folder named like a document and Docs/broken.doc a dangling link, both
// there to show FindFiles skipping what is not a file. Other holds a.doc and A.DOC, which differ
// only in case, to show how NativePath picks among case-insensitive matches.
class FileSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        for (const char* folder : {"Docs/Sub", "Docs/folder.doc", "Other"}) {
            ASSERT_TRUE(QDir(m_root).mkpath(QString::fromUtf8(folder)));
        }
        for (const char* file :
             {"Docs/CV.doc", "Docs/Letter.DOC", "Docs/.hidden.doc", "Docs/notes.txt",
              "Docs/Sub/deep.doc", "Other/a.doc", "Other/A.DOC"}) {
            Touch(QString::fromUtf8(file));
        }
        // The target "nowhere" is relative to Docs and never created, so the link is dangling.
        ASSERT_EQ(::symlink("nowhere", QFile::encodeName(m_root + "/Docs/broken.doc")), 0);
        // The drive table maps X: to the temporary folder.
        const QString hive = m_root + "/drives.reg";
        QFile file(hive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\n\"X:\"=\"" +
                   m_root.toUtf8() + "\"\n");
        file.close();
        // Unlike the first test, no table is passed in: NativePath and FindFiles must find X:
        // through this registry file.
        m_environment.Set("GLEANWELL_REGISTRY", hive);
    }

    void Touch(const QString& relativePath) {
        QFile file(m_root + u'/' + relativePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // Strips the root and the "/" after it, so "<root>/Docs/CV.doc" becomes "Docs/CV.doc". Every
    // path given must start with m_root.
    QStringList Names(const QStringList& paths) const {
        QStringList names;
        for (const QString& path : paths) {
            names.append(QString(path).remove(0, m_root.size() + 1));
        }
        return names;
    }

    QTemporaryDir m_dir;
    QString m_root;
    ScopedEnvironment m_environment;
};

TEST_F(FileSystem, NativePathMatchesComponentsWithoutRegardToCase) {
    struct Case {
        const char* path;  // below the root, Windows style
        const char* expected;
    };
    const Case cases[] = {
        {R"(\Docs\CV.doc)", "/Docs/CV.doc"},
        {R"(\DOCS\cv.DOC)", "/Docs/CV.doc"},
        {R"(\docs\sub\)", "/Docs/Sub/"},
        {R"(\docs\missing\cv.doc)", "/Docs/missing/cv.doc"},  // kept as written from there
        {R"(\Other\a.doc)", "/Other/a.doc"},                  // the exact name first
        {R"(\Other\A.doc)", "/Other/A.DOC"},                  // else the first in name order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case is checked twice, once below the native root and once below X:, and both must
        // give the casing found on disk.
        EXPECT_EQ(NativePath(m_root + QString::fromUtf8(c.path)),
                  m_root + QString::fromUtf8(c.expected));
        EXPECT_EQ(NativePath(QStringLiteral("X:") + QString::fromUtf8(c.path)),
                  m_root + QString::fromUtf8(c.expected));
    }
    // Y: has no entry in the table, so there is nothing to resolve against and the result is
    // empty.
    EXPECT_EQ(NativePath(QStringLiteral("Y:\\Docs\\CV.doc")), QString());
}

TEST_F(FileSystem, FindFiles) {
    struct Case {
        const char* pattern;  // below X:
        HiddenFiles hidden;
        QStringList expected;
    };
    const auto excluded = HiddenFiles::Excluded;
    const auto included = HiddenFiles::Included;
    // Results come in name order, with the hidden file first when it is included. "*" and "*.*"
    // give the same three files, because Sub, folder.doc and the broken link are never returned.
    const Case cases[] = {
        {R"(\Docs\CV.doc)", excluded, {"Docs/CV.doc"}},
        {R"(\docs\cv.DOC)", excluded, {"Docs/CV.doc"}},
        {R"(\Docs\*.doc)", excluded, {"Docs/CV.doc", "Docs/Letter.DOC"}},
        {R"(\Docs\*.doc)", included, {"Docs/.hidden.doc", "Docs/CV.doc", "Docs/Letter.DOC"}},
        {R"(\Docs\?V.*)", excluded, {"Docs/CV.doc"}},
        {R"(\Docs\*.*)", excluded, {"Docs/CV.doc", "Docs/Letter.DOC", "Docs/notes.txt"}},
        {R"(\Docs\*)", excluded, {"Docs/CV.doc", "Docs/Letter.DOC", "Docs/notes.txt"}},
        {R"(\Docs\.hidden.doc)", excluded, {}},
        {R"(\Docs\.hidden.doc)", included, {"Docs/.hidden.doc"}},
        {R"(\Docs\folder.doc)", included, {}},  // folders never match
        {R"(\Docs\Sub)", included, {}},
        {R"(\Docs\broken.doc)", included, {}},  // nor do broken links
        {R"(\Docs\)", included, {}},
        {R"(\Docs\*.pdf)", included, {}},
        {R"(\Nowhere\*.doc)", included, {}},
        {R"(\Docs\Sub\deep.doc)", excluded, {"Docs/Sub/deep.doc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Names(FindFiles(QStringLiteral("X:") + QString::fromUtf8(c.pattern), c.hidden)),
                  c.expected);
    }
    // The same through a native folder with "\" appended, as the callers build it.
    EXPECT_EQ(Names(FindFiles(m_root + "/Docs\\*.doc", excluded)),
              QStringList({"Docs/CV.doc", "Docs/Letter.DOC"}));
    // Q: is unmapped, so nothing is searched and the list is empty.
    EXPECT_TRUE(FindFiles(QStringLiteral("Q:\\Docs\\*.doc"), included).isEmpty());
}

TEST_F(FileSystem, RemoveNativeFile) {
    const QString file = m_root + "/Docs/CV.doc";
    const QString readOnly = m_root + "/Docs/notes.txt";
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly), 0444), 0);
    // A plain unlink would remove a 0444 file from a writable folder. EACCES here shows that the
    // function itself refuses a file without write permission.
    EXPECT_EQ(RemoveNativeFile(readOnly), EACCES);
    EXPECT_TRUE(QFile::exists(readOnly));
    EXPECT_EQ(RemoveNativeFile(file), 0);
    EXPECT_FALSE(QFile::exists(file));
    // A second removal reports ENOENT rather than 0, so callers can tell that nothing was removed.
    EXPECT_EQ(RemoveNativeFile(file), ENOENT);
}

TEST(SystemFolders, SystemDirectory) {
    ScopedEnvironment environment;
    environment.Set("GLEANWELL_SYSTEM_DIR", QByteArray("/opt/helpers/"));
    // The trailing slash of the variable's value is dropped.
    EXPECT_EQ(SystemDirectory(), QStringLiteral("/opt/helpers"));
    environment.Unset("GLEANWELL_SYSTEM_DIR");
    const QString ownFolder = SystemDirectory();
    EXPECT_FALSE(ownFolder.isEmpty());
    // Without the variable, the folder holding the running test binary is returned.
    EXPECT_TRUE(QFile::exists(ownFolder + "/platform_tests"));
}

// Uses lstat, so a link to a private folder is not taken for one. The object must be a directory
// owned by the current user with mode exactly 0700.
bool IsPrivateFolder(const QString& folder) {
    struct stat status {};
    return ::lstat(QFile::encodeName(folder), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 0777) == 0700;
}

TEST(SystemFolders, PrivateTempFolderIsNeverShared) {
    QTemporaryDir base;
    ScopedEnvironment environment;
    environment.Set("TMPDIR", base.path());
    // Unset so that a folder chosen earlier in this process, and recorded in this variable, is not
    // simply reused.
    environment.Unset(kChosenTempFolderVariable);
    // For example uid 1000 gives "<base>/gleanwell-1000".
    const QString expected = base.path() + "/gleanwell-" + QString::number(::getuid());

    ::umask(0);  // a permissive umask must not widen the folder
    const QString folder = PrivateTempFolder();
    ::umask(022);
    ASSERT_EQ(folder, expected);
    EXPECT_TRUE(IsPrivateFolder(folder));
    EXPECT_EQ(PrivateTempFolder(), expected);  // the same folder again
    // rmdir only succeeds on an empty folder, so this also shows the call created nothing inside
    // it.
    ASSERT_EQ(::rmdir(QFile::encodeName(folder)), 0);

    // A relative TMPDIR is ignored in favour of /tmp.
    environment.Set("TMPDIR", QByteArray("relative"));
    EXPECT_FALSE(PrivateTempFolder().startsWith("relative"));
    environment.Set("TMPDIR", base.path());
}

TEST(SystemFolders, ATakenPrivateTempFolderIsPassedOverForOneOfOurOwn) {
    QTemporaryDir base;
    QTemporaryDir runtime;
    // The runtime folder is made private, so it qualifies as a place to create the folder in.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()), 0700), 0);
    const QString fixed = base.path() + "/gleanwell-" + QString::number(::getuid());
    ASSERT_TRUE(QDir(base.path()).mkdir("elsewhere"));
    // The link target is itself a private folder of ours, so only being reached through a link can
    // make it unacceptable.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path() + "/elsewhere"), 0700), 0);
    // What another user (or a mistake) may have left under the folder's name: never used, never
    // repaired, left as it is.
    const struct {
        const char* what;
        std::function<void()> plant;
    } planted[] = {
        {"a folder open to the group",
         [&] {
             ASSERT_TRUE(QDir(base.path()).mkdir(QFileInfo(fixed).fileName()));
             ASSERT_EQ(::chmod(QFile::encodeName(fixed), 0770), 0);
         }},
        {"a link to a folder",
         [&] { ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(fixed)), 0); }},
        {"a file",
         [&] {
             QFile file(fixed);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
    };
    for (const auto& c : planted) {
        SCOPED_TRACE(c.what);
        c.plant();
        // The planted object's permissions and link status are captured here, so the test can
        // later prove they were not repaired or replaced.
        const QFileInfo before(fixed);
        for (const bool haveRuntimeFolder : {true, false}) {
            SCOPED_TRACE(haveRuntimeFolder ? "with XDG_RUNTIME_DIR" : "without XDG_RUNTIME_DIR");
            // A fresh environment each round, so TMPDIR, XDG_RUNTIME_DIR and the recorded choice
            // start over every time.
            ScopedEnvironment environment;
            environment.Set("TMPDIR", base.path());
            environment.Unset(kChosenTempFolderVariable);
            if (haveRuntimeFolder) {
                environment.Set("XDG_RUNTIME_DIR", runtime.path());
            } else {
                environment.Unset("XDG_RUNTIME_DIR");
            }
            const QString folder = PrivateTempFolder();
            ASSERT_FALSE(folder.isEmpty());
            EXPECT_NE(folder, fixed);
            EXPECT_FALSE(folder.startsWith(base.path() + "/elsewhere"));
            EXPECT_TRUE(IsPrivateFolder(folder));
            if (haveRuntimeFolder) {
                // With a runtime folder, the fallback goes there under a fixed name. Without one,
                // it goes to a name derived from the taken one plus a suffix.
                EXPECT_EQ(folder, runtime.path() + "/gleanwell");
            } else {
                EXPECT_TRUE(folder.startsWith(fixed + "-")) << folder.toStdString();
            }
            // The processes started from now on (the processor server) use the same folder.
            EXPECT_EQ(qEnvironmentVariable(kChosenTempFolderVariable), folder);
            EXPECT_EQ(PrivateTempFolder(), folder);
            // Removed so that the next round has to choose and create a folder again rather than
            // find this one.
            EXPECT_TRUE(QDir(folder).removeRecursively());
        }
        const QFileInfo after(fixed);
        EXPECT_EQ(after.permissions(), before.permissions());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        // The planted object may be a file, a link or an empty folder. unlink handles the first
        // two, and rmdir is tried only when unlink fails.
        ASSERT_EQ(::unlink(QFile::encodeName(fixed)) == 0 || ::rmdir(QFile::encodeName(fixed)) == 0,
                  true);
    }
}

}  // namespace
}  // namespace gleanwell
