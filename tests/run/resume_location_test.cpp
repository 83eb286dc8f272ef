// Locating resume files over a small resume tree: Windows and native folders, the default
// folders, ".\" folders, extensions tried in order, letter case, and hostile records.
#include "run/resume_location.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QThread>

#include "database/backend_fixture.h"
#include "shell/error.h"
#include "support/host_installation.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

using dbtest::Backend;

// Each test gets a fresh installation whose C: drive is the host root, since found paths are
// compared with m_host.Native of the path below C:. It holds resume files of several types and
// letter cases, a folder named like a file, and a native folder outside any drive. It also opens a
// plain-file database in which every case inserts its own Consultants row.
class ResumeLocationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Jones.rtf and Jones.doc.rtf both exist, so the case for "Jones.doc" shows that neither
        // is taken for it. Smith.DOC, MiXeD/Case.Doc and Local.txt exist only in one letter case,
        // and lookups in other cases must return that on-disk spelling.
        for (const char* file : {"Resumes/Smith.DOC", "Resumes/Jones.rtf", "Resumes/Jones.doc.rtf",
                                 "Resumes/Brown.htm", "Resumes/Green.pdf", "Resumes/White.docx",
                                 "Resumes/Archive/Old.doc", "Resumes/Candidates/Cand.doc",
                                 "Resumes/Employees/Emp.doc", "Resumes/MiXeD/Case.Doc",
                                 "Tools/Resumes/Local.txt", "Tools/Bare.txt", "Resumes/cv.pdf"}) {
            m_host.WriteFile(file, "text");
        }
        QDir().mkpath(m_host.Native("Resumes/Folder.doc"));  // a folder never counts
        // The trailing slash lets a file name be appended directly, both here and in the expected
        // path "N.txt".
        m_nativeFolder = m_host.Root() + "/native/";
        QDir().mkpath(m_nativeFolder);
        QFile native(m_nativeFolder + "N.txt");
        // Opening for writing creates the empty N.txt, and the QFile closes it when it goes out of
        // scope; the test only needs the file to exist.
        ASSERT_TRUE(native.open(QIODevice::WriteOnly));

        // An empty Unavailable() means the plain-file back end can run; the assertion stops SetUp
        // before Prepare and Open are reached on a back end that cannot.
        ASSERT_TRUE(m_harness.Unavailable().isEmpty());
        m_harness.Prepare();
        m_db = m_harness.Open();
    }

    // A record with these values, and a record set positioned on it.
    std::unique_ptr<Recordset> Record(const QVariant& dir, const QVariant& file,
                                      const QVariant& employee = false,
                                      const QVariant& archived = false) {
        // Ids rise on every call, so each SELECT finds exactly the row just inserted, even though
        // all cases of a test share one table.
        const int id = ++m_lastId;
        m_db->Execute(
            "INSERT INTO Consultants (ConsIntID, ResumeDir, ResumeFile, Employee, "
            "Archived) VALUES (?, ?, ?, ?, ?)",
            {id, dir, file, employee, archived});
        // The record set is positioned on that single row; GetResumeFileName reads the folder,
        // name and flags from it.
        return m_db->OpenRecordset(
            QStringLiteral("SELECT * FROM Consultants WHERE ConsIntID = %1").arg(id));
    }

    testing::HostInstallation m_host;
    // Pinned to the plain-file back end, unlike the run fixture, which is parameterised over back
    // ends.
    dbtest::BackendHarness m_harness{Backend::PlainFile};
    std::unique_ptr<Database> m_db;
    QString m_nativeFolder;
    int m_lastId = 0;
};

// Table-driven. A trimmed or blank folder, where blank means spaces, empty or null, falls back to
// a default folder chosen first by Archived and then by Employee. A name without an extension is
// tried with extensions in order. When nothing is found, the stored folder and name come back
// unchanged: "Nobody" with a blank folder gives just "Nobody".
TEST_F(ResumeLocationTest, Cases) {
    const QVariant null;
    struct Case {
        const char* name;
        QVariant dir;
        QVariant file;
        QVariant employee;
        QVariant archived;
        bool found;
        QString path;  // found: below C: (native); not found: the value handed back
        // In these cases this is true exactly when a file was found under the name's own
        // extension, and false when an extension had to be added or nothing was found. For
        // example, "Jones" finds Jones.rtf with false, and "Green.pdf" finds itself with true.
        bool sameTypeFound;
    };
    // The last group feeds hostile values (a wildcard, a question mark, a tab, an embedded NUL,
    // "..", a 10000-character name). Each must either report not found and hand the input back
    // verbatim, or, for "..", resolve the folder it names.
    const Case cases[] = {
        {"listed type, present", "C:\\Resumes\\", "Smith.DOC", false, false, true,
         "Resumes/Smith.DOC", true},
        {"listed type in another case", "C:\\Resumes\\", "smith.doc", false, false, true,
         "Resumes/Smith.DOC", true},
        {"listed type, absent", "C:\\Resumes\\", "Nobody.doc", false, false, false,
         "C:\\Resumes\\Nobody.doc", false},
        {"no extension: the list in order", " C:\\Resumes\\ ", "Jones", false, false, true,
         "Resumes/Jones.rtf", false},
        {"listed .htm", "C:\\Resumes\\", "Brown.htm", false, false, true, "Resumes/Brown.htm",
         true},
        {"unlisted type found as stored", "C:\\Resumes\\", "Green.pdf", false, false, true,
         "Resumes/Green.pdf", true},
        {"the processor's own types come after the listed ones", "C:\\Resumes\\", "White", false,
         false, true, "Resumes/White.docx", false},
        {"a name's extension is appended to, never replaced", "C:\\Resumes\\", "Jones.doc", false,
         false, false, "C:\\Resumes\\Jones.doc", false},
        {"folder and name in any case", "c:\\RESUMES\\mixed\\", "case.doc", false, false, true,
         "Resumes/MiXeD/Case.Doc", true},
        {"a folder named like the file is no file", "C:\\Resumes\\", "Folder.doc", false, false,
         false, "C:\\Resumes\\Folder.doc", false},
        {"archived, whatever the employee flag", "   ", "Old.doc", true, true, true,
         "Resumes/Archive/Old.doc", true},
        {"neither archived nor employee", null, "Cand.doc", false, false, true,
         "Resumes/Candidates/Cand.doc", true},
        {"employee", "", "Emp", true, false, true, "Resumes/Employees/Emp.doc", false},
        {"not found in the default folder gives the record's own folder", "", "Nobody", false,
         false, false, "Nobody", false},
        {"a .\\ folder lies in the program's folder", ".\\Resumes\\", "Local.txt", false, false,
         true, "Tools/Resumes/Local.txt", true},
        {"a ./ folder too", "./Resumes/", "local.TXT", false, false, true,
         "Tools/Resumes/Local.txt", true},
        {"an empty name probes the folder and dot-names", "C:\\Resumes\\", "", false, false, false,
         "C:\\Resumes\\", false},
        {"a wildcard never matches another candidate's file", "C:\\Resumes\\", "*.doc", false,
         false, false, "C:\\Resumes\\*.doc", false},
        {"a question mark neither", "C:\\Resumes\\", "Smit?", false, false, false,
         "C:\\Resumes\\Smit?", false},
        {"control characters in the folder", "C:\\Res\tumes\\", "Smith.DOC", false, false, false,
         "C:\\Res\tumes\\Smith.DOC", false},
        {"a NUL inside the name", "C:\\Resumes\\", QString::fromUtf16(u"Smith\0.DOC", 10), false,
         false, false, QString::fromUtf16(u"C:\\Resumes\\Smith\0.DOC", 21), false},
        {"parent folders name what they name", "C:\\Resumes\\Archive\\..\\..\\Resumes\\",
         "Smith.DOC", false, false, true, "Resumes/Smith.DOC", true},
        {"a huge name", "C:\\Resumes\\", QString(10000, QChar(u'x')), false, false, false,
         "C:\\Resumes\\" + QString(10000, QChar(u'x')), false},
    };
    // The program folder "Tools" is what the ".\" and "./" folders resolve against, giving
    // Tools/Resumes/Local.txt.
    ResumeLocator locator(m_host.HostIniFile(), m_host.Native("Tools"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new row per case; the default flag arguments leave Employee and Archived false, so
        // those columns are Booleans and not null.
        auto record = Record(c.dir, c.file, c.employee, c.archived);
        QString path;
        bool sameType = false;
        EXPECT_EQ(locator.GetResumeFileName(*record, {}, path, sameType), c.found);
        // Only a found path becomes native. A not-found path stays in the record's Windows
        // spelling, so it is compared as literal text.
        EXPECT_EQ(path, c.found ? m_host.Native(c.path) : c.path);
        EXPECT_EQ(sameType, c.sameTypeFound);
    }

    // A native folder, and an unlisted name relative to the program's folder.
    QString path;
    bool sameType = false;
    // A native absolute folder is used as it is, and the extensionless "N" resolves to N.txt.
    EXPECT_TRUE(locator.GetResumeFileName(*Record(m_nativeFolder, "N"), {}, path, sameType));
    EXPECT_EQ(path, m_nativeFolder + "N.txt");
    // The ini file named here does not exist, and the expected Tools/Bare.txt shows that the blank
    // folder then resolves to the program folder.
    ResumeLocator bare(QStringLiteral("C:\\Missing\\Other.ini"), m_host.Native("Tools"));
    EXPECT_TRUE(bare.GetResumeFileName(*Record("", "Bare"), {}, path, sameType));
    EXPECT_EQ(path, m_host.Native("Tools/Bare.txt"));
}

// A resume type passed in (".pdf") is tried before any list. Finding cv.pdf counts as the same
// type, and when nothing is found the handed-back name has that type appended ("none.pdf").
TEST_F(ResumeLocationTest, ResumeTypeIsTriedFirst) {
    ResumeLocator locator(m_host.HostIniFile(), m_host.Native("Tools"));
    QString path;
    bool sameType = false;
    EXPECT_TRUE(locator.GetResumeFileName(*Record("C:\\Resumes\\", "cv"), ".pdf", path, sameType));
    EXPECT_EQ(path, m_host.Native("Resumes/cv.pdf"));
    EXPECT_TRUE(sameType);
    EXPECT_FALSE(
        locator.GetResumeFileName(*Record("C:\\Resumes\\", "none"), ".pdf", path, sameType));
    EXPECT_EQ(path, "C:\\Resumes\\none.pdf");
}

// A blank folder needs both flags as Booleans, even when the other one decides the folder.
TEST_F(ResumeLocationTest, AFlagThatIsNoBooleanIsAnError) {
    ResumeLocator locator(m_host.HostIniFile(), m_host.Native("Tools"));
    QString path;
    bool sameType = false;
    const QVariant null;
    struct Case {
        QVariant employee;
        QVariant archived;
        long number;
    };
    // Either flag left null raises kInvalidUseOfNull, including the first case, where Archived is
    // true and would pick the archive folder on its own.
    const Case cases[] = {{null, true, kInvalidUseOfNull}, {false, null, kInvalidUseOfNull}};
    for (const Case& c : cases) {
        // The call must throw. Reaching ADD_FAILURE means it returned normally, and an exception
        // of another type escapes and fails the test.
        try {
            locator.GetResumeFileName(*Record("", "Old.doc", c.employee, c.archived), {}, path,
                                      sameType);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.Number(), c.number);
        }
    }
    // With a folder the flags are not read.
    EXPECT_TRUE(locator.GetResumeFileName(*Record("C:\\Resumes\\", "Smith.DOC", null, null), {},
                                          path, sameType));
    // RecordValueToBool accepts the text "True" and the number 0, and throws Error for text that
    // is no Boolean.
    EXPECT_EQ(RecordValueToBool(QStringLiteral("True"), "x"), true);
    EXPECT_EQ(RecordValueToBool(0, "x"), false);
    EXPECT_THROW(RecordValueToBool(QStringLiteral("maybe"), "x"), Error);
}

// The run keeps folder listings: a file that appears or goes during the run is seen.
TEST_F(ResumeLocationTest, FilesThatComeAndGoDuringARunAreSeen) {
    ResumeLocator locator(m_host.HostIniFile(), m_host.Native("Tools"));
    // The first lookup happens before Late.doc exists, so any listing taken then lacks it.
    EXPECT_TRUE(locator.FindFile("C:\\Resumes\\Late.doc").isEmpty());
    m_host.WriteFile("Resumes/Late.doc", "late");
    // The file is found although the lookup uses a different letter case, and the native path
    // keeps the spelling on disk.
    EXPECT_EQ(locator.FindFile("C:\\Resumes\\late.DOC"), m_host.Native("Resumes/Late.doc"));
    QFile::remove(m_host.Native("Resumes/Late.doc"));
    EXPECT_TRUE(locator.FindFile("C:\\Resumes\\Late.doc").isEmpty());
    // A folder that appears later is found too.
    EXPECT_TRUE(locator.FindFile("C:\\Later\\x.doc").isEmpty());
    // The folder Later did not exist at the first lookup, so the earlier miss must not be
    // remembered for the whole folder.
    m_host.WriteFile("Later/x.doc", "x");
    EXPECT_FALSE(locator.FindFile("C:\\Later\\x.doc").isEmpty());
}

}  // namespace
}  // namespace gleanwell
