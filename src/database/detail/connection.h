// The back-end interface behind the object model. One generic record set works on it; each back
// end (SQLCipher, ODBC) supplies queries, keys, transactions and its dialect.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "database/database.h"
#include "database/detail/sql_text.h"

namespace gleanwell::detail {

using Row = std::vector<QVariant>;

// Receives the rows of a query one by one; returns false to stop early.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void Columns(const QStringList& names) = 0;
    virtual bool Add(Row row) = 0;
};

class Connection {
  public:
    virtual ~Connection() = default;

    // How the Access dialect is adapted for this back end.
    virtual DialectOptions Dialect() const = 0;
    // Runs a query (already in this back end's dialect) with positional parameters and feeds
    // its column names and rows to `sink`.
    virtual void Query(const QString& sql, const std::vector<QVariant>& params, RowSink& sink) = 0;
    // Runs a statement; returns the number of rows it changed.
    virtual long long Execute(const QString& sql, const std::vector<QVariant>& params) = 0;
    // The key columns of a table, for keyset record sets. Throws a clear error naming the table
    // when it has no usable key. `reference` names the same table in SQL as the statement
    // wrote it: a name written bare stays bare (the server folds its case as it did for the
    // statement), a quoted one is quoted afresh.
    virtual QStringList KeyColumns(const QString& schema, const QString& table,
                                   const QString& reference) = 0;
    // Starts a transaction for an edit, with a lock time-out in seconds.
    virtual void BeginEdit(int lockTimeoutSeconds) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    // Text placed after the table's name (SQL Server's lock hint) and at the end of the
    // statement (FOR UPDATE) when a row is read for an edit.
    virtual QString LockHintAfterTable() const { return {}; }
    virtual QString LockClauseAtEnd() const { return {}; }
    // A value that changes whenever the database may have changed since it was last taken
    // (by any connection, this one included), or nothing when the back end cannot tell. Lets an
    // edit skip re-reading a row that cannot have changed since it was read.
    virtual std::optional<qint64> ChangeStamp() { return std::nullopt; }
    // A quoted identifier.
    virtual QString Quote(const QString& identifier) const;
    // Maps a back-end failure of a lock wait to 3260 where it recognises one.
    virtual bool IsLockTimeout(const DatabaseError& error) const = 0;
};

std::shared_ptr<Connection> OpenSqliteConnection(const QString& path, bool readOnly,
                                                 const QString& key);
// Creates a new file database, encrypted with `key` unless it is empty.
std::shared_ptr<Connection> CreateSqliteDatabase(const QString& path, const QString& key);
std::shared_ptr<Connection> OpenOdbcConnection(const QString& connectionText,
                                               int loginTimeoutSeconds,
                                               std::vector<EngineError>& errors);

}  // namespace gleanwell::detail
