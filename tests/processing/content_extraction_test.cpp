// Content and skills extraction through the real resume processor (build/bin/rendax).
#include "processing/content_extraction.h"
#include "processing/skills_text.h"
#include "shell/files.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

class ContentExtractionTest : public ::testing::Test {
  protected:
    // The skills file has one fixed name in the user's temporary folder: each test gets a
    // temporary folder of its own, so tests running side by side never see each other's file.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_environment.Set("TMPDIR", m_tmp.path());
    }

    QString Resume(const QString& name, const QByteArray& text) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    const ProcessorDatabase m_database{
        "MSAccess", "MSAccess /data/Corvane.mdb",
        "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/Corvane.mdb"};
    QTemporaryDir m_dir;
    QTemporaryDir m_tmp;
    ScopedEnvironment m_environment;
};

TEST_F(ContentExtractionTest, AResumeGivesItsTextAndSkills) {
    // Folders and files in the program's own convention: a native folder with "\" appended.
    Resume("cv.txt", "Jane Roe\nSenior developer: Python, Java, PostgreSQL and Docker.\n");
    QString xmlFile;
    QString content;
    ConvertAndExtract(m_dir.path() + "\\cv.txt", xmlFile, content, true, false, m_database);

    EXPECT_EQ(content, "Jane Roe\r\nSenior developer: Python, Java, PostgreSQL and Docker.");
    EXPECT_TRUE(xmlFile.endsWith("\\~~ExtractSkills.xml"));
    ASSERT_TRUE(FileExists(xmlFile));
    const QString skills = GetSkillsFromXML(xmlFile);
    EXPECT_TRUE(skills.contains("Python")) << skills.toStdString();
    EXPECT_TRUE(skills.contains("PostgreSQL")) << skills.toStdString();
    EXPECT_TRUE(skills.endsWith("\r\n\r\n"));
}

TEST_F(ContentExtractionTest, TheNextCandidateNeverSeesAnEarlierSkillsFile) {
    QString xmlFile;
    QString content;
    ConvertAndExtract(Resume("first.txt", "Skills: Java, Kubernetes\n"), xmlFile, content, true,
                      false, m_database);
    ASSERT_TRUE(FileExists(xmlFile));
    QFile::setPermissions(QString(xmlFile).replace('\\', '/'), QFile::ReadOwner);  // read-only

    ConvertAndExtract(Resume("second.txt", "Gardener\n"), xmlFile, content, false, false,
                      m_database);
    EXPECT_EQ(content, "Gardener");
    EXPECT_FALSE(FileExists(xmlFile));
}

TEST_F(ContentExtractionTest, AResumeThatCannotBeConvertedGivesTheFailureText) {
    QString xmlFile;
    QString content = "stale";
    ConvertAndExtract(m_dir.filePath("missing.doc"), xmlFile, content, false, false, m_database);
    EXPECT_EQ(content, QString::fromUtf16(kConversionFailedText));
}

}  // namespace
}  // namespace gleanwell
