// The wrapper against a stand-in server (fake_rendax.cpp) that answers late, never, with a
// failure, or dies mid-request, as each test scripts it. These tests terminate processes named
// "rendax", so they run serially.
#include "processing/process_resume_wrapper.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "support/qt_printers.h"

namespace gleanwell {
namespace {

// Each test gets two temporary folders. m_system holds a copy of the server built from
// FAKE_RENDAX_PATH, named "rendax", and GLEANWELL_SYSTEM_DIR points there. m_work holds the script
// and the log the server appends to.
class ProcessResumeWrapperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The copy is in place and the variable replaced, with its old value kept for TearDown,
        // before AbandonProcessorServer runs, so that call already sees this test's folder.
        ASSERT_TRUE(QFile::copy(FAKE_RENDAX_PATH, m_system.filePath("rendax")));
        m_savedSystemDir = qgetenv("GLEANWELL_SYSTEM_DIR");
        qputenv("GLEANWELL_SYSTEM_DIR", m_system.path().toUtf8());
        AbandonProcessorServer();
    }
    void TearDown() override {
        AbandonProcessorServer();
        // With no event loop running, objects queued by deleteLater are deleted only by this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("GLEANWELL_SYSTEM_DIR", m_savedSystemDir);
    }

    // QFile::copy will not overwrite, so a second copy would fail the assertion; the time-out test
    // checks for the file first.
    void WithKestrun() { ASSERT_TRUE(QFile::copy(KESTRUN_PATH, m_system.filePath("kestrun"))); }

    // A request's script: one behaviour line per attempt.
    QString Script(const QStringList& attempts) {
        // Example: {"hang", "ok recovered"} writes "hang\nok recovered\n". The server removes one
        // line per operation, so the first attempt hangs and the second succeeds.
        const QString path = m_work.filePath("script.txt");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((attempts.join('\n') + '\n').toUtf8());
        return path;
    }

    // The server's log: one line per attempt, "PID WHAT NAME=VALUE ...".
    QStringList Attempts() {
        QFile file(m_work.filePath("script.txt.log"));
        // No log means no operation reached the server, which reads as zero attempts rather than a
        // failure.
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    static int ServerProcesses(const QStringList& attempts) {
        // Each server process logs its own PID as the first field, so distinct PIDs count
        // processes. Two lines that both begin "41 " give 1.
        QSet<QString> pids;
        for (const QString& attempt : attempts) {
            pids.insert(attempt.section(' ', 0, 0));
        }
        return int(pids.size());
    }

    std::unique_ptr<clsProcessResume> Wrapper(const QStringList& attempts) {
        auto wrapper = std::make_unique<clsProcessResume>();
        // The script path travels as the ResumeFileName property, which is how the server finds
        // its script.
        wrapper->ResumeFileName = Script(attempts);
        wrapper->SetRetryPauseForTesting(0.1F);
        return wrapper;
    }

    QTemporaryDir m_system;
    QTemporaryDir m_work;
    QByteArray m_savedSystemDir;
};

TEST_F(ProcessResumeWrapperTest, ConvertSendsEveryPropertyAndKeepsTheText) {
    const auto wrapper = Wrapper({"ok Plain text"});
    wrapper->TableName = "Consultants";
    wrapper->DataBaseEngine = "MSAccess";
    wrapper->ConnectString = "Provider=x;Data Source=/d/c.mdb";
    wrapper->PutResumeContentInXML = true;
    EXPECT_EQ(wrapper->TimeOutSeconds, 60);
    EXPECT_EQ(wrapper->NTries, 2);

    // The server sets XMLResume to the same text, yet the wrapper's XMLResume stays empty after
    // Convert.
    EXPECT_TRUE(wrapper->ProcessResume("Convert"));
    EXPECT_EQ(wrapper->ResumeContent, "Plain text");
    EXPECT_EQ(wrapper->XMLResume, "");
    EXPECT_EQ(wrapper->ErrMsg, "");
    EXPECT_EQ(wrapper->GetProp("DoneReceived"), "True");
    EXPECT_EQ(wrapper->GetProp("ClientType"), "1");

    const QStringList attempts = Attempts();
    ASSERT_EQ(attempts.size(), 1);
    // Tokens are wrapped in spaces to match whole " NAME=VALUE" entries. Booleans arrive as
    // "True"/"False", and SingularName shows that an empty value is still sent.
    for (const char* sent :
         {" Convert ", " TableName=Consultants ", " DataBaseEngine=MSAccess ",
          " ConnectString=Provider=x;Data Source=/d/c.mdb ", " PutResumeContentInXML=True ",
          " CleanupPhoneNumbers=False ", " DebugMode=False", " SingularName= "}) {
        EXPECT_TRUE(attempts[0].contains(sent)) << sent << " not in " << attempts[0].toStdString();
    }
}

TEST_F(ProcessResumeWrapperTest, OnlyConvertFillsResumeContent) {
    // Parse and Extract fill XMLResume and leave a ResumeContent set before the call as it was,
    // though the server sets both.
    for (const char* what : {"Parse", "Extract"}) {
        SCOPED_TRACE(what);
        const auto wrapper = Wrapper({"ok <Consultants/>"});
        wrapper->ResumeContent = "before";
        EXPECT_TRUE(wrapper->ProcessResume(what));
        EXPECT_EQ(wrapper->XMLResume, "<Consultants/>");
        EXPECT_EQ(wrapper->ResumeContent, "before");
    }
}

TEST_F(ProcessResumeWrapperTest, RetriesOnFreshInstancesUntilTheAttemptsAreUsedUp) {
    struct Case {
        int tries;
        QStringList script;
        bool ok;
        int attempts;
        QString errMsg;
    };
    // Three tries against three failures make three attempts and keep the last message, "third".
    // NTries 0 still makes one attempt. A "lasting" line stops at once, even on the second
    // attempt. A success clears ErrMsg.
    const Case cases[] = {
        {3, {"fail first", "fail second", "fail third", "ok late"}, false, 3, "third"},
        {2, {"fail first", "ok second"}, true, 2, ""},
        {1, {"fail only", "ok never"}, false, 1, "only"},
        {0, {"fail only", "ok never"}, false, 1, "only"},
        // A failure no retry can mend ends the request at once, after any number of others.
        {3, {"lasting locked", "ok never"}, false, 1, "locked"},
        {3, {"fail first", "lasting locked", "ok never"}, false, 2, "locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tries);
        // The log is removed so that Attempts counts this case only.
        QFile::remove(m_work.filePath("script.txt.log"));
        const auto wrapper = Wrapper(c.script);
        wrapper->NTries = c.tries;
        EXPECT_EQ(wrapper->ProcessResume("Convert"), c.ok);
        EXPECT_EQ(wrapper->ErrMsg, c.errMsg);
        EXPECT_EQ(Attempts().size(), c.attempts);
        // A failed Done is no reason to restart the server: all attempts share it.
        EXPECT_EQ(ServerProcesses(Attempts()), 1);
    }
}

TEST_F(ProcessResumeWrapperTest, TimeOutTerminatesTheServerAndRetriesOnAFreshOne) {
    // Each operation runs with the server started directly and then with kestrun in the system
    // folder too. The exists check avoids a second copy, which QFile::copy would refuse.
    for (const bool companion : {false, true}) {
        for (const char* what : {"Convert", "Extract"}) {
            SCOPED_TRACE(std::string(what) + (companion ? " through kestrun" : " directly"));
            if (companion && !QFile::exists(m_system.filePath("kestrun"))) {
                WithKestrun();
            }
            QFile::remove(m_work.filePath("script.txt.log"));
            const auto wrapper = Wrapper({"hang", "ok recovered"});
            // A "hang" server stops reading and never answers, so only the one-second time-out
            // ends the first attempt.
            wrapper->TimeOutSeconds = 1;
            wrapper->ErrMsg = "earlier";
            EXPECT_TRUE(wrapper->ProcessResume(what));
            const QStringList attempts = Attempts();
            ASSERT_EQ(attempts.size(), 2);
            EXPECT_EQ(ServerProcesses(attempts), 2);
            // Every property is sent again to the new instance.
            EXPECT_EQ(attempts[0].section(' ', 2), attempts[1].section(' ', 2));
        }
    }
}

TEST_F(ProcessResumeWrapperTest, OnlyTimeOutsLeaveErrMsgAsItWas) {
    // Both attempts time out, since NTries defaults to 2. ErrMsg keeps the value set before the
    // call, whereas a failed Done replaces it.
    const auto wrapper = Wrapper({"hang", "hang"});
    wrapper->TimeOutSeconds = 1;
    wrapper->ErrMsg = "earlier";
    EXPECT_FALSE(wrapper->ProcessResume("Convert"));
    EXPECT_EQ(wrapper->ErrMsg, "earlier");
    EXPECT_EQ(ServerProcesses(Attempts()), 2);
}

TEST_F(ProcessResumeWrapperTest, AServerThatDiesMidRequestIsRetriedOnAFreshOne) {
    {
        // "exit 3" ends the server mid-request. The retry starts a new process, which reads the
        // next line.
        const auto wrapper = Wrapper({"exit 3", "ok after crash"});
        EXPECT_TRUE(wrapper->ProcessResume("Convert"));
        EXPECT_EQ(wrapper->ResumeContent, "after crash");
        EXPECT_EQ(ServerProcesses(Attempts()), 2);
    }
    QFile::remove(m_work.filePath("script.txt.log"));
    {
        const auto wrapper = Wrapper({"exit 3"});
        wrapper->NTries = 1;
        EXPECT_FALSE(wrapper->ProcessResume("Convert"));
        EXPECT_EQ(wrapper->ErrMsg, "The resume processor stopped unexpectedly (exit code 3).");
    }
}

TEST_F(ProcessResumeWrapperTest, ARestartThatFailsLeavesNoInstanceAndSaysSo) {
    // The copy is removed so the restart cannot find the program. "ok back" stays first in the
    // script, because no later failed call reaches a server; the final Convert reads it.
    const auto wrapper = Wrapper({"exit 3", "ok back"});
    ASSERT_TRUE(QFile::remove(m_system.filePath("rendax")));  // the restart finds no server
    EXPECT_FALSE(wrapper->ProcessResume("Convert"));
    EXPECT_TRUE(wrapper->ErrMsg.contains("was not found")) << wrapper->ErrMsg.toStdString();

    // Reads and the next request fail with the reason, where they used a missing instance.
    EXPECT_THROW(wrapper->GetProp("ResumeContent"), ProcessorError);
    // try/catch is used rather than EXPECT_THROW so the fault kind and description can be checked.
    try {
        wrapper->ProcessResume("Extract");
        ADD_FAILURE() << "a request without a server succeeded";
    } catch (const ProcessorError& error) {
        EXPECT_EQ(error.Kind(), ProcessorError::Fault::ServerStart);
        EXPECT_TRUE(error.Description().contains("was not found"));
    }

    // Once the server can start again, the same wrapper works on a fresh instance.
    ASSERT_TRUE(QFile::copy(FAKE_RENDAX_PATH, m_system.filePath("rendax")));
    // The same wrapper starts a new server once the program is back, and GetProp reads back the
    // same text.
    EXPECT_TRUE(wrapper->ProcessResume("Convert"));
    EXPECT_EQ(wrapper->ResumeContent, "back");
    EXPECT_EQ(wrapper->GetProp("ResumeContent"), "back");
}

TEST_F(ProcessResumeWrapperTest, TheWaitEndsWhenTheRequestDoes) {
    // Waiting in whole seconds would make every request last at least one.
    const auto wrapper = Wrapper({"late 50 quick"});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(wrapper->ProcessResume("Convert"));
    EXPECT_LT(clock.elapsed(), 900);
}

}  // namespace
}  // namespace gleanwell
