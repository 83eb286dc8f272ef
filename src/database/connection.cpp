/*
 * Opens the host's databases and ADO-style connections, trying credentials in turn: as given, then
 * read from the user's settings, then typed through Prompts, and saving typed ones once they work.
 * Names ending in "mdb" are opened as file databases through DBEngine::OpenDatabase with a ";pwd="
 * connect text. Other names go through the session's single ODBC workspace, created on the first
 * server open. DBSession carries state across calls: the engine, the workspace, the last user name
 * and password, DBType, and the file password recorded once a stored or typed one worked.
 * GetOLEDBConnectString and OpenADOConnection reuse that file password when they are given an
 * empty one.
 */
#include "database/connection.h"

#include "database/detail/connection.h"
#include "platform/settings_store.h"
#include "shell/prompts.h"
#include "shell/text_routines.h"

namespace gleanwell {

namespace {

// Application, section and keys under which GetSetting and SaveSetting keep the credentials;
// stored password values pass through ScrambleText both when saved and when read back.
const QString kApplication = QStringLiteral("Corvane");
const QString kSection = QStringLiteral("General");
const QString kFilePasswordKey = QStringLiteral("Bpxfas");
const QString kUserKey = QStringLiteral("SSUN");
const QString kServerPasswordKey = QStringLiteral("SSPW");
// Stored in place of a server password that was never saved; unscrambled like a stored value,
// so the stored-credentials attempt is made and fails.
const QString kPlaceholderPassword = QStringLiteral("Password");

const QString kPasswordPrompt =
    QStringLiteral("Please Enter Database Password.\r\nPassword is Case Sensitive.");
const QString kPasswordTitle = QStringLiteral("Enter Password");
const QString kUserPrompt =
    QStringLiteral("Please Enter Database Username.\r\nUsername is Case Sensitive.");
const QString kUserTitle = QStringLiteral("Enter Username");

// A typed login that works but could not be stored is asked for again next time: say why.
void SaveTypedCredentials(Prompts& prompts,
                          const std::vector<std::pair<QString, QString>>& values) {
    // The setting call comes before "&& saved" so every value is still attempted after one fails;
    // written the other way round, the short-circuit would skip the later saves.
    bool saved = true;
    for (const auto& [key, value] : values) {
        saved = SaveSetting(kApplication, kSection, key, value) && saved;
    }
    // The open has already succeeded, so a failed save only earns a warning and is never raised.
    if (!saved) {
        prompts.ShowMessage(
            QStringLiteral("The database login works, but it could not be stored in ") +
                SettingsFilePath(kApplication) +
                QStringLiteral(";\r\nit will be asked for again next time."),
            MessageIcon::Exclamation);
    }
}

// Keeps the number, description and record list and replaces only the source with "DAO"; being
// noreturn, it can end a path that must otherwise return a database.
[[noreturn]] void RaiseAsDAO(const DatabaseError& error) {
    throw DatabaseError(error.Number(), QStringLiteral("DAO"), error.Description(),
                        error.Records());
}

// Writes the result back into the session: 0 becomes 60, and then values are clamped, so 5 becomes
// 15, 600 becomes 300 and 90 stays 90.
int NormalisedLoginTimeout(DBSession& session) {
    if (session.DBLoginTimeout == 0) {
        session.DBLoginTimeout = 60;
    }
    session.DBLoginTimeout = MinOf(300, MaxOf(15, session.DBLoginTimeout));
    return session.DBLoginTimeout;
}

// The password to put into a file database's connection text: the one given, or, when that is
// empty, the session's password once it is known to open the file.
QString EffectiveFilePassword(const DBSession& session, const QString& password) {
    // A given password always wins; an empty one falls back only after SetFilePassword has run, so
    // an empty session password is never used by mistake.
    if (password.isEmpty() && session.FilePasswordWorks()) {
        return session.FilePassword();
    }
    return password;
}

// Makes at most three attempts; `connect` and `password` are out-values that change as the
// attempts go, so after a failure they hold the last attempt's values.
std::unique_ptr<Database> OpenFileDatabase(DBSession& session, Prompts& prompts,
                                           const QString& name, bool options, bool readOnly,
                                           QString& connect, QString& password) {
    // Set before any attempt, so DBType reads kDBTypeAccess even when the open throws.
    session.DBType = kDBTypeAccess;
    DBEngine& engine = session.Engine();
    // One attempt with `connect`: nothing when the password is not valid, any other error raised
    // as DAO's.
    auto tryOpen = [&]() -> std::unique_ptr<Database> {
        try {
            return engine.OpenDatabase(name, options, readOnly, connect);
        } catch (const DatabaseError& error) {
            // Only a not-valid-password error moves on to the next attempt; the null return is the
            // signal for that.
            if (error.Number() != dberr::kNotValidPassword) {
                RaiseAsDAO(error);
            }
        }
        return nullptr;
    };
    if (auto db = tryOpen()) {
        return db;
    }
    // Drops the errors left by the failed attempt before the next one.
    engine.ClearErrors();
    // The stored value is unscrambled and put into the session and `password` before it is tried,
    // so both hold it even when it fails.
    session.DBPassword = ScrambleText(GetSetting(kApplication, kSection, kFilePasswordKey));
    password = session.DBPassword;
    connect = QStringLiteral(";pwd=") + session.DBPassword;
    if (auto db = tryOpen()) {
        // The file password is recorded only for a stored or typed password; when `connect` as
        // given worked, FilePasswordWorks stays false.
        session.SetFilePassword(session.DBPassword);
        return db;
    }
    engine.ClearErrors();
    // A masked box that starts empty; unlike the stored attempt, a wrong typed password is not
    // retried but raised as DAO's.
    session.DBPassword = prompts.InputBox(kPasswordPrompt, kPasswordTitle, QString(), true);
    connect = QStringLiteral(";pwd=") + session.DBPassword;
    try {
        auto db = engine.OpenDatabase(name, options, readOnly, connect);
        // `password` is updated only on success, then the typed password is saved in scrambled
        // form.
        password = session.DBPassword;
        SaveTypedCredentials(prompts, {{kFilePasswordKey, ScrambleText(session.DBPassword)}});
        session.SetFilePassword(session.DBPassword);
        return db;
    } catch (const DatabaseError& error) {
        RaiseAsDAO(error);
    }
}

}  // namespace

DBSession::DBSession() = default;
DBSession::~DBSession() = default;

// Created on first use; the reference stays valid as long as the session, which owns the engine.
DBEngine& DBSession::Engine() {
    if (!m_engine) {
        m_engine = std::make_unique<DBEngine>();
    }
    return *m_engine;
}

// The extension is lower-cased before the comparison, so "DATA.MDB" counts as a file database.
bool IsFileDatabaseName(const QString& name) {
    return GetExtension(name, false).toLower() == u"mdb";
}

// For "DSN=x" this gives "DSN=x;UID=u;PWD=p;". "DSN=x;" gets no second separator, and an empty
// text starts directly with "UID=". Both values pass through OdbcConnectionValue.
QString AppendCredentials(const QString& connectionText, const QString& user,
                          const QString& password) {
    QString text = connectionText;
    if (!text.isEmpty() && !text.endsWith(u';')) {
        text += u';';
    }
    return text + QStringLiteral("UID=") + OdbcConnectionValue(user) + QStringLiteral(";PWD=") +
           OdbcConnectionValue(password) + u';';
}

// Dispatches on the extension; a missing `options` counts as false. Because DatabaseError is built
// on Error, the catch below also catches database errors that leave OpenODBCDirect.
std::unique_ptr<Database> OpenDB(DBSession& session, Prompts& prompts, QString& name,
                                 std::optional<bool> options, bool readOnly, QString& connect,
                                 short unused, QString& password) {
    Q_UNUSED(unused);
    if (IsFileDatabaseName(name)) {
        return OpenFileDatabase(session, prompts, name, options.value_or(false), readOnly, connect,
                                password);
    }
    try {
        return OpenODBCDirect(session, prompts, name);
    } catch (const Error&) {
        // Only creating or configuring the workspace can throw; the open then gives nothing.
        return nullptr;
    }
}

std::unique_ptr<Database> OpenODBCDirect(DBSession& session, Prompts& prompts,
                                         QString& connectionText) {
    // Normalised first, so the session holds the clamped value and both timeouts below agree.
    const int timeout = NormalisedLoginTimeout(session);
    DBEngine& engine = session.Engine();
    // The workspace is created once; the engine's timeout is set only then. The workspace's own
    // timeout is reset on every call, so a changed DBLoginTimeout still takes effect.
    if (session.ODBCWorkspace() == nullptr) {
        engine.SetLoginTimeout(static_cast<qint16>(timeout));
        session.SetODBCWorkspace(
            &engine.CreateWorkspace(QStringLiteral("NewODBCDirect"), QString(), QString(), 1));
    }
    Workspace& workspace = *session.ODBCWorkspace();
    workspace.SetLoginTimeout(timeout);
    // Clears the list so the errors checked below come from this open only.
    engine.ClearErrors();

    // Workspace::OpenDatabase strips this prefix again before handing the text to the ODBC layer.
    const QString odbcName = QStringLiteral("ODBC;");
    std::unique_ptr<Database> db;
    // Kept for the message in case the engine's error list turns out empty.
    long lastNumber = 0;
    QString lastDescription;
    try {
        db = workspace.OpenDatabase(odbcName, 1, false, odbcName + connectionText);
    } catch (const DatabaseError& error) {
        lastNumber = error.Number();
        lastDescription = error.Description();
    }
    if (!db) {
        const std::vector<EngineError> errors = engine.Errors();
        // Only a refused login leads to the stored and typed retries; any other failure just shows
        // a message and returns null.
        if (!errors.empty() && IsLoginRefused(errors)) {
            engine.ClearErrors();
            // When nothing is stored, the defaults "Username" and the placeholder are tried, so
            // the stored attempt is always made.
            session.DBUserName =
                GetSetting(kApplication, kSection, kUserKey, QStringLiteral("Username"));
            session.DBPassword = ScrambleText(
                GetSetting(kApplication, kSection, kServerPasswordKey, kPlaceholderPassword));
            // The stored credentials go onto the original text; `connectionText` is replaced only
            // when they work.
            const QString full =
                AppendCredentials(connectionText, session.DBUserName, session.DBPassword);
            try {
                db = workspace.OpenDatabase(odbcName, 1, false, odbcName + full);
                connectionText = full;
            } catch (const DatabaseError&) {
                engine.ClearErrors();
                // The user box is pre-filled with the stored or default name. The typed
                // credentials are appended to the still-original text, so the credentials appear
                // once, and `connectionText` keeps them even when the attempt fails.
                session.DBUserName =
                    prompts.InputBox(kUserPrompt, kUserTitle, session.DBUserName, false);
                session.DBPassword =
                    prompts.InputBox(kPasswordPrompt, kPasswordTitle, QString(), true);
                connectionText =
                    AppendCredentials(connectionText, session.DBUserName, session.DBPassword);
                try {
                    db = workspace.OpenDatabase(odbcName, 1, false, odbcName + connectionText);
                    // Saved only after the typed login opened: the user name as typed, the
                    // password scrambled.
                    SaveTypedCredentials(prompts,
                                         {{kUserKey, session.DBUserName},
                                          {kServerPasswordKey, ScrambleText(session.DBPassword)}});
                } catch (const DatabaseError&) {
                    // A typed login that fails is left to the caller, without a message.
                }
            }
        } else if (!errors.empty()) {
            // MaskPassword keeps the password out of the message, and DAOErrorsText adds one line
            // per engine error.
            prompts.ShowMessage(QStringLiteral("Error opening database (") +
                                    MaskPassword(connectionText) + QStringLiteral(") \r\n") +
                                    DAOErrorsText(session),
                                MessageIcon::Critical);
        } else {
            // The fallback message uses the number and description caught from the thrown error.
            prompts.ShowMessage(QStringLiteral("Error opening database (") +
                                    MaskPassword(connectionText) + QStringLiteral(") \r\n") +
                                    QString::number(lastNumber) + QStringLiteral(" - ") +
                                    lastDescription,
                                MessageIcon::Critical);
        }
    }
    // Set even when `db` is null.
    session.DBType = kDBTypeSQLServer;
    return db;
}

ADOConnection::ADOConnection() = default;
ADOConnection::~ADOConnection() = default;

void ADOConnection::Open(const QString& connectionString, const QString& user,
                         const QString& password, int options) {
    Q_UNUSED(user);
    Q_UNUSED(password);
    Q_UNUSED(options);
    // Closing first means a reused object drops its earlier connection even when the new open
    // throws.
    Close();
    static const QString kDataSource = QStringLiteral("Data Source=");
    static const QString kPasswordKey = QStringLiteral(";Jet OLEDB:Database Password");
    // A "Provider=" text is taken as a file database and opened through
    // detail::OpenSqliteConnection; any other text is passed on as ODBC text.
    if (connectionString.startsWith(QLatin1String("Provider="), Qt::CaseInsensitive)) {
        const qsizetype sourceAt = connectionString.indexOf(kDataSource, 0, Qt::CaseInsensitive);
        if (sourceAt < 0) {
            throw DatabaseError(3706, QStringLiteral("ADODB.Connection"),
                                QStringLiteral("The connection string names no data source."));
        }
        // For "…;Data Source=C:\a.mdb;Jet OLEDB:Database Password = p;w", the path runs from here
        // to the password key, giving "C:\a.mdb". The key starts after the next "=", and its one
        // leading blank is dropped, giving "p;w".
        const qsizetype start = sourceAt + kDataSource.size();
        qsizetype end = connectionString.indexOf(kPasswordKey, start, Qt::CaseInsensitive);
        QString key;
        if (end >= 0) {
            // The password is the rest of the text after "=" and one blank, so it may hold ";".
            const qsizetype eq = connectionString.indexOf(u'=', end + kPasswordKey.size());
            key = eq < 0 ? QString() : connectionString.mid(eq + 1);
            if (key.startsWith(u' ')) {
                key.remove(0, 1);
            }
        } else {
            // Without a password key, the path ends at the next ";" or at the end of the text, and
            // the key stays empty.
            end = connectionString.indexOf(u';', start);
            if (end < 0) {
                end = connectionString.size();
            }
        }
        // Opened writable; a wrong password shows here, as Open's error.
        m_connection =
            detail::OpenSqliteConnection(connectionString.mid(start, end - start), false, key);
        return;
    }
    std::vector<EngineError> errors;
    m_connection = detail::OpenOdbcConnection(connectionString, ConnectionTimeout, errors);
    if (!m_connection) {
        // With no error records, a generic ODBC-call-failed record stands in, so the thrown error
        // still carries a number and a description.
        const EngineError first = errors.empty() ? EngineError{dberr::kOdbcCallFailed,
                                                               QStringLiteral("ODBC--call failed."),
                                                               QStringLiteral("ADODB.Connection"),
                                                               {}}
                                                 : errors.front();
        throw DatabaseError(first.number, QStringLiteral("ADODB.Connection"), first.description,
                            errors);
    }
}

bool ADOConnection::IsOpen() const {
    return m_connection != nullptr;
}

void ADOConnection::Close() noexcept {
    m_connection.reset();
}

// For server names only the session and the name are used. For a file the connection text comes
// from GetOLEDBConnectString, and DBType is set before Open, so it stays set even when Open
// throws.
std::unique_ptr<ADOConnection> OpenADOConnection(DBSession& session, const QString& name,
                                                 std::optional<bool> options, bool readOnly,
                                                 const QString& connect, short unused,
                                                 const QString& password) {
    Q_UNUSED(options);
    Q_UNUSED(readOnly);
    Q_UNUSED(connect);
    Q_UNUSED(unused);
    if (!IsFileDatabaseName(name)) {
        return OpenADOSQLServer(session, name);
    }
    session.DBType = kDBTypeAccess;
    auto connection = std::make_unique<ADOConnection>();
    connection->Open(GetOLEDBConnectString(session, name, password), QString(), QString(), -1);
    return connection;
}

std::unique_ptr<ADOConnection> OpenADOSQLServer(DBSession& session, const QString& connectionText) {
    // The normalised timeout is copied to the connection before Open. DBType changes only after
    // Open returns, since Open throws on failure.
    const int timeout = NormalisedLoginTimeout(session);
    auto connection = std::make_unique<ADOConnection>();
    connection->ConnectionTimeout = timeout;
    connection->Open(connectionText, QString(), QString(), -1);
    session.DBType = kDBTypeSQLServer;
    return connection;
}

QString GetOLEDBConnectString(const DBSession& session, const QString& name,
                              const QString& password) {
    // Server texts pass through unchanged.
    if (!IsFileDatabaseName(name)) {
        return name;
    }
    // The password is appended as it is. ADOConnection::Open takes everything after that "=" and
    // one blank, so a password holding ";" comes back whole.
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + name +
           QStringLiteral(";Jet OLEDB:Database Password = ") +
           EffectiveFilePassword(session, password);
}

// Empty when the engine's error list is empty.
QString DAOErrorsText(DBSession& session) {
    QString text;
    for (const EngineError& error : session.Engine().Errors()) {
        text += QString::number(error.number) + QStringLiteral(" - ") + error.description +
                QStringLiteral(" - ") + error.source + QStringLiteral("\r\n");
    }
    return text;
}

}  // namespace gleanwell
