// Opening with stored and typed credentials, on a file database and on the PostgreSQL server.
#include "database/connection.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "backend_fixture.h"
#include "database/table_utils.h"
#include "platform/settings_store.h"
#include "shell/prompts.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

const QString kPasswordPrompt =
    QStringLiteral("Please Enter Database Password.\r\nPassword is Case Sensitive.");
const QString kUserPrompt =
    QStringLiteral("Please Enter Database Username.\r\nUsername is Case Sensitive.");

// SetUp points XDG_CONFIG_HOME at m_home, so each test's stored settings start empty.
// ATypedPasswordThatCannotBeStoredIsSaidSo relies on this to block them.
class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
    }
    // Creates a database protected by key, or by no password when key is empty, holding a
    // Consultants table for FieldExists to find.
    QString MakeFile(const QString& name, const QString& key) {
        const QString path = m_dir.filePath(name);
        DBEngine engine;
        engine.CreateDatabase(path, key)->Execute(
            "CREATE TABLE Consultants (ConsIntID INTEGER PRIMARY KEY, uuResumeText TEXT)");
        return path;
    }
    // Reads one stored setting; an unset key reads as "" here.
    static QString Stored(const QString& key) { return GetSetting("Corvane", "General", key); }

    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    ScriptedPrompts m_prompts;
};

// A file with no password opens without a prompt, stores nothing and leaves connect empty.
TEST_F(ConnectionTest, FileDatabaseWithoutPasswordOpensAtOnce) {
    DBSession session;
    QString name = MakeFile("plain.MDB", "");
    QString connect;
    QString password;
    auto db = OpenDB(session, m_prompts, name, std::nullopt, false, connect, 0, password);
    ASSERT_TRUE(db);
    EXPECT_EQ(session.DBType, kDBTypeAccess);
    EXPECT_TRUE(m_prompts.History().empty());
    EXPECT_EQ(Stored("Bpxfas"), "");
    EXPECT_EQ(connect, "");
}

// A typed password gets one masked prompt with an empty default. Its ';' and '&' pass unchanged
// into connect, and the stored value is scrambled, not plain. A later session then opens with no
// prompt at all.
TEST_F(ConnectionTest, TypedFilePasswordIsStoredScrambledAndUsedNextTime) {
    QString name = MakeFile("secret.mdb", "Tr0ub4dor;&3");
    {
        DBSession session;
        m_prompts.QueueInput("Tr0ub4dor;&3");
        QString connect;
        QString password;
        auto db = OpenDB(session, m_prompts, name, false, false, connect, 0, password);
        ASSERT_TRUE(db);
        ASSERT_EQ(m_prompts.History().size(), 1u);
        const auto& box = m_prompts.History().front();
        EXPECT_EQ(box.text, kPasswordPrompt);
        EXPECT_EQ(box.title, "Enter Password");
        EXPECT_TRUE(box.masked);
        EXPECT_EQ(box.defaultText, "");
        EXPECT_EQ(password, "Tr0ub4dor;&3");
        EXPECT_EQ(connect, ";pwd=Tr0ub4dor;&3");
        EXPECT_EQ(Stored("Bpxfas"), ScrambleText("Tr0ub4dor;&3"));
        EXPECT_NE(Stored("Bpxfas"), "Tr0ub4dor;&3");

        // The run's ADO connection and processor text are made with an empty password; the one
        // that worked is used instead.
        auto ado = OpenADOConnection(session, name, std::nullopt, false, "", 0, "");
        EXPECT_TRUE(ado->IsOpen());
        EXPECT_TRUE(GetOLEDBConnectString(session, name, "").endsWith("Password = Tr0ub4dor;&3"));
    }
    // A new session has no remembered password, so the stored setting alone must supply it.
    DBSession next;
    QString connect;
    QString password;
    auto db = OpenDB(next, m_prompts, name, false, false, connect, 0, password);
    ASSERT_TRUE(db);
    EXPECT_EQ(m_prompts.History().size(), 1u);  // no second prompt
    EXPECT_EQ(password, "Tr0ub4dor;&3");
}

TEST_F(ConnectionTest, ATypedPasswordThatCannotBeStoredIsSaidSo) {
    QString name = MakeFile("secret.mdb", "pw");
    // Something that is not a folder where the settings folder goes: nothing can be stored.
    QFile blocker(m_home.filePath("gleanwell"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DBSession session;
    m_prompts.QueueInput("pw");
    QString connect;
    QString password;
    ASSERT_TRUE(OpenDB(session, m_prompts, name, false, false, connect, 0, password));
    ASSERT_EQ(m_prompts.Messages().size(), 1);
    const QString message = m_prompts.Messages().front();
    EXPECT_TRUE(message.startsWith("The database login works, but it could not be stored"))
        << message.toStdString();
    // The message must not show the typed password in connection form.
    EXPECT_FALSE(message.contains("pw;")) << message.toStdString();
    EXPECT_EQ(m_prompts.History().back().icon, MessageIcon::Exclamation);
}

// A wrong typed password raises kNotValidPassword from "DAO" without echoing it. The stale stored
// value stays, the one queued answer is used up, and the ADO open fails as well.
TEST_F(ConnectionTest, WrongTypedFilePasswordRaisesWithoutStoring) {
    QString name = MakeFile("secret.mdb", "right");
    SaveSetting("Corvane", "General", "Bpxfas", ScrambleText("stale"));
    DBSession session;
    m_prompts.QueueInput("wrong");
    QString connect;
    QString password;
    try {
        OpenDB(session, m_prompts, name, false, false, connect, 0, password);
        ADD_FAILURE() << "opened";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.Number(), dberr::kNotValidPassword);
        EXPECT_EQ(error.Source(), "DAO");
        EXPECT_FALSE(error.Description().contains("wrong"));
    }
    EXPECT_EQ(Stored("Bpxfas"), ScrambleText("stale"));
    EXPECT_EQ(m_prompts.PendingAnswers(), 0);
    EXPECT_THROW(OpenADOConnection(session, name, false, false, "", 0, ""), DatabaseError);
}

TEST_F(ConnectionTest, OtherFileErrorsRaiseAtOnceWithoutAPrompt) {
    QByteArray jet(2048, '\0');
    // One file is missing; the other only carries a header string. Each raises its own number
    // naming the path, and neither reaches a password prompt.
    jet.replace(4, 15, "Standard Jet DB");
    QFile access(m_dir.filePath("real-access.mdb"));
    ASSERT_TRUE(access.open(QIODevice::WriteOnly));
    access.write(jet);
    access.close();
    const struct {
        QString name;
        long number;
    } cases[] = {{m_dir.filePath("missing.mdb"), dberr::kCannotFindFile},
                 {access.fileName(), dberr::kUnrecognizedFormat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        DBSession session;
        QString name = c.name;
        QString connect;
        QString password;
        try {
            OpenDB(session, m_prompts, name, false, false, connect, 0, password);
            ADD_FAILURE() << "opened";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Number(), c.number);
            EXPECT_EQ(error.Source(), "DAO");
            EXPECT_TRUE(error.Description().contains(c.name));
        }
        EXPECT_TRUE(m_prompts.History().empty());
    }
}

// The first call prompts for the password and later calls reuse it, so History holds one box. The
// padded upper-case name still matches.
TEST_F(ConnectionTest, FieldExistsByNamePromptsOnceAndLeavesTheNameAlone) {
    const QString name = MakeFile("secret.mdb", "pw");
    DBSession session;
    m_prompts.QueueInput("pw");
    EXPECT_TRUE(FieldExists(session, m_prompts, name, "Consultants", " UURESUMETEXT "));
    EXPECT_FALSE(FieldExists(session, m_prompts, name, "Consultants", "Summary"));
    EXPECT_EQ(m_prompts.History().size(), 1u);
    EXPECT_THROW(FieldExists(session, m_prompts, name, "NoSuchTable", "x"), DatabaseError);
}

TEST_F(ConnectionTest, ConnectionTextsAndNames) {
    DBSession session;
    EXPECT_TRUE(IsFileDatabaseName("C:\\Data\\Corvane.MDB"));
    EXPECT_FALSE(IsFileDatabaseName("DSN=Corvane;"));
    EXPECT_FALSE(IsFileDatabaseName("C:\\Data\\Corvane."));
    EXPECT_FALSE(IsFileDatabaseName("Corvane"));
    // A file name becomes a full provider text with an empty password, while a DSN text is
    // returned unchanged and its password argument ignored.
    EXPECT_EQ(GetOLEDBConnectString(session, "C:\\x.mdb", ""),
              "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\x.mdb;Jet OLEDB:Database "
              "Password = ");
    EXPECT_EQ(GetOLEDBConnectString(session, "DSN=x;UID=a;PWD=b;", "ignored"),
              "DSN=x;UID=a;PWD=b;");
    EXPECT_EQ(AppendCredentials("DSN=x;", "sa", "pw"), "DSN=x;UID=sa;PWD=pw;");
    // A missing ';' after the base is added, and a password containing ';' is wrapped in braces.
    EXPECT_EQ(AppendCredentials("DSN=x", "sa", "a;b"), "DSN=x;UID=sa;PWD={a;b};");
    EXPECT_EQ(MaskPassword(AppendCredentials("DSN=x;", "sa", "a;b}")), "DSN=x;UID=sa;************");
}

// The server flows need the PostgreSQL server that scripts/test starts.
class ServerConnectionTest : public ConnectionTest {
  protected:
    // Needs a server from the environment. Without one the test is skipped, or failed when a
    // server is required.
    void SetUp() override {
        ConnectionTest::SetUp();
        m_server = dbtest::ServerFromEnvironment();
        if (!m_server) {
            if (dbtest::ServerRequired()) {
                FAIL() << "no PostgreSQL server named (GLEANWELL_PG_DSN unset), and CI is set";
            }
            GTEST_SKIP() << "no PostgreSQL server named (GLEANWELL_PG_DSN unset); scripts/test "
                            "starts one";
        }
    }
    std::optional<dbtest::ServerSettings> m_server;
};

TEST_F(ServerConnectionTest, StoredCredentialsThatWorkAreAppendedToTheName) {
    SaveSetting("Corvane", "General", "SSUN", m_server->user);
    SaveSetting("Corvane", "General", "SSPW", ScrambleText(m_server->password));
    DBSession session;
    QString name = m_server->DsnText();
    QString connect;
    QString password;
    auto db = OpenDB(session, m_prompts, name, std::nullopt, false, connect, 0, password);
    ASSERT_TRUE(db);
    // Stored user and password that work are appended to name as UID and PWD, with no prompt.
    EXPECT_EQ(name,
              m_server->DsnText() + "UID=" + m_server->user + ";PWD=" + m_server->password + ";");
    EXPECT_TRUE(m_prompts.History().empty());
    EXPECT_EQ(session.DBType, kDBTypeSQLServer);
    // 60 is also what LoginTimeoutIsClamped gets for a timeout of 0.
    EXPECT_EQ(session.DBLoginTimeout, 60);
    EXPECT_TRUE(FieldExists(*db, "Consultants", "uuResumeText"));
    // The same name then opens the ADO connection and is the processor's text.
    auto ado = OpenADOConnection(session, name, std::nullopt, false, connect, 0, "");
    EXPECT_TRUE(ado->IsOpen());
    EXPECT_EQ(GetOLEDBConnectString(session, name, ""), name);
}

TEST_F(ServerConnectionTest, AServerPasswordNeverReachesAFileConnection) {
    const QString file = MakeFile("secret.mdb", "file-pw");
    SaveSetting("Corvane", "General", "Bpxfas", ScrambleText("file-pw"));
    SaveSetting("Corvane", "General", "SSUN", m_server->user);
    SaveSetting("Corvane", "General", "SSPW", ScrambleText(m_server->password));
    DBSession session;
    QString name = file;
    QString connect;
    QString password;
    ASSERT_TRUE(OpenDB(session, m_prompts, name, false, false, connect, 0, password));
    QString server = m_server->DsnText();
    ASSERT_TRUE(OpenODBCDirect(session, m_prompts, server));
    // The server password stays in the session, yet the file's connection text carries only the
    // file's own stored password.
    EXPECT_EQ(session.DBPassword, m_server->password);
    // The file's own password still serves the file connections given none.
    const QString text = GetOLEDBConnectString(session, file, "");
    EXPECT_TRUE(text.endsWith("Password = file-pw")) << MaskPassword(text).toStdString();
    EXPECT_FALSE(text.contains(m_server->password));
    EXPECT_TRUE(OpenADOConnection(session, file, std::nullopt, false, "", 0, "")->IsOpen());
    EXPECT_TRUE(m_prompts.History().empty());
}

// When stored credentials fail, the user prompt is unmasked and defaults to the stored user; the
// password prompt is masked. The pair that works is then stored and appended to name, with no
// message.
TEST_F(ServerConnectionTest, StoredCredentialsThatFailAreFollowedByPromptsAndStored) {
    SaveSetting("Corvane", "General", "SSUN", m_server->user);
    SaveSetting("Corvane", "General", "SSPW", ScrambleText("not-the-password"));
    m_prompts.QueueInput(m_server->user);
    m_prompts.QueueInput(m_server->password);
    DBSession session;
    QString name = m_server->DsnText();
    auto db = OpenODBCDirect(session, m_prompts, name);
    ASSERT_TRUE(db);
    ASSERT_EQ(m_prompts.History().size(), 2u);
    EXPECT_EQ(m_prompts.History()[0].text, kUserPrompt);
    EXPECT_EQ(m_prompts.History()[0].title, "Enter Username");
    EXPECT_EQ(m_prompts.History()[0].defaultText, m_server->user);
    EXPECT_FALSE(m_prompts.History()[0].masked);
    EXPECT_EQ(m_prompts.History()[1].text, kPasswordPrompt);
    EXPECT_TRUE(m_prompts.History()[1].masked);
    EXPECT_EQ(Stored("SSUN"), m_server->user);
    EXPECT_EQ(Stored("SSPW"), ScrambleText(m_server->password));
    EXPECT_EQ(name,
              m_server->DsnText() + "UID=" + m_server->user + ";PWD=" + m_server->password + ";");
    EXPECT_TRUE(m_prompts.Messages().isEmpty());
}

// When typed credentials fail, the open returns nothing, shows no message and stores nothing. Name
// still receives the last pair, with the ';' in the password braced.
TEST_F(ServerConnectionTest, TypedCredentialsThatFailGiveNothingAndNoMessage) {
    m_prompts.QueueInput("nobody");
    m_prompts.QueueInput("pa;ss");
    DBSession session;
    QString name = m_server->DsnText();
    auto db = OpenODBCDirect(session, m_prompts, name);
    EXPECT_FALSE(db);
    EXPECT_TRUE(m_prompts.Messages().isEmpty());
    // Nothing was ever stored, so the stored attempt used the default user name.
    EXPECT_EQ(m_prompts.History()[0].defaultText, "Username");
    EXPECT_EQ(name, m_server->DsnText() + "UID=nobody;PWD={pa;ss};");
    EXPECT_EQ(Stored("SSUN"), "");
    EXPECT_EQ(session.DBType, kDBTypeSQLServer);
    EXPECT_THROW(FieldExists(session, m_prompts, "DSN=NoSuchDsn;", "Consultants", "x"),
                 DatabaseError);
}

// A failure not about credentials shows one Critical message. The connection text is masked and
// the message ends with the error list, while name itself is left unchanged.
TEST_F(ServerConnectionTest, OtherFailuresShowTheMaskedTextAndEveryError) {
    DBSession session;
    QString name = "DSN=NoSuchDsn;UID=sa;PWD=hunter2;";
    auto db = OpenODBCDirect(session, m_prompts, name);
    EXPECT_FALSE(db);
    ASSERT_EQ(m_prompts.Messages().size(), 1);
    const QString message = m_prompts.Messages().front();
    // The mask replaces the PWD item character for character: "PWD=hunter2;" is 12 characters, so
    // 12 stars.
    EXPECT_TRUE(
        message.startsWith("Error opening database (DSN=NoSuchDsn;UID=sa;************) \r\n"))
        << message.toStdString();
    EXPECT_FALSE(message.contains("hunter2"));
    EXPECT_TRUE(message.endsWith("3146 - ODBC--call failed. - DAO.Workspace\r\n"))
        << message.toStdString();
    EXPECT_EQ(m_prompts.History().front().icon, MessageIcon::Critical);
    EXPECT_EQ(name, "DSN=NoSuchDsn;UID=sa;PWD=hunter2;");

    // A driver that does not exist, and a garbage text, are just other failures.
    QString noDriver = "Driver={No Such Driver};UID=sa;PWD={a;b};";
    EXPECT_FALSE(OpenODBCDirect(session, m_prompts, noDriver));
    QString garbage = QStringLiteral("DSN=\x01\x02;;==;{{{");
    EXPECT_FALSE(OpenODBCDirect(session, m_prompts, garbage));
    // Each failed open adds one message, so three in all.
    ASSERT_EQ(m_prompts.Messages().size(), 3);
    EXPECT_TRUE(m_prompts.Messages()[1].startsWith(
        "Error opening database (Driver={No Such Driver};UID=sa;**********) \r\n"))
        << m_prompts.Messages()[1].toStdString();
}

// The full server text opens a database where the helper functions and the Documents and
// Consultants tables exist.
TEST_F(ServerConnectionTest, TheServerProvidesTheHostsTablesAndFunctions) {
    DBSession session;
    QString name = m_server->FullText();
    auto db = OpenODBCDirect(session, m_prompts, name);
    ASSERT_TRUE(db);
    auto rs = db->OpenRecordset(
        "SELECT dbo.TrimVBA('  a b  ') AS trimmed, dbo.IsNullVBA(NULL::text, 'z') AS fallback",
        RecordsetType::Snapshot, 0, LockType::ReadOnly);
    EXPECT_EQ(rs->Value("trimmed").toString(), "a b");
    EXPECT_EQ(rs->Value("fallback").toString(), "z");
    EXPECT_TRUE(FieldExists(*db, "Documents", "Content"));
    EXPECT_TRUE(FieldExists(*db, "Consultants", "EditDate"));
}

TEST_F(ServerConnectionTest, LoginTimeoutIsClamped) {
    // Given timeouts map as 0 to 60, 5 up to 15, 100 kept, and 1000 down to 300. The session and
    // the workspace both end with the clamped value.
    for (const auto& [given, used] : {std::pair{0, 60}, {5, 15}, {100, 100}, {1000, 300}}) {
        SCOPED_TRACE(given);
        DBSession session;
        session.DBLoginTimeout = given;
        QString name = m_server->FullText();
        EXPECT_TRUE(OpenODBCDirect(session, m_prompts, name));
        EXPECT_EQ(session.DBLoginTimeout, used);
        EXPECT_EQ(session.ODBCWorkspace()->LoginTimeout(), used);
    }
}

}  // namespace
}  // namespace gleanwell
