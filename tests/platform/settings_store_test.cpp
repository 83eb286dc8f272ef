#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "support/qt_printers.h"

#include <sys/stat.h>

namespace gleanwell {
namespace {

class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    }
    QTemporaryDir m_home;
};

TEST_F(SettingsStoreTest, MissingValuesGiveTheDefault) {
    EXPECT_EQ(GetSetting("Corvane", "General", "SSUN", "fallback"), "fallback");
    ASSERT_TRUE(SaveSetting("Corvane", "General", "Other", "x"));
    EXPECT_EQ(GetSetting("Corvane", "General", "SSUN", "fallback"), "fallback");
}

TEST_F(SettingsStoreTest, ValuesRoundTripAndTheFileIsPrivate) {
    const QString awkward = QStringLiteral("p;w=d \"q\" \\ é\u0081");
    ASSERT_TRUE(SaveSetting("Corvane", "General", "SSPW", awkward));
    ASSERT_TRUE(SaveSetting("Corvane", "General", "SSUN", "sa"));
    EXPECT_EQ(GetSetting("Corvane", "General", "SSPW"), awkward);
    EXPECT_EQ(GetSetting("Corvane", "General", "SSUN"), "sa");

    struct stat info {};
    ASSERT_EQ(::stat(SettingsFilePath("Corvane").toUtf8().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace gleanwell
