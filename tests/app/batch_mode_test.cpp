// `gleanwell --batch` as a scheduled job runs it: the real program over a host installation,
// its exit codes, its output, its report, and its signals.
#include "app/batch_mode.h"
#include "app/run_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QFile>
#include <QProcess>
#include <csignal>

#include "database/database.h"
#include "database/schema.h"
#include "support/host_installation.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

// Every inserted candidate's creation and edit time; it falls on the day of the
// --created-since=2024-03-01 run, which expects all three candidates updated.
const QDateTime kCreated(QDate(2024, 3, 1), QTime(10, 0));

// What a finished child process left: its exit code and both output streams.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

class BatchModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts from a new host database file with the host schema and one resume file
        // that every candidate points at.
        DBEngine engine;
        m_db = engine.CreateDatabase(m_host.NativeDataFolder() + "/Corvane.mdb", {});
        CreateHostSchema(*m_db, SchemaDialect::Sqlite);
        m_host.WriteFile("Resumes/Ann.txt", "Ann Archer\r\nDeveloper: Python, PostgreSQL.\r\n");
    }

    // Inserts `count` rows with consecutive ids from m_next. A null `employee` also leaves
    // ResumeDir null; otherwise ResumeDir is "C:\Resumes\". The comma and quotes in the names
    // exercise the report's CSV quoting. Example: AddCandidates(1, QVariant()) then
    // AddCandidates(2) gives id 1 with nulls and ids 2 and 3.
    void AddCandidates(int count, const QVariant& employee = false) {
        for (int id = m_next; id < m_next + count; ++id) {
            m_db->Execute(
                "INSERT INTO Consultants (ConsIntID, DisplayName, ResumeDir, ResumeFile, "
                "Employee, Archived, CreateDate, EditDate) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {id, QStringLiteral("Ann, \"the\" Archer %1").arg(id),
                 employee.isNull() ? QVariant() : QVariant("C:\\Resumes\\"), "Ann.txt", employee,
                 false, kCreated, kCreated});
        }
        m_next += count;
    }

    // The caller owns the returned process; only its start is awaited.
    static QProcess* Start(const QStringList& arguments) {
        auto* process = new QProcess;
        process->start(QStringLiteral(GLEANWELL_PATH), arguments);
        process->waitForStarted();
        return process;
    }

    static Result Run(const QStringList& arguments) {
        std::unique_ptr<QProcess> process(Start(arguments));
        // Standard input is closed, so the program reads nothing from it.
        process->closeWriteChannel();
        // Waits at most 120 seconds; the exit code and output are read afterwards.
        process->waitForFinished(120000);
        return {process->exitCode(), QString::fromUtf8(process->readAllStandardOutput()),
                QString::fromUtf8(process->readAllStandardError())};
    }

    // Summary is the column these runs write, so the test reads it to see whether a candidate was
    // updated.
    QString Summary(int id) {
        auto rs = m_db->OpenRecordset(
            QStringLiteral("SELECT * FROM Consultants WHERE ConsIntID = %1").arg(id));
        return rs->Value("Summary").toString();
    }

    testing::HostInstallation m_host;
    std::unique_ptr<Database> m_db;
    int m_next = 1;
};

TEST_F(BatchModeTest, BadUsageExitsWithTwoAndSaysWhy) {
    const QStringList filter{"--batch", "--created-since", "2024-01-01"};
    struct Case {
        QStringList arguments;
        const char* says;
    };
    // Each case is an argument list the program must refuse, with a fragment of the message
    // expected on standard error. In order: no filter, two filters, a date in the wrong form, a
    // date that does not exist, no action, a bad mode, a bad --on-error value, a flag without its
    // value, and an unknown flag.
    const Case cases[] = {
        {{"--batch", "--skills", "replace"}, "exactly one of"},
        {filter + QStringList{"--modified-before", "2024-01-01", "--skills", "replace"},
         "exactly one of"},
        {{"--batch", "--created-since", "1/5/2024", "--skills", "replace"}, "YYYY-MM-DD"},
        {{"--batch", "--created-since", "2024-02-30", "--skills", "replace"}, "YYYY-MM-DD"},
        {filter, "--content, --skills or both"},
        {filter + QStringList{"--skills", "sometimes"}, "if-blank, append or replace"},
        {filter + QStringList{"--skills", "append", "--on-error", "maybe"}, "continue, abort"},
        {filter + QStringList{"--skills"}, "needs a value"},
        {filter + QStringList{"--skills", "append", "--frobnicate"}, "unknown argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.exitCode, kExitUsage);
        EXPECT_TRUE(result.err.contains(QString::fromLatin1(c.says))) << result.err.toStdString();
    }
    // --help and --version exit with 0, and the help text explains append and mentions midnight.
    const Result help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("append adds the text again"));
    EXPECT_TRUE(help.out.contains("midnight"));
    EXPECT_EQ(Run({"--version"}).exitCode, 0);
}

TEST_F(BatchModeTest, ARunPrintsTheStatusAndWritesAPrivateReport) {
    AddCandidates(3);
    // The fields file gives the column for the Resume Text field, which --content needs;
    // AMissingResumeTextColumnEndsWithOne shows that a name absent from the database ends the run.
    m_host.WriteFile("Corvane/Data/Customize/ConsultantsFields.xml",
                     testing::FieldsFile("uuResumeText", "ResumeText,Blinded"));
    const QString report = m_host.Root() + "/report.csv";
    // The "=" form of --created-since, where the other tests pass the value as a separate
    // argument.
    const Result result = Run({"--batch", "--created-since=2024-03-01", "--skills", "replace",
                               "--content", "if-blank", "--report", report});
    EXPECT_EQ(result.exitCode, kExitFinished) << result.err.toStdString();
    // Standard output holds only the final status line; the counts and per-candidate lines go to
    // standard error.
    EXPECT_EQ(result.out, "Done - Updated 3\n");
    EXPECT_TRUE(
        result.err.contains("updated 3, not-needed 0, no-resume-file 0, "
                            "conversion-failed 0, error 0"))
        << result.err.toStdString();
    // Candidate 2 got text from the shared resume file.
    EXPECT_TRUE(Summary(2).contains("PostgreSQL"));

    struct stat status {};
    // The report is readable and writable by its owner alone (mode 0600).
    ASSERT_EQ(::stat(QFile::encodeName(report).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 4);
    // The lines end in CRLF, so splitting on '\n' leaves the '\r' on each line.
    EXPECT_EQ(lines[0], "ConsIntID,DisplayName,ResumePath,Outcome,Detail,Milliseconds\r");
    // The display name is quoted because it holds a comma and quotes, and each quote is doubled;
    // next come the native resume path, the outcome "updated" and an empty Detail.
    EXPECT_TRUE(lines[1].startsWith("1,\"Ann, \"\"the\"\" Archer 1\"," +
                                    QFile::encodeName(m_host.Native("Resumes/Ann.txt")) +
                                    ",updated,,"))
        << lines[1].toStdString();
    // Nothing the record does not hold: no resume text in the report.
    EXPECT_FALSE(file.fileName().isEmpty());
    EXPECT_FALSE(QString::fromUtf8(lines.join('\n')).contains("Developer"));
}

TEST_F(BatchModeTest, OnErrorDecidesWhetherTheRunGoesOn) {
    AddCandidates(1, QVariant());  // a blank folder with a Null flag: an error
    AddCandidates(2);
    const QStringList run{"--batch", "--created-since", "2024-01-01", "--skills", "replace"};

    // Candidate 1 fails first and the run is abandoned at once.
    const Result aborted = Run(run);  // no terminal: abort is the default
    EXPECT_EQ(aborted.exitCode, kExitAbandoned);
    EXPECT_TRUE(aborted.err.contains("Invalid use of Null")) << aborted.err.toStdString();
    EXPECT_EQ(aborted.out, "");
    // Candidate 2 comes after the failing candidate, and its Summary stays empty, so the run did
    // no more work.
    EXPECT_EQ(Summary(2), "");

    // With continue, candidates 2 and 3 are updated and the failure is counted.
    const Result continued = Run(run + QStringList{"--on-error", "continue"});
    EXPECT_EQ(continued.exitCode, kExitFinished);
    EXPECT_EQ(continued.out, "Done - Updated 2\n");
    EXPECT_TRUE(continued.err.contains("error 1"));
}

// Carrying on past a database that cannot be opened selects nothing: the job must not look
// like a success.
TEST_F(BatchModeTest, ADatabaseThatCannotBeOpenedIsNoSuccess) {
    // The fixture's connection is closed before the file is removed.
    m_db.reset();
    ASSERT_TRUE(QFile::remove(m_host.NativeDataFolder() + "/Corvane.mdb"));
    const Result result = Run({"--batch", "--created-since", "2024-01-01", "--skills", "replace",
                               "--on-error", "continue"});
    EXPECT_EQ(result.exitCode, kExitAbandoned);
    EXPECT_TRUE(result.err.contains("Number: 3024")) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains("the candidates could not be selected"));
}

TEST_F(BatchModeTest, AMissingResumeTextColumnEndsWithOne) {
    AddCandidates(1);
    m_host.WriteFile("Corvane/Data/Customize/ConsultantsFields.xml",
                     testing::FieldsFile("uuNowhere", "ResumeText"));
    // Only --content is asked for, with the fields file naming a column the database lacks.
    const Result result = Run({"--batch", "--created-since", "2024-01-01", "--content", "replace"});
    EXPECT_EQ(result.exitCode, kExitAbandoned);
    EXPECT_TRUE(result.err.contains("'Resume Text' field (uuNowhere) not found in the database."));
}

// The first SIGTERM completes the candidate in hand and stops; the status says so.
TEST_F(BatchModeTest, ASignalStopsAfterTheCurrentCandidate) {
    // Enough candidates that the run is still going when the signal arrives.
    AddCandidates(400);
    std::unique_ptr<QProcess> process(
        Start({"--batch", "--created-since", "2024-01-01", "--skills", "replace"}));
    // Reads standard error, where per-candidate lines appear, until the first ": updated" line is
    // seen or 60 seconds pass with no output.
    process->setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains(": updated") && process->waitForReadyRead(60000)) {
        err += process->readAllStandardError();
    }
    ::kill(pid_t(process->processId()), SIGTERM);
    ASSERT_TRUE(process->waitForFinished(60000));
    EXPECT_EQ(process->exitCode(), kExitTerminated);
    const QString out = QString::fromUtf8(process->readAllStandardOutput());
    EXPECT_TRUE(out.startsWith("Stopped - Updated ")) << out.toStdString();
    // 18 is the length of "Stopped - Updated ", so the rest is the count.
    const int updated = out.mid(18).trimmed().toInt();
    // A count between 1 and 399 shows the run stopped partway, after doing some work.
    EXPECT_GT(updated, 0);
    EXPECT_LT(updated, 400);
}

TEST_F(BatchModeTest, NoHostInstallationIsACleanFailure) {
    ScopedEnvironment environment;
    // The registry path points at a file that does not exist, so no host installation can be
    // found.
    environment.Set("GLEANWELL_REGISTRY", m_host.Root() + "/no-such-hive.reg");
    const Result result = Run({"--batch", "--created-since", "2024-01-01", "--skills", "replace"});
    EXPECT_EQ(result.exitCode, kExitAbandoned);
    EXPECT_TRUE(result.err.contains("no host installation was found")) << result.err.toStdString();
}

TEST(RunReport, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
    // Only a comma, a quote or a line break needs quotes, and inner quotes are doubled.
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\r\nlines"), "\"two\r\nlines\"");
}

}  // namespace
}  // namespace gleanwell
