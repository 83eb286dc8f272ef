// Gleanwell's database object model: an engine that opens databases, databases that open
// record sets, and record sets that walk, read and update rows. Two back ends stand behind it:
// file databases (names ending in ".mdb", any case) are SQLCipher files, and server databases
// ("DSN=..." texts) are reached through unixODBC.
//
// Field values are QVariant: Null (an invalid QVariant), text, integer, double, date-time or
// Boolean. Every failure is thrown as DatabaseError, which carries an error number, a source
// and a description, and the diagnostic records behind it; no message ever holds a password.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "shell/error.h"

namespace gleanwell {

namespace detail {
class Connection;
class RecordsetImpl;
}  // namespace detail

// One entry of the engine's error list.
struct EngineError {
    long number = 0;
    QString description;
    QString source;
    QString sqlState;  // empty for file databases
};

class DatabaseError : public Error {
  public:
    DatabaseError(long number, QString source, QString description,
                  std::vector<EngineError> records = {});
    // The diagnostic records behind this error, in the order the engine reported them.
    const std::vector<EngineError>& Records() const noexcept { return m_records; }

  private:
    std::vector<EngineError> m_records;
};

// Error numbers this layer raises.
namespace dberr {
inline constexpr long kCannotFindFile = 3024;
inline constexpr long kNotValidPassword = 3031;
inline constexpr long kUpdateWithoutEdit = 3020;
inline constexpr long kNoCurrentRecord = 3021;
inline constexpr long kReadOnly = 3027;
inline constexpr long kCannotOpen = 3049;
inline constexpr long kSyntaxError = 3075;
inline constexpr long kOdbcCallFailed = 3146;
inline constexpr long kRecordDeleted = 3167;
inline constexpr long kRecordLocked = 3260;
inline constexpr long kItemNotFound = 3265;
inline constexpr long kUnrecognizedFormat = 3343;
inline constexpr long kNotUpdatable = 3027;
inline constexpr long kLoginRefused = 18456;
}  // namespace dberr

enum class RecordsetType { Dynaset = 2, Snapshot = 4 };
enum class LockType { Pessimistic = 2, ReadOnly = 4 };

// A set of rows from one query, positioned on one row at a time.
//
// A dynaset is keyset-driven: the keys of the matching rows are read when it opens, and each
// row is read by its key when it becomes current, so updates made during a walk (even to the
// columns of the query's own condition) never make a row appear twice or vanish. A row deleted
// by someone else after the open is skipped. A dynaset needs a query on one table with a usable
// key (a declared INTEGER PRIMARY KEY in a file database, the primary key on a server).
// A snapshot holds a copy of all its rows and cannot be edited.
//
// Field names are compared without regard to case. The record set keeps its connection alive,
// so it stays usable after its Database object is closed or destroyed.
class Recordset {
  public:
    explicit Recordset(std::unique_ptr<detail::RecordsetImpl> impl);
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    // True when there is no current row (an empty set, or moved past the last row).
    bool EndOfSet() const;
    // The current row's value of a field. Throws 3021 at the end, 3265 for an unknown name.
    // While editing, a value set since Edit is returned.
    QVariant Value(const QString& name) const;
    int FieldCount() const;
    // How many rows the set holds, for showing progress: for a dynaset the number of keys read
    // at the open (rows deleted since then are still counted, rows added are not), for a
    // snapshot the number of rows copied. 0 after Close.
    int RecordCount() const;
    // Throws 3265 for an index out of range.
    QString FieldName(int index) const;
    // Throw 3021 when there is no current row. Moving while editing cancels the edit.
    void MoveNext();
    void MoveLast();

    // Locks the current row and reads it again, so that what is set builds on what is stored
    // now. Throws 3027 on a read-only set, 3021 without a current row, 3260 when the row is
    // locked by another user past the lock time-out, 3167 when the row was deleted.
    void Edit();
    // Sets a field's value in the edit buffer. Throws 3020 outside Edit, 3265 for an unknown name.
    void SetValue(const QString& name, const QVariant& value);
    // Writes the changed columns only, in one transaction, and ends the edit. On failure the
    // row is left as it was, the edit is cancelled and the error is thrown.
    void Update();
    // Ends an edit without writing; does nothing outside an edit.
    void CancelUpdate() noexcept;
    bool IsEditing() const;
    // Cancels any edit and releases the rows; later calls throw 3021. Safe to call twice.
    void Close() noexcept;

  private:
    std::unique_ptr<detail::RecordsetImpl> m_impl;
};

// An open database. Closing (or destroying) it releases its connection once no record set
// uses it any more.
class Database {
  public:
    explicit Database(std::shared_ptr<detail::Connection> connection);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens a record set on a query written in the Access dialect that the program sends
    // ("#m/d/yyyy#" dates, "SELECT TOP n", True/False); it is adapted to the back end here.
    // `options` is accepted for the object model's sake and must be 0.
    std::unique_ptr<Recordset> OpenRecordset(const QString& sql,
                                             RecordsetType type = RecordsetType::Dynaset,
                                             int options = 0,
                                             LockType lock = LockType::Pessimistic);
    // The same with values for the query's "?" parameters, so that no value is ever pasted into
    // the text. In a dynaset they may stand only after the table's name (WHERE, ORDER BY).
    std::unique_ptr<Recordset> OpenRecordset(const QString& sql,
                                             const std::vector<QVariant>& params,
                                             RecordsetType type, int options = 0,
                                             LockType lock = LockType::Pessimistic);
    // Runs a statement that returns no rows, with values for its "?" parameters (a file
    // database runs every statement of the text); returns the number of rows affected.
    long long Execute(const QString& sql, const std::vector<QVariant>& params = {});
    // How long Edit waits for a row lock, in seconds (default 10).
    void SetLockTimeout(int seconds);
    bool IsOpen() const { return m_connection != nullptr; }
    void Close() noexcept;

  private:
    std::shared_ptr<detail::Connection> m_connection;
    int m_lockTimeout = 10;
};

// Opens server databases through ODBC; its login time-out applies to every open.
class Workspace {
  public:
    int LoginTimeout() const { return m_loginTimeout; }
    void SetLoginTimeout(int seconds) { m_loginTimeout = seconds; }
    // Connects with the connection text after an optional "ODBC;" prefix; the driver never
    // prompts. On failure the engine's error list holds every diagnostic record, followed by
    // 3146 "ODBC--call failed.", and DatabaseError is thrown with the first record's number.
    std::unique_ptr<Database> OpenDatabase(const QString& name, int options, bool readOnly,
                                           const QString& connect);

  private:
    friend class DBEngine;
    explicit Workspace(class DBEngine& engine) : m_engine(engine) {}
    class DBEngine& m_engine;
    int m_loginTimeout = 20;
};

// The engine: opens file databases and creates the ODBC workspace. It keeps the error list of
// its last failed open.
class DBEngine {
  public:
    DBEngine();
    ~DBEngine();

    // Opens a file database. `name` is a native or a Windows path ("C:\Data\x.mdb", reached
    // through the drive table; see NativePath); messages show it as given. `connect` may carry
    // ";pwd=KEY". Throws 3024 for a missing file (or one on a drive the table does not map),
    // 3343 for a file that is no database of ours (an Access file included), 3031 when the key
    // is wrong or missing, 3049 for a corrupt file.
    std::unique_ptr<Database> OpenDatabase(const QString& name, bool exclusive, bool readOnly,
                                           const QString& connect);
    // Creates a new, empty file database, encrypted with `password` unless it is empty; `name`
    // as for OpenDatabase. Throws 3204 when the file exists.
    std::unique_ptr<Database> CreateDatabase(const QString& name, const QString& password);
    Workspace& CreateWorkspace(const QString& name, const QString& user, const QString& password,
                               int useType);
    int LoginTimeout() const { return m_loginTimeout; }
    void SetLoginTimeout(int seconds) { m_loginTimeout = seconds; }

    const std::vector<EngineError>& Errors() const { return m_errors; }
    void ClearErrors() { m_errors.clear(); }
    void SetErrors(std::vector<EngineError> errors) { m_errors = std::move(errors); }

  private:
    std::vector<EngineError> m_errors;
    std::unique_ptr<Workspace> m_workspace;
    int m_loginTimeout = 20;
};

// True when a failed server login was refused for its credentials, as opposed to any other
// failure: SQL Server's native 18452 or 18456 in any record, SQLSTATE 28000 or 28P01, or a
// PostgreSQL server's authentication-failure message (psqlODBC reports every failed connect as
// 08001).
bool IsLoginRefused(const std::vector<EngineError>& records);

}  // namespace gleanwell
