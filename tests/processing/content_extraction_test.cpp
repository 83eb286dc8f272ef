// Content and skills extraction through the real resume processor (build/bin/rendax).
#include "processing/content_extraction.h"
#include "processing/process_resume.h"
#include "processing/skills_text.h"
#include "shell/files.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

// Runs `work` as a window's click handler runs: inside an event that a running loop delivers.
// Objects deleted "later" from there wait until the handler has returned.
void InsideAnEventHandler(const std::function<void()>& work) {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        work();
        loop.quit();
    });
    loop.exec();
}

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
    QString reason = "stale";
    ConvertAndExtract(m_dir.path() + "\\cv.txt", xmlFile, content, true, false, m_database,
                      &reason);

    EXPECT_EQ(content, "Jane Roe\r\nSenior developer: Python, Java, PostgreSQL and Docker.");
    EXPECT_EQ(reason, "");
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
    // Each is the document's own fault, so no retry could help: the candidate fails at once
    // (retries would cost two 3-second pauses and two server restarts), with the reason.
    const struct {
        const char* name;
        QString path;
        const char* reason;
    } cases[] = {
        {"missing", m_dir.filePath("missing.doc"), "does not exist"},
        {"empty", Resume("empty.doc", ""), "empty"},
        {"unsupported format", Resume("cv.wpd", "\xFFWPC\x10\x01\x0A"), "not supported"},
        {"damaged", Resume("cv.pdf", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"), "damaged"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QString xmlFile;
        QString content = "stale";
        QString reason;
        QElapsedTimer clock;
        clock.start();
        ConvertAndExtract(row.path, xmlFile, content, true, false, m_database, &reason);
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_EQ(content, QString::fromUtf16(kConversionFailedText));
        EXPECT_TRUE(reason.contains(row.reason)) << reason.toStdString();
    }
}

TEST_F(ContentExtractionTest, ARunInsideOneClickHandlerNeverRunsOutOfProcessorInstances) {
    const QString resume = Resume("cv.txt", "Gardener\n");
    constexpr int kCandidates = 150;  // well past the 64 instances one server holds at a time
    int converted = 0;
    QString failure;
    InsideAnEventHandler([&] {
        for (int i = 1; i <= kCandidates; ++i) {
            QString xmlFile;
            QString content;
            QString reason;
            try {
                ConvertAndExtract(resume, xmlFile, content, i % 10 == 0, false, m_database,
                                  &reason);
            } catch (const Error& error) {
                reason = error.Description();
            }
            if (content != "Gardener") {
                failure = QStringLiteral("candidate %1: %2").arg(i).arg(reason);
                return;
            }
            ++converted;
        }
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(converted, kCandidates);
}

TEST_F(ContentExtractionTest, EveryCandidateTakesMillisecondsOfTheOneRunningServer) {
    // A server of this test's own, so that its trace lands in this test's temporary folder.
    AbandonProcessorServer();
    const QString resume = Resume("cv.txt", "Gardener\n");
    std::vector<qint64> microseconds;
    for (int i = 0; i < 9; ++i) {
        QString xmlFile;
        QString content;
        QElapsedTimer clock;
        clock.start();
        ConvertAndExtract(resume, xmlFile, content, false, true, m_database);
        microseconds.push_back(clock.nsecsElapsed() / 1000);
        ASSERT_EQ(content, "Gardener");
    }
    // The first call starts the server; the others must only talk to it. A server start or a
    // fixed pause per call would cost far more than this, even under the sanitizers.
    std::sort(microseconds.begin() + 1, microseconds.end());
    EXPECT_LT(microseconds[1 + (microseconds.size() - 1) / 2], 200'000);

    // Debug mode traces every step with the server's process id: one server did all the work.
    QFile trace(m_tmp.filePath(QStringLiteral("gleanwell-%1/rendax-trace.log").arg(getuid())));
    ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
    QSet<QString> servers;
    const QRegularExpression processId(QStringLiteral(R"(\[(\d+)\] Convert )"));
    for (const QRegularExpressionMatch& match :
         processId.globalMatch(QString::fromUtf8(trace.readAll()))) {
        servers.insert(match.captured(1));
    }
    EXPECT_EQ(servers.size(), 1) << QStringList(servers.values()).join(' ').toStdString();
}

}  // namespace
}  // namespace gleanwell
