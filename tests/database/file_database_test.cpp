// Opening file databases: keys, and files that are not databases of ours.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>

#include "database/connection.h"
#include "database/database.h"
#include "shell/prompts.h"
#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

// Each test gets a fresh temporary directory and engine. m_engine is declared after m_dir, so it
// is destroyed before the directory is removed.
class FileDatabaseTest : public ::testing::Test {
  protected:
    // Creates the file under the temporary directory with the given key and a table t holding the
    // row (1, 'a'), then returns the full path for the open calls.
    QString MakeDatabase(const QString& name, const QString& key) {
        const QString path = m_dir.filePath(name);
        auto db = m_engine.CreateDatabase(path, key);
        db->Execute(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a')");
        return path;
    }
    // Uses EXPECT_TRUE, since ASSERT macros only work in functions returning void. The QFile
    // closes when the function returns, which flushes the bytes before the path is used.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Returns 0 when the open succeeds and the DatabaseError number otherwise. The description is
    // written only on failure, so callers declare a fresh one per case.
    long OpenError(const QString& path, const QString& connect, QString* description = nullptr) {
        try {
            m_engine.OpenDatabase(path, false, false, connect);
        } catch (const DatabaseError& error) {
            if (description != nullptr) {
                *description = error.Description();
            }
            return error.Number();
        }
        return 0;
    }
    QTemporaryDir m_dir;
    DBEngine m_engine;
};

// The key holds ';', yet ';pwd=pa;ss' still opens the file. Both an empty and a wrong password
// give kNotValidPassword.
TEST_F(FileDatabaseTest, TheKeyOpensAnEncryptedFileAndNothingElseDoes) {
    const QString path = MakeDatabase("secret.MDB", "pa;ss");
    EXPECT_EQ(OpenError(path, ";pwd=pa;ss"), 0);
    EXPECT_EQ(OpenError(path, ""), dberr::kNotValidPassword);
    QString description;
    EXPECT_EQ(OpenError(path, ";pwd=wrong", &description), dberr::kNotValidPassword);
    EXPECT_EQ(description, "Not a valid password.");
    // After two failed opens Errors() holds a single entry, so the list reflects only the latest
    // failure rather than piling up.
    EXPECT_EQ(m_engine.Errors().size(), 1u);
    EXPECT_EQ(m_engine.Errors().front().number, dberr::kNotValidPassword);
    // Encrypted means encrypted: the value is not in the file in the clear.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The text of the table's creating statement must not appear as plain bytes in the file.
    EXPECT_FALSE(file.readAll().contains("CREATE TABLE"));
}

// A file made without a key accepts any password.
TEST_F(FileDatabaseTest, APlainFileOpensWithOrWithoutAPassword) {
    const QString path = MakeDatabase("plain.mdb", "");
    EXPECT_EQ(OpenError(path, ""), 0);
    EXPECT_EQ(OpenError(path, ";pwd=anything"), 0);
    auto db = m_engine.OpenDatabase(path, false, true, "");
    auto rs =
        db->OpenRecordset("SELECT * FROM t", RecordsetType::Dynaset, 0, LockType::Pessimistic);
    // Reading works on the read-only file even with a pessimistic Dynaset; only the write below
    // must fail.
    EXPECT_NE(rs->Value("v"), QVariant());
    // Opened read-only: the lock cannot be taken for writing.
    EXPECT_NE(
        [&] {
            try {
                rs->Edit();
                rs->SetValue("v", "b");
                rs->Update();
            } catch (const DatabaseError& error) {
                return error.Number();
            }
            // 0L matches the long that Number() returns, so both returns give the lambda the same
            // deduced type.
            return 0L;
        }(),
        0);
}

TEST_F(FileDatabaseTest, FilesThatAreNotOurDatabasesGiveClearErrors) {
    // These fake headers are zero-filled pages with another engine's signature text written 15
    // bytes long at offset 4. The test expects both to be reported as kUnrecognizedFormat.
    QByteArray jet(2048, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    QByteArray ace(4096, '\0');
    ace.replace(4, 15, "Standard ACE DB");
    const QString plain = MakeDatabase("plain.mdb", "");
    QFile source(plain);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray whole = source.readAll();
    QByteArray corrupt = whole;
    // Bytes from offset 100 onward are overwritten with i * 7 cut to a char, leaving the start of
    // the genuine file in place. Like the 1500-byte truncation, this must give kCannotOpen rather
    // than kUnrecognizedFormat.
    for (qsizetype i = 100; i < corrupt.size(); ++i) {
        corrupt[i] = char(i * 7);
    }
    const struct {
        const char* name;
        QByteArray bytes;
        long number;
    } cases[] = {
        {"access97.mdb", jet, dberr::kUnrecognizedFormat},
        {"access2007.mdb", ace, dberr::kUnrecognizedFormat},
        {"empty.mdb", QByteArray(), dberr::kUnrecognizedFormat},
        {"text.mdb", "Dear Sir, this is a letter.\n", dberr::kUnrecognizedFormat},
        {"truncated.mdb", whole.left(1500), dberr::kCannotOpen},
        {"corrupt.mdb", corrupt, dberr::kCannotOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(c.name, c.bytes);
        QString description;
        EXPECT_EQ(OpenError(path, "", &description), c.number);
        // Only the unrecognised-format message is checked word for word, and it quotes the full
        // path.
        if (c.number == dberr::kUnrecognizedFormat) {
            EXPECT_EQ(description, "Unrecognized database format '" + path + "'.");
        }
    }
    QString description;
    const QString missing = m_dir.filePath("missing.mdb");
    // A missing file gives kCannotFindFile, and its message contains the path.
    EXPECT_EQ(OpenError(missing, "", &description), dberr::kCannotFindFile);
    EXPECT_TRUE(description.contains(missing));
}

TEST_F(FileDatabaseTest, DateConditionsCompareStoredDateTimesWhateverTheirForm) {
    // Files written by other programs hold date-times in any of the forms the reader accepts.
    auto db = m_engine.CreateDatabase(m_dir.filePath("dates.mdb"), "");
    db->Execute("CREATE TABLE c (id INTEGER PRIMARY KEY, CreateDate DATETIME)");
    // The rows hold near-midnight instants as text: date-only, 'T'-separated, blank-separated,
    // minute-only and millisecond forms.
    const struct {
        int id;
        const char* stored;
    } rows[] = {
        {1, "2024-01-05"},          {2, "2024-01-05T08:00:00"},
        {3, "2024-01-05 08:00:00"}, {4, "2024-01-04T23:59:59"},
        {5, "2024-01-06"},          {6, "2024-01-04 23:59:59.500"},
        {7, "2024-01-05 00:00"},    {8, "2024-01-05T00:00:00.000"},
    };
    for (const auto& row : rows) {
        db->Execute("INSERT INTO c VALUES (?, ?)", {row.id, QString::fromLatin1(row.stored)});
    }
    // #1/5/2024# means midnight, so = matches only ids 1, 7 and 8. Id 2 at 08:00 counts as later,
    // and id 6, at 23:59:59.500 on the 4th, counts as earlier.
    const struct {
        const char* where;
        std::set<int> ids;
    } cases[] = {
        {"CreateDate >= #1/5/2024#", {1, 2, 3, 5, 7, 8}},
        {"CreateDate <= #1/5/2024#", {1, 4, 6, 7, 8}},
        {"c.CreateDate >=#1/5/2024 8:00#", {2, 3, 5}},
        {"[CreateDate] < #1/5/2024#", {4, 6}},
        {"CreateDate = #1/5/2024#", {1, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Both recordset types must return the same ids for each condition.
        for (const RecordsetType type : {RecordsetType::Snapshot, RecordsetType::Dynaset}) {
            std::set<int> ids;
            // An empty result ends the loop at once through EndOfSet(). Collecting ids into a set
            // makes row order irrelevant.
            for (auto rs =
                     db->OpenRecordset(QStringLiteral("SELECT * FROM c WHERE ") + c.where, type);
                 !rs->EndOfSet(); rs->MoveNext()) {
                ids.insert(rs->Value("id").toInt());
            }
            EXPECT_EQ(ids, c.ids);
        }
    }
}

TEST_F(FileDatabaseTest, CreatingOverAnExistingFileIsRefused) {
    const QString path = MakeDatabase("x.mdb", "");
    // Creating on a path that already holds a database throws instead of replacing the file.
    EXPECT_THROW(m_engine.CreateDatabase(path, ""), DatabaseError);
}

// The host's settings name the database as a Windows program sees it.
TEST_F(FileDatabaseTest, WindowsNamesReachTheFileThroughTheDriveTable) {
    // The drive table is registry-export text, where string values double each backslash and the
    // C++ literal doubles them again. The share key is therefore read as \\files\cv. It maps "C:"
    // to the temporary directory and the share to its Corvane subfolder.
    const QString hive = m_dir.filePath("drives.reg");
    QFile file(hive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\n\"C:\"=\"" +
               m_dir.path().toUtf8() + "\"\n\"\\\\\\\\files\\\\cv\"=\"" + m_dir.path().toUtf8() +
               "/Corvane\"\n");
    file.close();
    ScopedEnvironment environment;
    environment.Set("GLEANWELL_REGISTRY", hive);
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("Corvane/Data"));
    // A foreign-format file at a mapped name, used for the kUnrecognizedFormat row.
    WriteFile("Corvane/Data/Access.mdb", QByteArray(2048, '\0').replace(4, 15, "Standard Jet DB"));

    const QString created = QStringLiteral("C:\\Corvane\\Data\\Corvane.mdb");
    // CreateDatabase maps the Windows name as well, which the check on the real path confirms.
    m_engine.CreateDatabase(created, "key")->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY)");
    ASSERT_TRUE(QFile::exists(m_dir.filePath("Corvane/Data/Corvane.mdb")));

    struct Case {
        const char* name;
        long number;  // 0: opens
    };
    // Drive and share names both resolve, and an unmapped drive letter gives kCannotFindFile.
    // Every failure message quotes the name as given, in single quotes.
    const Case cases[] = {
        {R"(C:\Corvane\Data\Corvane.mdb)", 0},
        {R"(c:\CORVANE\data\corvane.MDB)", 0},  // matched without regard to case
        {R"(\\files\cv\Data\Corvane.mdb)", 0},
        {R"(C:\Corvane\Data\Missing.mdb)", dberr::kCannotFindFile},
        {R"(Q:\Corvane\Data\Corvane.mdb)", dberr::kCannotFindFile},  // no such drive
        {R"(C:\Corvane\Data\Access.mdb)", dberr::kUnrecognizedFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        QString description;
        EXPECT_EQ(OpenError(name, ";pwd=key", &description), c.number);
        if (c.number != 0) {
            EXPECT_TRUE(description.contains("'" + name + "'")) << description.toStdString();
        }
    }
    EXPECT_EQ(OpenError(created, ";pwd=wrong"), dberr::kNotValidPassword);
    // A case variant of the created name reaches the same file, so creating it throws. A name on
    // an unmapped drive throws too.
    EXPECT_THROW(m_engine.CreateDatabase(R"(c:\corvane\DATA\CORVANE.mdb)", ""), DatabaseError);
    EXPECT_THROW(m_engine.CreateDatabase(R"(Q:\New.mdb)", ""), DatabaseError);

    // The other open routines reach the same file.
    DBSession session;
    ScriptedPrompts prompts;
    QString name = created;
    QString connect = QStringLiteral(";pwd=key");
    QString password;
    // OpenDB succeeds with the Windows name and leaves it unchanged, and OpenADOConnection with
    // the key opens the same file.
    EXPECT_TRUE(OpenDB(session, prompts, name, false, false, connect, 0, password));
    EXPECT_EQ(name, created);
    EXPECT_TRUE(OpenADOConnection(session, created, false, false, connect, 0, "key")->IsOpen());
}

}  // namespace
}  // namespace gleanwell
