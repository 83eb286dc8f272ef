/*
 * Implements the harness behind BackendFixture: reading the server's settings from the
 * environment, and for each back end creating, opening, filling and dropping a Consultants-shaped
 * table. File back ends get a database file in the harness's temporary folder, and the encrypted
 * one uses kFileKey both to create and to open it. Server back ends get a table name made from the
 * process id and a counter, so that harnesses sharing one server use separate tables. The order is
 * constructor, then Prepare, then Open and Insert as needed; the destructor drops a server table
 * only after Prepare has finished.
 */
#include "backend_fixture.h"

#include <unistd.h>

#include "database/schema.h"

namespace gleanwell::dbtest {

namespace {

// The encrypted file's key; it holds semicolons, braces and blanks.
const QString kFileKey = QStringLiteral("k;ey}{ with blanks");

}  // namespace

QString ServerSettings::FullText() const {
    // Example: dsn "x", user "u" and password "p" give "DSN=x;UID=u;PWD=p;".
    return DsnText() + QStringLiteral("UID=") + user + QStringLiteral(";PWD=") + password + u';';
}

std::optional<ServerSettings> ServerFromEnvironment() {
    ServerSettings settings{qEnvironmentVariable("GLEANWELL_PG_DSN"),
                            qEnvironmentVariable("GLEANWELL_PG_USER"),
                            qEnvironmentVariable("GLEANWELL_PG_PASSWORD")};
    // Only the DSN decides; the user and password may be empty.
    if (settings.dsn.isEmpty()) {
        return std::nullopt;
    }
    return settings;
}

BackendHarness::BackendHarness(Backend backend) : m_backend(backend) {
    // One counter for the whole process, so successive harnesses in a process with id 1234 get
    // consultants_1234_1, consultants_1234_2 and so on.
    static int counter = 0;
    if (IsServer(backend)) {
        m_server = ServerFromEnvironment();
        if (!m_server) {
            m_unavailable = QStringLiteral(
                "no PostgreSQL server named (GLEANWELL_PG_DSN unset); scripts/test starts one");
        }
        m_table = QStringLiteral("consultants_%1_%2").arg(::getpid()).arg(++counter);
    } else {
        m_table = QStringLiteral("Consultants");
        m_path = m_dir.filePath(QStringLiteral("candidates.mdb"));
    }
}

BackendHarness::~BackendHarness() {
    // File tables vanish with the temporary folder. A failed drop is ignored so the destructor
    // never throws.
    if (IsServer(m_backend) && m_created) {
        try {
            Open()->Execute(QStringLiteral("DROP TABLE ") + m_table);
        } catch (const DatabaseError&) {
        }
    }
}

void BackendHarness::Prepare() {
    SchemaDialect dialect = SchemaDialect::Sqlite;
    std::unique_ptr<Database> db;
    if (IsServer(m_backend)) {
        dialect = SchemaDialect::PostgreSQL;
        db = Open();
    } else {
        DBEngine engine;
        db = engine.CreateDatabase(m_path,
                                   m_backend == Backend::EncryptedFile ? kFileKey : QString());
    }
    // Each statement is a copy, so replacing the name leaves the schema's list as it was.
    // Statements mentioning Documents are skipped, and every "Consultants" in a statement becomes
    // this harness's table name.
    for (QString statement : HostSchemaStatements(dialect)) {
        if (statement.contains(QLatin1String("Documents"))) {
            continue;
        }
        statement.replace(QStringLiteral("Consultants"), m_table);
        db->Execute(statement);
    }
    // Set only after every statement has run, so if Prepare throws the destructor drops nothing.
    m_created = true;
}

std::unique_ptr<Database> BackendHarness::Open() {
    DBEngine engine;
    if (IsServer(m_backend)) {
        Workspace& workspace = engine.CreateWorkspace("test", "", "", 1);
        QString text = QStringLiteral("ODBC;") + m_server->FullText();
        if (m_backend == Backend::DayFirstServer) {
            // psqlODBC runs these statements as the session starts, as a role's or a
            // database's own DateStyle setting would take effect.
            text += QStringLiteral("ConnSettings={SET DateStyle = 'ISO, DMY'};");
        }
        return workspace.OpenDatabase("ODBC;", 1, false, text);
    }
    // The encrypted file is opened with ";pwd=" and the key it was created with.
    return engine.OpenDatabase(
        m_path, false, false,
        m_backend == Backend::EncryptedFile ? QStringLiteral(";pwd=") + kFileKey : QString());
}

void BackendHarness::Insert(Database& db, int id, const QString& name, const QDateTime& created,
                            const QDateTime& edited, const QVariant& summary) {
    // FirstName is the name's first word and LastName the rest: "Ann Archer" gives "Ann" and
    // "Archer", and a one-word name leaves LastName empty. Even ids are employees.
    db.Execute(QStringLiteral("INSERT INTO ") + m_table +
                   QStringLiteral(" (ConsIntID, DisplayName, FirstName, LastName, Employee, "
                                  "Archived, CreateDate, EditDate, Summary) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {id, name, name.section(u' ', 0, 0), name.section(u' ', 1), id % 2 == 0, false,
                created, edited, summary});
}

}  // namespace gleanwell::dbtest
