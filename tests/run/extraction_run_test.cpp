// The extraction run end to end, with the real resume processor, on every back end, driven
// through a window double with scripted answers.
#include "run/extraction_run.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QLocale>
#include <csignal>

#include "database/connection.h"
#include "processing/content_extraction.h"
#include "run/run_fixture.h"
#include "shell/day_numbers.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

using dbtest::Backend;
using runtest::RunFixture;
using runtest::TemporaryFiles;

// The 08:00 creation time is earlier than the 09:30 filter time on the same day, yet these
// candidates are still selected: the query's date text carries only month/day/year, as the
// CandidateQuery test shows ("1/5/2024" from a 09:30 time).
const QDateTime kJan5At8(QDate(2024, 1, 5), QTime(8, 0));
// Created well before the filter date, so a candidate with this stamp is never selected or
// visited.
const QDateTime kOld(QDate(2020, 6, 1), QTime(12, 0));
// Holds "Senior developer" and "PostgreSQL", the words the tests look for in Resume Text and
// Summary afterwards.
const QByteArray kAnnResume =
    "Ann Archer\r\nann@example.com\r\nSenior developer: Python and PostgreSQL.\r\n";
// The expected start of the Yes/No error prompt, checked with startsWith.
const QString kErrorPrefix = QStringLiteral("Error processing \r\nDescription: ");

class ExtractionRunTest : public RunFixture {
  protected:
    // Each test starts with three resume files on the host: two readable text files and one Word
    // file whose conversion fails.
    void SetUp() override {
        RunFixture::SetUp();
        // If the base fixture skipped or failed, the host and window may be unusable, so nothing
        // more is set up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_host->WriteFile("Resumes/Ann.txt", kAnnResume);
        m_host->WriteFile("Resumes/Cy.txt", "Cy Carter\r\nAccountant: payroll, Excel.\r\n");
        // A Word file's signature and nothing readable after it.
        m_host->WriteFile("Resumes/Broken.doc", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) +
                                                    QByteArray(4000, '\x01'));
        // "Created Since" 5 January 2024 at 09:30.
        m_window.filterIndex = 0;
        // The filter time is split into a day number and minutes past midnight; 9 * 60 + 30 gives
        // 570 for 09:30.
        m_window.filterDays = DateToDays(kJan5At8);
        m_window.filterMinutes = 9 * 60 + 30;
    }

    // The session and run live only for this call, so each Run starts fresh. The final state is
    // copied out before the run is destroyed so the test can assert on it.
    void Run() {
        DBSession session;
        ExtractionRun run(m_window, session);
        run.RunExtraction();
        m_state = run.State();
    }

    // Stays Idle when the run returns without starting, as in NothingToProcessChangesNothing.
    RunState m_state = RunState::Idle;
};

TEST_P(ExtractionRunTest, ARunUpdatesWhatTheFilterSelectsAndLeavesNothingBehind) {
    // ResumeFile "ann" has no extension, yet the expected Updated outcome and "Senior developer"
    // text show the run still finds Ann.txt.
    AddCandidate(1, "Ann Archer", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "ann"}});
    // Outside the filter date, so it gets no outcome and its Resume Text stays null, even though
    // its file exists.
    AddCandidate(2, "Old Timer", kOld, {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    // ResumeDir "DataBase\\" makes the run take the resume from the stored document rather than
    // from the host folder.
    AddCandidate(3, "Bo Stored", kJan5At8.addDays(3), {{"ResumeDir", "DataBase\\"}});
    StoreDocument(3, "resume", "cv.txt", "Bo Stored\r\nNurse: ICU, EKG.\r\n");
    // x.doc was never written, so the outcome is NoResumeFile.
    AddCandidate(4, "No File", kJan5At8, {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "x.doc"}});
    // Both fields are already filled and both modes are IfBlank, so it is NotNeeded. Its Summary
    // and EditDate stay as they were.
    AddCandidate(5, "Has All", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"},
                  {"ResumeFile", "Cy.txt"},
                  {"Summary", "kept"},
                  {"uuResumeText", "kept too"}});
    // Broken.doc fails to convert, and the stored "precious" text must survive that failure.
    AddCandidate(6, "Bad Doc", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"},
                  {"ResumeFile", "Broken.doc"},
                  {"uuResumeText", "precious"}});
    m_window.content = 1;
    m_window.skills = 1;
    m_window.contentMode = UpdateMode::IfBlank;
    m_window.skillsMode = UpdateMode::IfBlank;
    // Candidate 6 is converted only when its Resume Text is replaced: switch the mode as the
    // run reaches it (options are read at each use).
    m_window.onYield = [this](int finished) {
        // Five candidates are selected (1, 3, 4, 5, 6), so a count of 4 switches to Replace just
        // before candidate 6, the last one.
        if (finished == 4) {
            m_window.contentMode = UpdateMode::Replace;
        }
    };
    Run();

    EXPECT_EQ(m_state, RunState::Finished);
    EXPECT_EQ(m_window.status[0], "Done - Updated 3");
    // status[1] counts candidates visited: five here, two in the stop test, three when one is
    // deleted mid-run.
    EXPECT_EQ(m_window.status[1], "5");
    EXPECT_EQ(m_window.candidateCount, 5);
    // After a finished run, only Close is left enabled, and the busy flag is cleared.
    EXPECT_FALSE(m_window.enabled[RunButton::Process]);
    EXPECT_FALSE(m_window.enabled[RunButton::Stop]);
    EXPECT_TRUE(m_window.enabled[RunButton::Close]);
    EXPECT_FALSE(m_window.busy);
    // No prompt is shown: the missing file and the failed conversion are reported as outcomes
    // rather than asked about.
    EXPECT_TRUE(m_window.prompts.History().empty());

    EXPECT_EQ(m_window.OutcomeOf(1), CandidateOutcome::Updated);
    EXPECT_FALSE(m_window.OutcomeOf(2));
    EXPECT_EQ(m_window.OutcomeOf(3), CandidateOutcome::Updated);
    EXPECT_EQ(m_window.OutcomeOf(4), CandidateOutcome::NoResumeFile);
    EXPECT_EQ(m_window.OutcomeOf(5), CandidateOutcome::NotNeeded);
    EXPECT_EQ(m_window.OutcomeOf(6), CandidateOutcome::ConversionFailed);

    EXPECT_TRUE(Column(1, "uuResumeText").toString().contains("Senior developer"));
    EXPECT_TRUE(Column(1, "Summary").toString().contains("PostgreSQL"));
    // EditDate is stamped with the current time; two minutes of slack allows for a slow run.
    EXPECT_LE(qAbs(Column(1, "EditDate").toDateTime().secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_TRUE(Column(2, "uuResumeText").isNull());
    EXPECT_TRUE(Column(3, "uuResumeText").toString().contains("Nurse"));
    EXPECT_EQ(Column(5, "Summary").toString(), "kept");
    // Nothing was written to candidate 5, so its EditDate keeps its creation stamp.
    EXPECT_EQ(Column(5, "EditDate").toDateTime(), kJan5At8);
    EXPECT_EQ(Column(6, "uuResumeText").toString(), "precious");
    // Nothing of any candidate stays in the temporary folder.
    EXPECT_EQ(TemporaryFiles(), QStringList());
}

// With no candidates added, the run only shows a message. Process stays enabled and the status
// line stays empty.
TEST_P(ExtractionRunTest, NothingToProcessChangesNothing) {
    Run();
    EXPECT_EQ(m_state, RunState::Idle);
    EXPECT_EQ(m_window.prompts.Messages(), QStringList{"Nothing to process"});
    EXPECT_TRUE(m_window.enabled[RunButton::Process]);
    EXPECT_EQ(m_window.status[0], "");
    EXPECT_FALSE(m_window.busy);
}

// The fields file holds text that is not XML, yet the run succeeds: with content extraction off,
// that file is neither read nor rewritten.
TEST_P(ExtractionRunTest, SkillsOnlyNeitherReadsNorChangesTheFieldsFile) {
    m_host->WriteFile("Corvane/Data/Customize/ConsultantsFields.xml", "not xml at all");
    AddCandidate(1, "Ann Archer", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    m_window.skills = 1;
    Run();
    EXPECT_EQ(m_window.status[0], "Done - Updated 1");
    EXPECT_TRUE(Column(1, "uuResumeText").isNull());
    EXPECT_FALSE(Column(1, "Summary").toString().isEmpty());
}

TEST_P(ExtractionRunTest, AMissingResumeTextFieldIsAddedToTheFieldsFile) {
    m_host->WriteFile("Corvane/Data/Customize/ConsultantsFields.xml",
                      testing::FieldsFile("uuResumeText", {}));
    AddCandidate(1, "Ann Archer", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    m_window.content = 1;
    Run();
    EXPECT_EQ(m_window.status[0], "Done - Updated 1");
    // The file is read back from the same host path the run used.
    QFile fields(m_host->FieldsFilePath());
    ASSERT_TRUE(fields.open(QIODevice::ReadOnly));
    EXPECT_TRUE(fields.readAll().contains("uuResumeText"));
}

// The Resume Text field names a column the table lacks. The run ends the program with code 1 after
// one message, having written nothing.
TEST_P(ExtractionRunTest, AResumeTextColumnTheTableLacksEndsTheProgram) {
    m_host->WriteFile("Corvane/Data/Customize/ConsultantsFields.xml",
                      testing::FieldsFile("uuNowhere", "ResumeText"));
    AddCandidate(1, "Ann Archer", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    m_window.content = 1;
    Run();
    EXPECT_EQ(m_window.endedWith, 1);
    EXPECT_EQ(m_window.prompts.Messages(),
              QStringList{"'Resume Text' field (uuNowhere) not found in the database."});
    EXPECT_TRUE(Column(1, "uuResumeText").isNull());
}

TEST_P(ExtractionRunTest, StopAnsweredNoGoesOnAndYesEndsAfterTheCandidate) {
    for (int id = 1; id <= 3; ++id) {
        AddCandidate(id, "Ann Archer", kJan5At8,
                     {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    }
    // Skills only keeps each candidate quick, so the only answers consumed are the two stop
    // questions.
    m_window.skills = 1;
    // The first simulated click on Stop, after candidate 1, is answered No and the run goes on.
    // The second, after candidate 2, is answered Yes, so candidate 3 is never touched.
    m_window.onYield = [this](int finished) {
        if (finished == 1 || finished == 2) {
            m_window.SetStopTag("Stopped");  // a click on Stop
        }
    };
    // Queued answers are used in order: No for the first question, then Yes.
    m_window.prompts.QueueYesNo(false);
    m_window.prompts.QueueYesNo(true);
    Run();
    EXPECT_EQ(m_window.status[0], "Stopped - Updated 2");
    EXPECT_EQ(m_window.status[1], "2");
    EXPECT_EQ(m_window.stopTag, "Stopped");
    EXPECT_TRUE(Column(3, "Summary").isNull());
}

// An error on a candidate asks the question; Yes goes on with the next candidate, and nothing
// of a failed locate is written.
TEST_P(ExtractionRunTest, AnErrorAnsweredYesSkipsTheCandidate) {
    // A null Employee value with no ResumeDir makes locating the resume fail, which raises the
    // error question.
    AddCandidate(1, "Null Flag", kJan5At8, {{"ResumeFile", "Ann.txt"}, {"Employee", QVariant()}});
    AddCandidate(2, "Ann Archer", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    m_window.content = 1;
    m_window.contentMode = UpdateMode::Replace;
    m_window.prompts.QueueYesNo(true);
    Run();
    // Exactly one question is asked, for candidate 1. Candidate 2 goes through without a prompt.
    ASSERT_EQ(m_window.prompts.History().size(), 1U);
    EXPECT_TRUE(m_window.prompts.History()[0].text.startsWith(kErrorPrefix));
    // The prompt ends with the error number, then the question.
    EXPECT_TRUE(m_window.prompts.History()[0].text.endsWith(
        "\r\nNumber: 94\r\n\r\nDo you want to continue?"));
    EXPECT_EQ(m_window.status[0], "Done - Updated 1");
    EXPECT_EQ(m_window.OutcomeOf(1), CandidateOutcome::Error);
    // The report detail names the failing step, "locating the resume", before the error text.
    EXPECT_TRUE(m_window.reports[0].detail.startsWith("locating the resume: Invalid use of Null"))
        << m_window.reports[0].detail.toStdString();
    EXPECT_TRUE(Column(1, "uuResumeText").isNull());
    EXPECT_FALSE(Column(2, "uuResumeText").isNull());
}

// Answering No on candidate 2 abandons the run. Candidate 1 keeps its written Summary and
// candidate 3 is never reached.
TEST_P(ExtractionRunTest, AnErrorAnsweredNoAbandonsTheRun) {
    AddCandidate(1, "Ann Archer", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    AddCandidate(2, "Null Flag", kJan5At8, {{"ResumeFile", "Ann.txt"}, {"Archived", QVariant()}});
    AddCandidate(3, "Ann Archer", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    m_window.skills = 1;
    m_window.prompts.QueueYesNo(false);
    Run();
    EXPECT_EQ(m_state, RunState::Abandoned);
    // The status line still names the candidate that was being processed when the run was
    // abandoned.
    EXPECT_EQ(m_window.status[0], "Processing Null Flag");
    EXPECT_TRUE(m_window.enabled[RunButton::Close]);
    EXPECT_TRUE(m_window.enabled[RunButton::Stop]);
    EXPECT_FALSE(m_window.enabled[RunButton::Process]);
    EXPECT_FALSE(m_window.busy);
    EXPECT_FALSE(Column(1, "Summary").isNull());
    EXPECT_TRUE(Column(3, "Summary").isNull());
    // The temporary folder is emptied even when the run is abandoned.
    EXPECT_EQ(TemporaryFiles(), QStringList());
}

// The run stamps EditDate on the very column "Modified Since" selects by: every candidate is
// still visited once. A candidate deleted meanwhile is passed over.
TEST_P(ExtractionRunTest, EveryCandidateIsVisitedOnceWhateverChangesDuringTheRun) {
    for (int id = 1; id <= 4; ++id) {
        AddCandidate(id, "Ann Archer", kJan5At8,
                     {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    }
    m_window.filterIndex = 1;
    m_window.skills = 1;
    // Append is the check here: a second visit would add the skills again, so a single
    // "PostgreSQL" in Summary proves one visit per candidate.
    m_window.skillsMode = UpdateMode::Append;
    m_window.onYield = [this](int finished) {
        if (finished == 1) {
            // Deleting candidate 3 after the first candidate finishes leaves three visited and
            // three updated.
            Connect()->Execute("DELETE FROM Consultants WHERE ConsIntID = 3");
        }
    };
    Run();
    EXPECT_EQ(m_window.status[0], "Done - Updated 3");
    EXPECT_EQ(m_window.status[1], "3");
    EXPECT_EQ(Column(1, "Summary").toString().count("PostgreSQL"), 1);
}

// Another user holds the row: the edit fails after the lock time-out, the user is asked, and
// nothing of theirs or of the run is half-written.
TEST_P(ExtractionRunTest, ALockedRecordAsksAndIsPassedOver) {
    // The edit waits out the lock time-out before failing, so only the plain-file back end runs
    // this test.
    if (GetParam() != Backend::PlainFile) {
        GTEST_SKIP() << "one back end is enough for a ten-second lock time-out";
    }
    AddCandidate(1, "Ann Archer", kJan5At8,
                 {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    auto other = Connect();
    // The other connection keeps a write transaction open until its COMMIT, so the run's edit
    // cannot take the row.
    other->Execute("BEGIN IMMEDIATE; UPDATE Consultants SET Summary = 'theirs'");
    m_window.skills = 1;
    m_window.skillsMode = UpdateMode::Replace;
    m_window.prompts.QueueYesNo(true);
    Run();
    ASSERT_EQ(m_window.prompts.History().size(), 1U);
    // The prompt carries the error number of the failed edit. The text is streamed on failure to
    // show what was asked.
    EXPECT_TRUE(m_window.prompts.History()[0].text.contains("Number: 3260"))
        << m_window.prompts.History()[0].text.toStdString();
    EXPECT_EQ(m_window.status[0], "Done - Updated 0");
    EXPECT_EQ(m_window.OutcomeOf(1), CandidateOutcome::Error);
    // Once the other connection commits, its value is all that is stored, so the run wrote nothing
    // of its own.
    other->Execute("COMMIT");
    EXPECT_EQ(Column(1, "Summary").toString(), "theirs");
}

// Kills this process's own processor server (never another test's).
void KillOwnProcessorServer() {
    // Each /proc/<pid>/stat reads as "pid (name) state ppid ...". Entries that are not processes
    // have no stat file and are skipped.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QByteArray text = stat.readAll();
        // The last ')' closes the name, so a name holding spaces or parentheses cannot shift the
        // fields. For "4321 (rendax) S 1234 ...", mid(close + 2) gives "S 1234 ...", so fields[1]
        // is the parent pid, 1234.
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // Only a process named rendax whose parent is this test process is killed.
        if (text.contains("(rendax)") && fields.size() > 1 && fields[1].toLong() == ::getpid()) {
            ::kill(pid_t(entry.toLong()), SIGKILL);
        }
    }
}

// The processor's server dies between candidates: the next candidate starts a fresh one.
TEST_P(ExtractionRunTest, AKilledProcessorIsReplacedAndTheRunGoesOn) {
    for (int id = 1; id <= 3; ++id) {
        AddCandidate(id, "Ann Archer", kJan5At8,
                     {{"ResumeDir", "C:\\Resumes\\"}, {"ResumeFile", "Ann.txt"}});
    }
    m_window.skills = 1;
    // The pause after the kill lets the client learn its server has ended before the next
    // candidate starts, so the run has to start a fresh one.
    m_window.onYield = [](int finished) {
        if (finished == 1) {
            KillOwnProcessorServer();
            // The next yield's events tell the client that its server has ended.
            ::usleep(200 * 1000);
        }
    };
    Run();
    EXPECT_EQ(m_window.status[0], "Done - Updated 3");
    for (int id = 1; id <= 3; ++id) {
        EXPECT_EQ(m_window.OutcomeOf(id), CandidateOutcome::Updated) << id;
        EXPECT_TRUE(Column(id, "Summary").toString().contains("PostgreSQL")) << id;
    }
}

// Each TEST_P above runs once per back end, and BackendName names the instance.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractionRunTest,
                         ::testing::Values(Backend::PlainFile, Backend::EncryptedFile,
                                           Backend::Server),
                         dbtest::BackendName);

TEST(CandidateQuery, DatesAreMonthDayYearWhateverTheLocale) {
    // The same answers are expected under each default locale, so the date format never depends on
    // the locale.
    for (const char* locale : {"C", "en_GB", "de_DE"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        EXPECT_EQ(FormatSqlDate(QDateTime(QDate(2024, 1, 5), QTime(9, 30))), "1/5/2024");
        EXPECT_EQ(FormatSqlDate(QStringLiteral("2024-01-05 09:30:00")), "1/5/2024");
        EXPECT_EQ(FormatSqlDate(QStringLiteral("12/31/1899")), "12/31/1899");
        // An impossible date (30 February) and a blank string both give an empty text rather than
        // a date.
        EXPECT_EQ(FormatSqlDate(QStringLiteral("2024-02-30")), "");
        EXPECT_EQ(FormatSqlDate(QStringLiteral("  ")), "");
    }
    // The C locale is restored so later tests do not run under de_DE.
    QLocale::setDefault(QLocale::c());
    // Filter index 3 selects on EditDate with <=, and index 0 on CreateDate with >=. Only the date
    // goes into the #...# literal, and the 14:30 time is dropped.
    EXPECT_EQ(BuildCandidateQuery(3, QDateTime(QDate(2024, 2, 29), QTime(14, 30))),
              "SELECT * FROM Consultants WHERE  EditDate <= #2/29/2024# ");
    EXPECT_EQ(BuildCandidateQuery(0, DaysToDate(29221)),
              "SELECT * FROM Consultants WHERE  CreateDate >= #1/1/1980# ");
}

}  // namespace
}  // namespace gleanwell
