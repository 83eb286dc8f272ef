/*
 * Exercises the settings store against a real file under a per-test configuration folder. The
 * fixture points XDG_CONFIG_HOME at a fresh temporary directory, and the tests rely on
 * SettingsFilePath resolving below it. The checks cover defaults for absent keys and
 * round-tripping of values with awkward characters. They also check the file's 0600 mode, refusal
 * to read or write through a symbolic link at the file or its folder, and refusal to read from a
 * folder others may write to.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/qt_printers.h"

#include <sys/stat.h>
#include <unistd.h>

namespace gleanwell {
namespace {

class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        // Done before each test body runs, so no test reads or writes the user's real settings.
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    }
    QTemporaryDir m_home;
};

TEST_F(SettingsStoreTest, MissingValuesGiveTheDefault) {
    EXPECT_EQ(GetSetting("Corvane", "General", "SSUN", "fallback"), "fallback");
    ASSERT_TRUE(SaveSetting("Corvane", "General", "Other", "x"));
    // Checked again once the file exists, so a key missing from an existing file also yields the
    // default.
    EXPECT_EQ(GetSetting("Corvane", "General", "SSUN", "fallback"), "fallback");
}

TEST_F(SettingsStoreTest, ValuesRoundTripAndTheFileIsPrivate) {
    // Separators, quotes, a backslash, a non-ASCII letter and a C1 control character, none of
    // which an unescaped key=value line could hold as they are.
    const QString awkward = QStringLiteral("p;w=d \"q\" \\ é\u0081");
    ASSERT_TRUE(SaveSetting("Corvane", "General", "SSPW", awkward));
    ASSERT_TRUE(SaveSetting("Corvane", "General", "SSUN", "sa"));
    EXPECT_EQ(GetSetting("Corvane", "General", "SSPW"), awkward);
    EXPECT_EQ(GetSetting("Corvane", "General", "SSUN"), "sa");

    struct stat info {};
    ASSERT_EQ(::stat(SettingsFilePath("Corvane").toUtf8().constData(), &info), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SettingsStoreTest, ALinkInPlaceOfTheFileOrItsFolderIsNeitherReadNorWritten) {
    const QString path = SettingsFilePath("Corvane");
    const QString folder = QFileInfo(path).absolutePath();
    // What a link would lead to: a settings file someone else prepared.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("Corvane.ini");
    const QByteArray planted = "[General]\nSSUN=planted\n";
    const struct {
        const char* what;
        QString link;
        QString pointsTo;
    } cases[] = {
        {"the file", path, target},
        {"the folder", folder, elsewhere.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Rewritten each round, so both cases start from the same planted contents.
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(planted);
        }
        QDir(folder).removeRecursively();
        if (c.link == path) {
            ASSERT_TRUE(QDir().mkpath(folder));
            // The folder is made private, so the link in place of the file is the only thing the
            // store can object to.
            ASSERT_EQ(::chmod(QFile::encodeName(folder), 0700), 0);
        }
        ASSERT_EQ(::symlink(QFile::encodeName(c.pointsTo), QFile::encodeName(c.link)), 0);

        EXPECT_EQ(GetSetting("Corvane", "General", "SSUN", "fallback"), "fallback");
        EXPECT_FALSE(SaveSetting("Corvane", "General", "SSPW", "secret"));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), planted);
        // Hidden files count too, so any stray file the store left beside the target would show.
        EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"Corvane.ini"});
        ASSERT_EQ(::unlink(QFile::encodeName(c.link)), 0);
    }
}

TEST_F(SettingsStoreTest, AFolderOthersMayWriteToIsNotReadFrom) {
    ASSERT_TRUE(SaveSetting("Corvane", "General", "SSUN", "sa"));
    const QString folder = QFileInfo(SettingsFilePath("Corvane")).absolutePath();
    ASSERT_EQ(::chmod(QFile::encodeName(folder), 0777), 0);
    EXPECT_EQ(GetSetting("Corvane", "General", "SSUN", "fallback"), "fallback");
    // Saving makes it private again.
    ASSERT_TRUE(SaveSetting("Corvane", "General", "SSPW", "x"));
    EXPECT_EQ(GetSetting("Corvane", "General", "SSUN"), "sa");
}

}  // namespace
}  // namespace gleanwell
