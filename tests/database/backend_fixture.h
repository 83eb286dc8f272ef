// The back ends that the behaviour tests run against: a plain and an encrypted SQLCipher file
// made by the test, and the PostgreSQL server that scripts/test starts (named through the
// environment: GLEANWELL_PG_DSN, GLEANWELL_PG_USER, GLEANWELL_PG_PASSWORD, with ODBCSYSINI and
// ODBCINI pointing at the private unixODBC files).
#pragma once

#include <gtest/gtest.h>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "database/database.h"

namespace gleanwell::dbtest {

// DayFirstServer: the same server reached by a login whose session reads dates day first (as a
// server set up for a day-first country does), before the program sets anything.
enum class Backend { PlainFile, EncryptedFile, Server, DayFirstServer };

inline bool IsServer(Backend backend) {
    return backend == Backend::Server || backend == Backend::DayFirstServer;
}

struct ServerSettings {
    QString dsn;
    QString user;
    QString password;
    // "DSN=...;" without credentials.
    QString DsnText() const { return QStringLiteral("DSN=") + dsn + u';'; }
    // "DSN=...;UID=...;PWD=...;".
    QString FullText() const;
};

// The server named by the environment, or nothing when it names none.
std::optional<ServerSettings> ServerFromEnvironment();

// The back end's name as a test name suffix ("PlainFile", "EncryptedFile", "PostgreSQL"), for
// INSTANTIATE_TEST_SUITE_P.
inline std::string BackendName(const ::testing::TestParamInfo<Backend>& param) {
    switch (param.param) {
        case Backend::PlainFile:
            return "PlainFile";
        case Backend::EncryptedFile:
            return "EncryptedFile";
        case Backend::DayFirstServer:
            return "DayFirstPostgreSQL";
        case Backend::Server:
            break;
    }
    return "PostgreSQL";
}

// True when the server tests must run: under CI (the variable CI set and not empty) a missing
// server fails them rather than skipping them, so that a green run has tested the server.
inline bool ServerRequired() {
    return !qEnvironmentVariable("CI").isEmpty();
}

// One database of a back end with a fresh Consultants-shaped table of its own.
class BackendHarness {
  public:
    explicit BackendHarness(Backend backend);
    ~BackendHarness();

    // Empty when the back end can be used; otherwise why not.
    QString Unavailable() const { return m_unavailable; }
    // Creates the database (for files) and the table. Throws DatabaseError.
    void Prepare();
    // A new connection to the database.
    std::unique_ptr<Database> Open();
    // The table's name, to be used in queries.
    const QString& Table() const { return m_table; }
    Backend Kind() const { return m_backend; }
    // Adds a candidate row.
    void Insert(Database& db, int id, const QString& name, const QDateTime& created,
                const QDateTime& edited, const QVariant& summary = {});

  private:
    Backend m_backend;
    QString m_unavailable;
    QString m_table;
    QTemporaryDir m_dir;
    QString m_path;
    std::optional<ServerSettings> m_server;
    bool m_created = false;
};

// A test run once per back end: SetUp makes the back end's database with its fresh table and
// opens it (skipping the test when the back end cannot be used here), then calls Fill.
class BackendFixture : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        m_harness = std::make_unique<BackendHarness>(GetParam());
        if (!m_harness->Unavailable().isEmpty()) {
            if (ServerRequired()) {
                FAIL() << m_harness->Unavailable().toStdString() << ", and CI is set";
            }
            GTEST_SKIP() << m_harness->Unavailable().toStdString();
        }
        m_harness->Prepare();
        m_db = m_harness->Open();
        Fill();
    }
    // Adds the test's rows.
    virtual void Fill() {}

    std::unique_ptr<BackendHarness> m_harness;
    std::unique_ptr<Database> m_db;
};

}  // namespace gleanwell::dbtest
