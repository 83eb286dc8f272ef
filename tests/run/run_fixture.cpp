/*
 * Implements the end-to-end run fixture. SetUp builds a host installation and a candidate database
 * on the parameter's back end: a fresh PostgreSQL schema per test, or a file database that is
 * optionally encrypted. It then creates the host's tables and fills the scripted window with the
 * data path, ini file, program folder and database name the run reads. Connect opens a new
 * connection on every call, and AddCandidate, StoreDocument and Column each use their own, so they
 * need SetUp's m_server, m_fileName and m_connectText. TearDown drops the server schema.
 */
#include "run/run_fixture.h"

#include <unistd.h>
#include <QDir>

#include "database/db_funcs.h"
#include "database/schema.h"
#include "platform/settings_store.h"
#include "platform/system_folders.h"

namespace gleanwell::runtest {

namespace {
// Password of the encrypted file back end; it also goes into the connect text and into the stored
// setting.
const QString kFilePassword = QStringLiteral("demo;pass word");
}

// Linear search that compares against the id as text, because reports hold ConsIntID as a string.
// The first matching report wins, and a candidate that was never reported gives nullopt.
std::optional<CandidateOutcome> ScriptedWindow::OutcomeOf(int id) const {
    for (const CandidateReport& report : reports) {
        if (report.consIntID == QString::number(id)) {
            return report.outcome;
        }
    }
    return std::nullopt;
}

void RunFixture::SetUp() {
    const dbtest::Backend backend = GetParam();
    if (backend == dbtest::Backend::Server) {
        m_server = dbtest::ServerFromEnvironment();
        if (!m_server) {
            // When a server is required, a missing server fails the test instead of skipping it.
            if (dbtest::ServerRequired()) {
                FAIL() << "no PostgreSQL server named (GLEANWELL_PG_DSN unset), and CI is set";
            }
            GTEST_SKIP() << "no PostgreSQL server named (GLEANWELL_PG_DSN unset)";
        }
        // The process id and a process-wide counter keep schema names distinct between tests and
        // between test processes running at once.
        static int counter = 0;
        m_schema = QStringLiteral("run_%1_%2").arg(::getpid()).arg(++counter);
        // The host's table names resolve to this test's own schema first.
        const QString text = m_server->FullText() +
                             QStringLiteral("ConnSettings={SET search_path TO ") + m_schema +
                             QStringLiteral(", public};");
        m_host = std::make_unique<testing::HostInstallation>(text);
        // This setup connection uses the server text without the search path, because the schema
        // it creates does not exist yet.
        DBEngine engine;
        engine.CreateWorkspace("setup", "", "", 1)
            .OpenDatabase("ODBC;", 1, false, "ODBC;" + m_server->FullText())
            ->Execute("CREATE SCHEMA " + m_schema);
        // This must be set before Connect() on the next line, which builds its connection from it;
        // the host tables then land in the new schema, the first on the search path.
        m_connectText = text;
        CreateHostSchema(*Connect(), SchemaDialect::PostgreSQL);
        m_window.databaseName = text;
    } else {
        m_host = std::make_unique<testing::HostInstallation>();
        m_fileName = m_host->NativeDataFolder() + QStringLiteral("/Corvane.mdb");
        const bool encrypted = backend == dbtest::Backend::EncryptedFile;
        DBEngine engine;
        // An empty password makes an unencrypted file.
        auto db = engine.CreateDatabase(m_fileName, encrypted ? kFilePassword : QString());
        CreateHostSchema(*db, SchemaDialect::Sqlite);
        if (encrypted) {
            // The user's stored password, as the host keeps it.
            ASSERT_TRUE(SaveSetting("Corvane", "General", "Bpxfas", ScrambleText(kFilePassword)));
            // Only the password part; the connect text stays empty for the unencrypted file.
            m_connectText = QStringLiteral(";pwd=") + kFilePassword;
        }
        // The name as the host's ini file gives it: a Windows path.
        m_window.databaseName = m_host->DataPath() + QStringLiteral("Corvane.mdb");
    }
    m_window.dataPath = m_host->DataPath();
    m_window.hostIni = m_host->HostIniFile();
    m_window.programFolder = m_host->Native("Corvane");
}

// Acts only when SetUp got as far as naming a server schema; a skipped SetUp leaves m_server
// empty. Drop errors are swallowed so cleanup cannot fail the test.
void RunFixture::TearDown() {
    if (m_server && !m_schema.isEmpty()) {
        try {
            DBEngine engine;
            engine.CreateWorkspace("setup", "", "", 1)
                .OpenDatabase("ODBC;", 1, false, "ODBC;" + m_server->FullText())
                ->Execute("DROP SCHEMA " + m_schema + " CASCADE");
        } catch (const DatabaseError&) {
        }
    }
}

// A new engine and connection per call. The server is reached over ODBC with the search-path text,
// and the file with its password text.
std::unique_ptr<Database> RunFixture::Connect() {
    DBEngine engine;
    if (m_server) {
        return engine.CreateWorkspace("test", "", "", 1)
            .OpenDatabase("ODBC;", 1, false, "ODBC;" + m_connectText);
    }
    return engine.OpenDatabase(m_fileName, false, false, m_connectText);
}

// The caller's columns are copied. ConsIntID, the names and CreateDate always overwrite them,
// while EditDate, Employee and Archived are only defaulted. "Ann Lee Smith" gives FirstName "Ann"
// and LastName "Lee Smith", and a one-word name gives an empty LastName. The Boolean defaults keep
// the flags from being null.
void RunFixture::AddCandidate(int id, const QString& name, const QDateTime& created,
                              const QHash<QString, QVariant>& columns) {
    QHash<QString, QVariant> values = columns;
    values.insert("ConsIntID", id);
    values.insert("DisplayName", name);
    values.insert("FirstName", name.section(u' ', 0, 0));
    values.insert("LastName", name.section(u' ', 1));
    values.insert("CreateDate", created);
    if (!values.contains("EditDate")) {
        values.insert("EditDate", created);
    }
    if (!values.contains("Employee")) {
        values.insert("Employee", false);
    }
    if (!values.contains("Archived")) {
        values.insert("Archived", false);
    }
    QStringList names;
    QStringList marks;
    std::vector<QVariant> params;
    // Names, markers and parameters are filled in one pass over the hash, so the columns and
    // values line up even though QHash order is unspecified.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names.append(it.key());
        marks.append("?");
        params.push_back(it.value());
    }
    Connect()->Execute(
        "INSERT INTO Consultants (" + names.join(", ") + ") VALUES (" + marks.join(", ") + ")",
        params);
}

void RunFixture::StoreDocument(int ownerKey, const QString& kind, const QString& fileName,
                               const QByteArray& content) {
    // Process-wide, so document keys stay distinct across every test in the run, not just within
    // one test.
    static int lastDocument = 0;
    Connect()->Execute(
        "INSERT INTO Documents (DocIntID, OwnerKey, Kind, FileName, Content) "
        "VALUES (?, ?, ?, ?, ?)",
        {++lastDocument, ownerKey, kind, fileName, content});
}

// A read-only snapshot on a fresh connection. A missing candidate gives a null QVariant and not an
// error.
QVariant RunFixture::Column(int id, const QString& column) {
    auto rs = Connect()->OpenRecordset(
        QStringLiteral("SELECT * FROM Consultants WHERE ConsIntID = %1").arg(id),
        RecordsetType::Snapshot, 0, LockType::ReadOnly);
    return rs->EndOfSet() ? QVariant() : rs->Value(column);
}

QStringList TemporaryFiles() {
    // Entry names of files, hidden ones included and folders left out.
    return QDir(PrivateTempFolder()).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace gleanwell::runtest
