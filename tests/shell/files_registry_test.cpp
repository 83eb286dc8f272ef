/*
 * Tests the file and registry helpers against a text hive named by GLEANWELL_REGISTRY. In the file
 * tests the hive's drive table maps C: to a temporary folder, so FileExists and DeleteFile resolve
 * Windows paths there, ignoring case and honouring wildcards. In the registry tests a hive holds
 * values of several types for OpenRegKey, QueryRegString and CloseRegKey.
 */
#include "shell/files.h"
#include "shell/registry.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <cerrno>

#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

class ShellFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder named like a document; neither FileExists nor DeleteFile may treat it as a
        // file.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath("Docs/Folder.doc"));
        for (const char* name : {"Docs/cv.doc", "Docs/.hidden.doc", "Docs/notes.txt"}) {
            QFile file(m_dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QFile hive(m_dir.filePath("drives.reg"));
        ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
        // The drive table maps "C:" to the temporary folder's native path, written unescaped into
        // the quoted value.
        hive.write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\n\"C:\"=\"" +
                   m_dir.path().toUtf8() + "\"\n");
        hive.close();
        m_environment.Set("GLEANWELL_REGISTRY", hive.fileName());
    }

    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

TEST_F(ShellFiles, FileExists) {
    struct Case {
        QString path;
        bool exists;
    };
    // Only regular files count. The folder, the folder path with or without its separator, a
    // wildcard with no match, an unmapped drive and blank text are all false. A native prefix
    // followed by a Windows separator resolves too.
    const Case cases[] = {
        {"C:\\Docs\\cv.doc", true},
        {"c:\\DOCS\\CV.DOC", true},
        {"C:\\Docs\\*.doc", true},
        {"C:\\Docs\\.hidden.doc", true},  // found by the second search
        {"C:\\Docs\\Folder.doc", false},
        {"C:\\Docs\\", false},
        {"C:\\Docs", false},
        {"C:\\Docs\\*.pdf", false},
        {"D:\\Docs\\cv.doc", false},  // no such drive
        {m_dir.path() + "/Docs\\cv.doc", true},
        {"", false},
        {"   ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(FileExists(c.path), c.exists);
    }
}

TEST_F(ShellFiles, DeleteFile) {
    // The sentinel 99 shows that blank names, missing files and hidden files leave the error
    // untouched, and that the hidden file is not deleted.
    long error = 99;
    DeleteFile(QStringLiteral("  "), error);
    EXPECT_EQ(error, 99);
    DeleteFile(QStringLiteral("C:\\Docs\\none.doc"), error);
    EXPECT_EQ(error, 99);
    DeleteFile(QStringLiteral("C:\\Docs\\.hidden.doc"), error);  // hidden: not found, kept
    EXPECT_EQ(error, 99);
    EXPECT_TRUE(QFile::exists(m_dir.filePath("Docs/.hidden.doc")));

    // With the file read-only, DeleteFile reports EACCES and the file stays.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath("Docs/notes.txt")), 0444), 0);
    DeleteFile(QStringLiteral("C:\\Docs\\NOTES.txt"), error);
    EXPECT_EQ(error, EACCES);
    EXPECT_TRUE(QFile::exists(m_dir.filePath("Docs/notes.txt")));

    // A wildcard deletes the visible matching file and sets the error to 0; the hidden file and
    // the folder named Folder.doc survive.
    DeleteFile(QStringLiteral("C:\\Docs\\*.doc"), error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(QFile::exists(m_dir.filePath("Docs/cv.doc")));
    EXPECT_TRUE(QFile::exists(m_dir.filePath("Docs/.hidden.doc")));
    EXPECT_TRUE(QDir(m_dir.filePath("Docs/Folder.doc")).exists());
}

class ShellRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        QFile hive(m_dir.filePath("hive.reg"));
        ASSERT_TRUE(hive.open(QIODevice::WriteOnly));
        // The values cover a plain string, an empty string, an expandable string, a dword,
        // plain-string data with and without a terminating NUL, and a subkey with a default value.
        hive.write(
            "Windows Registry Editor Version 5.00\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"
            "\"Text\"=\"C:\\\\Corvane\\\\Corvane.exe\"\r\n"
            "\"Empty\"=\"\"\r\n"
            "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
            "\"Number\"=dword:00000001\r\n"
            "\"Nul\"=hex(1):41,00,00,00,42,00,00,00\r\n"
            "\"Bare\"=hex(1):41,00,42,00\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\WithDefault]\r\n"
            "@=\"default\"\r\n");
        hive.close();
        m_environment.Set("GLEANWELL_REGISTRY", hive.fileName());
    }

    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

// Key paths and value names match in any case. Only plain strings are returned: expandable, dword,
// missing and unset-default values give false and leave the output alone.
TEST_F(ShellRegistry, QueryRegString) {
    RegistryHandle key = 0;
    ASSERT_TRUE(OpenRegKey(kHkeyLocalMachine, QStringLiteral("software\\TEST"), key));
    struct Case {
        const char* name;
        std::optional<QString> expected;  // nothing: false, output untouched
    };
    const Case cases[] = {
        {"Text", QStringLiteral("C:\\Corvane\\Corvane.exe")},
        {"text", QStringLiteral("C:\\Corvane\\Corvane.exe")},
        {"Empty", QString()},
        {"Nul", QStringLiteral("A")},    // the part before the embedded NUL
        {"Bare", QStringLiteral("AB")},  // no terminating NUL at all
        {"Expand", std::nullopt},
        {"Number", std::nullopt},
        {"Missing", std::nullopt},
        {"", std::nullopt},  // the default value is unset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString value = QStringLiteral("untouched");
        EXPECT_EQ(QueryRegString(key, QString::fromUtf8(c.name), value), c.expected.has_value());
        EXPECT_EQ(value, c.expected.value_or(QStringLiteral("untouched")));
    }
    EXPECT_TRUE(CloseRegKey(key));
    // Closing the same handle a second time fails, and a query on a closed handle fails as well.
    EXPECT_FALSE(CloseRegKey(key));
    QString value;
    EXPECT_FALSE(QueryRegString(key, QStringLiteral("Text"), value));

    ASSERT_TRUE(OpenRegKey(kHkeyLocalMachine, QStringLiteral("SOFTWARE\\Test\\WithDefault"), key));
    // An empty value name reads the key's default value, "@" in the hive.
    EXPECT_TRUE(QueryRegString(key, QString(), value));
    EXPECT_EQ(value, QStringLiteral("default"));
    EXPECT_TRUE(CloseRegKey(key));

    RegistryHandle missing = 0;
    EXPECT_FALSE(OpenRegKey(kHkeyLocalMachine, QStringLiteral("SOFTWARE\\Nothing"), missing));
    // A missing key, a root the hive has no keys under, and an unknown root value all fail to
    // open.
    EXPECT_FALSE(OpenRegKey(kHkeyCurrentUser, QStringLiteral("SOFTWARE\\Test"), missing));
    EXPECT_FALSE(OpenRegKey(0x12345678, QStringLiteral("SOFTWARE"), missing));
}

TEST(RegistryTexts, KeysAndStripAtNul) {
    EXPECT_EQ(GetCurrentVersionKey(),
              QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
    EXPECT_EQ(
        GetShellFoldersKey(),
        QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
    // These are the standard Windows predefined key handles.
    EXPECT_EQ(kHkeyClassesRoot, 0x80000000U);
    EXPECT_EQ(kHkeyCurrentUser, 0x80000001U);
    EXPECT_EQ(kHkeyLocalMachine, 0x80000002U);
    EXPECT_EQ(kHkeyUsers, 0x80000003U);
    EXPECT_EQ(StripAtNul(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(StripAtNul(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")),
              QStringLiteral("ab"));
    // StripAtNul cuts at the first NUL, so a NUL-only string becomes empty.
    EXPECT_EQ(StripAtNul(QString(QChar(0))), QString());
    EXPECT_EQ(StripAtNul(QString()), QString());
}

}  // namespace
}  // namespace gleanwell
