// Opening the host's database: a file database (".mdb" names) or a server database ("DSN=..."
// texts), with the credentials tried first as given, then from the user's stored settings, then
// as typed by the user, and stored (scrambled) once typed ones work; when they cannot be stored,
// a message says that the login works but will be asked for again. Also the ADO-style
// connection that the run opens beside the database, and the processor's connection text.
//
// Prompts and messages go through the Prompts passed in. A password never appears in any
// message: connection texts are shown through MaskPassword.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "database/database.h"
#include "database/db_funcs.h"

namespace gleanwell {

class Prompts;

namespace detail {
class Connection;
}

// The state the open routines keep for the whole process (one per program run). The engine and
// the ODBC workspace are created on first use and live as long as the session.
class DBSession {
  public:
    DBSession();
    ~DBSession();
    DBSession(const DBSession&) = delete;
    DBSession& operator=(const DBSession&) = delete;

    // Kind of the database opened last: kDBTypeAccess, kDBTypeSQLServer, or empty.
    QString DBType;
    // Server login time-out in seconds; 0 means unset (60). Clamped to 15..300 at each use.
    int DBLoginTimeout = 0;
    // Server user name and database password last read from the settings or typed, for a file
    // or a server database, whichever was opened last.
    QString DBUserName;
    QString DBPassword;

    DBEngine& Engine();
    // The ODBC workspace, or null before the first server open.
    Workspace* ODBCWorkspace() const { return m_workspace; }
    void SetODBCWorkspace(Workspace* workspace) { m_workspace = workspace; }
    // True once a file database opened with a stored or typed password, so that later file
    // connections given an empty password can use it.
    bool FilePasswordWorks() const { return m_filePassword.has_value(); }
    // The password that opened the file database; empty when none did. Kept apart from
    // DBPassword, which a later server open overwrites with the server's password.
    QString FilePassword() const { return m_filePassword.value_or(QString()); }
    void SetFilePassword(const QString& password) { m_filePassword = password; }

  private:
    std::unique_ptr<DBEngine> m_engine;
    Workspace* m_workspace = nullptr;
    std::optional<QString> m_filePassword;
};

// True when the name's extension is "mdb" in any letter case.
bool IsFileDatabaseName(const QString& name);

// Opens the database that `name` names. A file database's name may be a Windows path, as the
// host's settings hold it ("C:\Corvane\Data\Corvane.mdb"): the file is reached through the
// drive table (NativePath), and messages name it as written. For a file database: tries
// `connect` as given, then on a
// wrong password the stored "Bpxfas" password, then one typed into a masked password box
// (stored scrambled when it works); `password` receives the password that worked and `connect`
// the last ";pwd=" text tried. Any other failure, and a typed password that fails, is thrown
// with source "DAO". For a server database see OpenODBCDirect; it never throws then and returns
// null when the open failed. `unused` is accepted for the callers' sake.
std::unique_ptr<Database> OpenDB(DBSession& session, Prompts& prompts, QString& name,
                                 std::optional<bool> options, bool readOnly, QString& connect,
                                 short unused, QString& password);

// Opens a server database. A login refused for its credentials is retried with the stored
// "SSUN"/"SSPW" credentials and then with a typed user name and password (stored when they
// work); the credentials are appended to `connectionText` ("UID=...;PWD=...;", values holding
// ";" braced). Other failures show "Error opening database (" + the masked text + ") " and the
// engine's errors through `prompts`. Returns null on failure; sets DBType to kDBTypeSQLServer.
std::unique_ptr<Database> OpenODBCDirect(DBSession& session, Prompts& prompts,
                                         QString& connectionText);

// A connection of the ADO kind: opened on a Jet OLE DB text (a file database with its password)
// or an ODBC connection text, read once so a wrong password shows, and kept until Close.
class ADOConnection {
  public:
    ADOConnection();
    ~ADOConnection();
    int ConnectionTimeout = 15;
    // Throws DatabaseError on failure. `user`, `password` and `options` are accepted for the
    // object model's sake; the connection string carries the credentials.
    void Open(const QString& connectionString, const QString& user = {},
              const QString& password = {}, int options = -1);
    bool IsOpen() const;
    void Close() noexcept;

  private:
    std::shared_ptr<detail::Connection> m_connection;
};

// Opens the ADO connection for `name` (a file database, or OpenADOSQLServer for other names).
// For a file database an empty `password` falls back to the session's DBPassword when that is
// known to work. Errors are thrown unchanged.
std::unique_ptr<ADOConnection> OpenADOConnection(DBSession& session, const QString& name,
                                                 std::optional<bool> options, bool readOnly,
                                                 const QString& connect, short unused,
                                                 const QString& password);
std::unique_ptr<ADOConnection> OpenADOSQLServer(DBSession& session, const QString& connectionText);

// The processor's connection text: for a file database
// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + name + ";Jet OLEDB:Database Password = " +
// password (an empty password falls back to a DBPassword known to work); other names unchanged.
QString GetOLEDBConnectString(const DBSession& session, const QString& name,
                              const QString& password);

// One line per entry of the engine's error list: number " - " description " - " source CR LF.
QString DAOErrorsText(DBSession& session);

// The connection text with "UID=" user ";PWD=" password ";" appended (values braced as needed);
// a ";" is put first when the text does not end with one.
QString AppendCredentials(const QString& connectionText, const QString& user,
                          const QString& password);

}  // namespace gleanwell
