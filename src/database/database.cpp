/*
 * Implements the DAO-style object model over a detail::Connection. Database runs statements and
 * opens record sets, DBEngine opens file databases, and its single Workspace opens ODBC
 * connections, recording failures in the engine's error list. RecordsetImpl does the work behind
 * Recordset. A snapshot reads every row at open. A dynaset reads its single table's key values
 * once, then fetches each current row by key, skipping rows deleted since the open. Edits run as
 * Edit, then SetValue, then Update or CancelUpdate. Edit begins a transaction and rereads the row
 * under a lock unless the connection's change stamp shows nothing was written. Update writes only
 * the changed columns and commits, while any failure rolls back.
 */
#include "database/database.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <set>

#include "database/db_funcs.h"
#include "database/detail/connection.h"

namespace gleanwell {

namespace detail {

// Doubles embedded quotes and wraps the result, so my"col becomes "my""col".
QString Connection::Quote(const QString& identifier) const {
    QString inner = identifier;
    inner.replace(QLatin1String("\""), QLatin1String("\"\""));
    return u'"' + inner + u'"';
}

namespace {

// Every record-set error carries the source "DAO.Recordset".
[[noreturn]] void Raise(long number, const QString& description) {
    throw DatabaseError(number, QStringLiteral("DAO.Recordset"), description);
}

// Keeps every row, answering true to each one.
class MaterialisingSink : public RowSink {
  public:
    void Columns(const QStringList& names) override { columns = names; }
    bool Add(Row row) override {
        rows.push_back(std::move(row));
        return true;
    }
    QStringList columns;
    std::vector<Row> rows;
};

// Keeps only the first row delivered and answers false to it. `found` tells an empty result apart
// from a row with no values.
class FirstRowSink : public RowSink {
  public:
    void Columns(const QStringList& names) override { columns = names; }
    bool Add(Row r) override {
        row = std::move(r);
        found = true;
        return false;
    }
    QStringList columns;
    Row row;
    bool found = false;
};

}  // namespace

// The record set's state. A snapshot keeps its rows; a dynaset keeps the keys and the current row.
class RecordsetImpl {
  public:
    // A snapshot is always read-only, whatever lock is asked for.
    RecordsetImpl(std::shared_ptr<Connection> connection, const QString& sql,
                  const std::vector<QVariant>& params, RecordsetType type, LockType lock,
                  int lockTimeout)
        : m_connection(std::move(connection)),
          m_dynaset(type == RecordsetType::Dynaset),
          m_readOnly(lock == LockType::ReadOnly || type == RecordsetType::Snapshot),
          m_lockTimeout(lockTimeout) {
        const DialectOptions dialect = m_connection->Dialect();
        // A snapshot reads the whole result now; position 0 is its first row, or already the end
        // for an empty result.
        if (!m_dynaset) {
            MaterialisingSink sink;
            m_connection->Query(AdaptSql(sql, dialect), params, sink);
            m_columns = sink.columns;
            m_rows = std::move(sink.rows);
            m_size = m_rows.size();
            return;
        }
        // Only a select from one table can be updated by key; the parsed parts are reused to build
        // every statement below.
        const std::optional<SingleTableSelect> shape = ParseSingleTableSelect(sql);
        if (!shape) {
            Raise(dberr::kNotUpdatable,
                  QStringLiteral("Cannot open an updatable record set on this query: it must "
                                 "select from one table without joins, grouping or DISTINCT."));
        }
        m_table = shape->tableText;
        // A name is quoted again only when the query quoted it.
        const auto name = [&](const QString& text, bool quoted) {
            return quoted ? m_connection->Quote(text) : text;  // a bare name is a plain word
        };
        const QString reference =
            (shape->schema.isEmpty() ? QString()
                                     : name(shape->schema, shape->schemaQuoted) + u'.') +
            name(shape->table, shape->tableQuoted);
        const QStringList keys = m_connection->KeyColumns(shape->schema, shape->table, reference);
        QStringList qualified;
        for (const QString& key : keys) {
            // Keys are qualified with the parsed qualifier so they resolve inside the query's own
            // FROM, alias included.
            qualified << shape->qualifier + u'.' + m_connection->Quote(key);
        }
        // Keeps the query's TOP, table, alias and remaining clauses and swaps only the select
        // list. If the qualifier is x and the key is id, "SELECT a FROM T x WHERE c = ?" becomes
        // "SELECT x."id" FROM T x WHERE c = ?".
        const QString keysetSql = QStringLiteral("SELECT ") + shape->top + qualified.join(u", ") +
                                  QStringLiteral(" FROM ") + shape->tableText + shape->aliasText +
                                  shape->rest;
        MaterialisingSink keySink;
        // The parameters stand in the rest of the query, which only the keyset query carries.
        m_connection->Query(AdaptSql(keysetSql, dialect), params, keySink);
        m_keys = std::move(keySink.rows);
        m_size = m_keys.size();

        // The per-row query matches one row by its key values, bound in the order of `keys`, which
        // is also the order of each stored key row.
        QStringList conditions;
        for (const QString& key : qualified) {
            conditions << key + QStringLiteral(" = ?");
        }
        const QString head = QStringLiteral("SELECT ") + shape->selectList +
                             QStringLiteral(" FROM ") + shape->tableText + shape->aliasText;
        const QString where = QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        m_rowSql = AdaptSql(head + where, dialect);
        // The locked form adds the connection's lock hint after the table and its lock clause at
        // the end; only Edit reads with it.
        m_lockedRowSql = AdaptSql(head + m_connection->LockHintAfterTable() + where, dialect) +
                         m_connection->LockClauseAtEnd();
        // The UPDATE names the table as written, without the alias, so its key conditions are left
        // unqualified.
        QStringList keyConditions;
        for (const QString& key : keys) {
            keyConditions << m_connection->Quote(key) + QStringLiteral(" = ?");
        }
        m_updateWhere = QStringLiteral(" WHERE ") + keyConditions.join(QStringLiteral(" AND "));
        // The column names, even for an empty set: a query that matches nothing.
        FirstRowSink names;
        // A query that can match no row still yields the column names.
        m_connection->Query(AdaptSql(head + QStringLiteral(" WHERE 1 = 0"), dialect), {}, names);
        m_columns = names.columns;
        SettleOnRow();
    }

    ~RecordsetImpl() { Close(); }

    // A closed set, or a position at or past the size, counts as the end; an empty set is at the
    // end from the start.
    bool EndOfSet() const { return m_closed || m_position >= m_size; }

    // Compares the trimmed name without case and returns the first match; an unknown name raises,
    // quoting at most its first 128 characters.
    int ColumnIndex(const QString& name) const {
        const QString wanted = name.trimmed();
        for (int i = 0; i < m_columns.size(); ++i) {
            if (m_columns.at(i).compare(wanted, Qt::CaseInsensitive) == 0) {
                return i;
            }
        }
        Raise(dberr::kItemNotFound,
              QStringLiteral("Item not found in this collection: '%1'.").arg(name.left(128)));
    }

    // While editing, the buffer is returned, so Value shows values set but not yet written.
    const Row& CurrentRow() const {
        if (EndOfSet()) {
            Raise(dberr::kNoCurrentRecord, QStringLiteral("No current record."));
        }
        if (m_editing) {
            return m_buffer;
        }
        return m_dynaset ? m_current : m_rows[m_position];
    }

    QVariant Value(const QString& name) const {
        const int index = ColumnIndex(name);
        const Row& row = CurrentRow();
        // A row shorter than the column list gives a null value rather than an error.
        return size_t(index) < row.size() ? row[size_t(index)] : QVariant();
    }

    int FieldCount() const { return int(m_columns.size()); }

    // For a dynaset this is the number of keys taken at the open, so it still counts rows deleted
    // since; it is capped at the largest int.
    int RecordCount() const {
        if (m_closed) {
            return 0;
        }
        return int(std::min<size_t>(m_size, size_t(std::numeric_limits<int>::max())));
    }

    QString FieldName(int index) const {
        if (index < 0 || index >= m_columns.size()) {
            Raise(dberr::kItemNotFound, QStringLiteral("Item not found in this collection."));
        }
        return m_columns.at(index);
    }

    // Raises at the end. Otherwise it rolls back any pending edit, then moves on, skipping deleted
    // rows, possibly to the end.
    void MoveNext() {
        RequireCurrent();
        CancelUpdate();
        ++m_position;
        SettleOnRow();
    }

    void MoveLast() {
        if (m_closed || m_size == 0) {
            Raise(dberr::kNoCurrentRecord, QStringLiteral("No current record."));
        }
        CancelUpdate();
        m_position = m_size - 1;
        // Taken before the read, as in SettleOnRow, so a write in between forces Edit to reread.
        m_currentStamp = m_dynaset ? m_connection->ChangeStamp() : std::nullopt;
        // Step back over rows deleted since the open, so the last one is a row that exists.
        while (m_dynaset && !ReadRow(m_position, false, m_current)) {
            if (m_position == 0) {
                m_position = m_size;
                return;
            }
            --m_position;
        }
    }

    // The order matters: read-only check, current-row check, dropping any earlier edit, then the
    // transaction. A lock timeout on begin is reported as a locked record.
    void Edit() {
        if (m_readOnly) {
            Raise(dberr::kReadOnly,
                  QStringLiteral("Cannot update. Database or object is read-only."));
        }
        RequireCurrent();
        CancelUpdate();
        try {
            m_connection->BeginEdit(m_lockTimeout);
        } catch (const DatabaseError& error) {
            if (m_connection->IsLockTimeout(error)) {
                RaiseLocked();
            }
            throw;
        }
        Row fresh;
        bool found = false;
        try {
            const std::optional<qint64> stamp = m_connection->ChangeStamp();
            // Both stamps must exist; an empty current row always forces a reread.
            if (stamp && m_currentStamp && *stamp == *m_currentStamp && !m_current.empty()) {
                // Nothing was written since the row was read: what was read is what is stored.
                fresh = m_current;
                found = true;
            } else {
                // The reread uses the locked query, inside the transaction begun above.
                found = ReadRow(m_position, true, fresh);
            }
        } catch (const DatabaseError& error) {
            m_connection->Rollback();
            if (m_connection->IsLockTimeout(error)) {
                RaiseLocked();
            }
            throw;
        }
        // The row vanished since it was read: the transaction is rolled back before raising, so
        // none stays open.
        if (!found) {
            m_connection->Rollback();
            Raise(dberr::kRecordDeleted, QStringLiteral("Record is deleted."));
        }
        m_current = fresh;
        m_buffer = std::move(fresh);
        m_changed.clear();
        m_editing = true;
    }

    void SetValue(const QString& name, const QVariant& value) {
        if (!m_editing) {
            Raise(dberr::kUpdateWithoutEdit,
                  QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
        }
        const int index = ColumnIndex(name);
        // The set keeps each changed column once, in ascending order, whatever the order of the
        // SetValue calls.
        m_buffer[size_t(index)] = value;
        m_changed.insert(index);
    }

    void Update() {
        if (!m_editing) {
            Raise(dberr::kUpdateWithoutEdit,
                  QStringLiteral("Update or CancelUpdate without AddNew or Edit."));
        }
        try {
            // With nothing changed, only the commit runs, ending the Edit's transaction.
            if (!m_changed.empty()) {
                QStringList assignments;
                std::vector<QVariant> params;
                for (int index : m_changed) {
                    assignments << m_connection->Quote(m_columns.at(index)) +
                                       QStringLiteral(" = ?");
                    params.push_back(m_buffer[size_t(index)]);
                }
                // The key values follow the SET values, matching the order of the "?" marks. With
                // columns 1 and 3 changed and one key, this gives UPDATE T SET "b" = ?, "d" = ?
                // WHERE "id" = ? with the parameters b, d, id.
                for (const QVariant& key : m_keys[m_position]) {
                    params.push_back(key);
                }
                const QString sql = QStringLiteral("UPDATE ") + m_table + QStringLiteral(" SET ") +
                                    assignments.join(QStringLiteral(", ")) + m_updateWhere;
                const long long changed = m_connection->Execute(sql, params);
                // Any count other than one, including zero when the row is gone, is raised as a
                // deleted record.
                if (changed != 1) {
                    Raise(dberr::kRecordDeleted, QStringLiteral("Record is deleted."));
                }
            }
            m_connection->Commit();
        } catch (...) {
            m_connection->Rollback();
            m_currentStamp.reset();
            m_editing = false;
            m_changed.clear();
            m_buffer.clear();
            throw;
        }
        // The written values become the current row; the stamp is dropped so the next Edit rereads
        // the row rather than trust it.
        m_current = std::move(m_buffer);
        m_currentStamp.reset();
        m_buffer.clear();
        m_changed.clear();
        m_editing = false;
    }

    // Does nothing outside an edit, so MoveNext, MoveLast, Edit and Close can call it
    // unconditionally.
    void CancelUpdate() noexcept {
        if (m_editing) {
            m_connection->Rollback();
            m_editing = false;
            m_buffer.clear();
            m_changed.clear();
        }
    }

    bool IsEditing() const { return m_editing; }

    // Can be called more than once. It rolls back a pending edit and releases the rows and this
    // set's share of the connection; the Database keeps its own share.
    void Close() noexcept {
        if (m_closed) {
            return;
        }
        CancelUpdate();
        m_rows.clear();
        m_keys.clear();
        m_current.clear();
        m_closed = true;
        m_connection.reset();
    }

  private:
    void RequireCurrent() const {
        if (EndOfSet()) {
            Raise(dberr::kNoCurrentRecord, QStringLiteral("No current record."));
        }
    }

    [[noreturn]] void RaiseLocked() const {
        Raise(dberr::kRecordLocked,
              QStringLiteral("Could not update; the record is locked by another user."));
    }

    // Binds the stored key values of the position; `row` is left untouched when no row matches.
    bool ReadRow(size_t position, bool locked, Row& row) {
        FirstRowSink sink;
        m_connection->Query(locked ? m_lockedRowSql : m_rowSql, m_keys[position], sink);
        if (sink.found) {
            row = std::move(sink.row);
        }
        return sink.found;
    }

    // Makes the row at the position current, skipping rows deleted since the open.
    void SettleOnRow() {
        if (!m_dynaset) {
            return;
        }
        // Cleared first, so reaching the end leaves no stale row behind.
        m_current.clear();
        // Taken before the read, so a change that lands in between forces a re-read at Edit.
        m_currentStamp = m_connection->ChangeStamp();
        while (m_position < m_size && !ReadRow(m_position, false, m_current)) {
            ++m_position;
        }
    }

    std::shared_ptr<Connection> m_connection;
    bool m_dynaset;
    bool m_readOnly;
    int m_lockTimeout;
    bool m_closed = false;
    QStringList m_columns;
    std::vector<Row> m_rows;  // snapshot rows
    std::vector<Row> m_keys;  // dynaset keys
    size_t m_size = 0;
    size_t m_position = 0;
    Row m_current;
    std::optional<qint64> m_currentStamp;
    QString m_table;
    QString m_rowSql;
    QString m_lockedRowSql;
    QString m_updateWhere;
    bool m_editing = false;
    Row m_buffer;
    std::set<int> m_changed;
};

}  // namespace detail

// Keeps the engine's error records alongside the number, source and description.
DatabaseError::DatabaseError(long number, QString source, QString description,
                             std::vector<EngineError> records)
    : Error(number, std::move(source), std::move(description)), m_records(std::move(records)) {}

// Recordset

Recordset::Recordset(std::unique_ptr<detail::RecordsetImpl> impl) : m_impl(std::move(impl)) {}
Recordset::~Recordset() = default;
bool Recordset::EndOfSet() const {
    return m_impl->EndOfSet();
}
QVariant Recordset::Value(const QString& name) const {
    return m_impl->Value(name);
}
int Recordset::FieldCount() const {
    return m_impl->FieldCount();
}
int Recordset::RecordCount() const {
    return m_impl->RecordCount();
}
QString Recordset::FieldName(int index) const {
    return m_impl->FieldName(index);
}
void Recordset::MoveNext() {
    m_impl->MoveNext();
}
void Recordset::MoveLast() {
    m_impl->MoveLast();
}
void Recordset::Edit() {
    m_impl->Edit();
}
void Recordset::SetValue(const QString& name, const QVariant& value) {
    m_impl->SetValue(name, value);
}
void Recordset::Update() {
    m_impl->Update();
}
void Recordset::CancelUpdate() noexcept {
    m_impl->CancelUpdate();
}
bool Recordset::IsEditing() const {
    return m_impl->IsEditing();
}
void Recordset::Close() noexcept {
    m_impl->Close();
}

// Database

Database::Database(std::shared_ptr<detail::Connection> connection)
    : m_connection(std::move(connection)) {}
Database::~Database() = default;

std::unique_ptr<Recordset> Database::OpenRecordset(const QString& sql, RecordsetType type,
                                                   int options, LockType lock) {
    return OpenRecordset(sql, {}, type, options, lock);
}

std::unique_ptr<Recordset> Database::OpenRecordset(const QString& sql,
                                                   const std::vector<QVariant>& params,
                                                   RecordsetType type, int options, LockType lock) {
    // After Close the connection is gone, and every call raises instead of running.
    if (!m_connection) {
        throw DatabaseError(dberr::kCannotOpen, QStringLiteral("DAO.Database"),
                            QStringLiteral("The database is closed."));
    }
    // Any nonzero options value is rejected.
    if (options != 0) {
        throw DatabaseError(3001, QStringLiteral("DAO.Database"),
                            QStringLiteral("Invalid argument."));
    }
    // The record set shares the connection and takes the lock timeout in force at this moment.
    return std::make_unique<Recordset>(std::make_unique<detail::RecordsetImpl>(
        m_connection, sql, params, type, lock, m_lockTimeout));
}

long long Database::Execute(const QString& sql, const std::vector<QVariant>& params) {
    if (!m_connection) {
        throw DatabaseError(dberr::kCannotOpen, QStringLiteral("DAO.Database"),
                            QStringLiteral("The database is closed."));
    }
    // Adapted to the connection's dialect; the result is whatever count the connection's Execute
    // reports.
    return m_connection->Execute(detail::AdaptSql(sql, m_connection->Dialect()), params);
}

void Database::SetLockTimeout(int seconds) {
    // Negative values become 0; the value applies only to record sets opened afterwards.
    m_lockTimeout = std::max(0, seconds);
}

// Drops only this object's share; record sets opened from it keep the connection alive.
void Database::Close() noexcept {
    m_connection.reset();
}

// Engine and workspace

DBEngine::DBEngine() = default;
DBEngine::~DBEngine() = default;

namespace {

// The value of one "key=value" entry of a ";"-separated text, key compared without case.
QString ConnectValue(const QString& connect, const QString& key) {
    // Splitting on ";" means a value found here can never hold a ";". For "DSN=a; PWD=x" and the
    // key pwd this gives "x"; entries that start with "=" are skipped.
    const QStringList parts = connect.split(u';');
    for (const QString& part : parts) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0 && part.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            return part.mid(eq + 1);
        }
    }
    return {};
}

}  // namespace

// `exclusive` is ignored. The error list is cleared at the start and, on failure, holds exactly
// the thrown error.
std::unique_ptr<Database> DBEngine::OpenDatabase(const QString& name, bool exclusive, bool readOnly,
                                                 const QString& connect) {
    Q_UNUSED(exclusive);
    m_errors.clear();
    // The password is everything after ";pwd=", ";" included, so any password works.
    QString key;
    // The search runs anywhere in the text, so for ";pwd=a;b" the key is "a;b". The fallback runs
    // only without "pwd=", as for "pwd =x".
    const qsizetype at = connect.indexOf(QLatin1String("pwd="), 0, Qt::CaseInsensitive);
    if (at >= 0) {
        key = connect.mid(at + 4);
    } else {
        key = ConnectValue(connect, QStringLiteral("pwd"));
    }
    try {
        return std::make_unique<Database>(detail::OpenSqliteConnection(name, readOnly, key));
    } catch (const DatabaseError& error) {
        m_errors = {{error.Number(), error.Description(), error.Source(), {}}};
        throw;
    }
}

// Unlike OpenDatabase, this records nothing in the engine's error list on failure.
std::unique_ptr<Database> DBEngine::CreateDatabase(const QString& name, const QString& password) {
    return std::make_unique<Database>(detail::CreateSqliteDatabase(name, password));
}

// Every argument is ignored, and one workspace is kept per engine; the engine's login timeout is
// copied only when it is created.
Workspace& DBEngine::CreateWorkspace(const QString& name, const QString& user,
                                     const QString& password, int useType) {
    Q_UNUSED(name);
    Q_UNUSED(user);
    Q_UNUSED(password);
    Q_UNUSED(useType);
    if (!m_workspace) {
        m_workspace.reset(new Workspace(*this));
        m_workspace->SetLoginTimeout(m_loginTimeout);
    }
    return *m_workspace;
}

// Only the connect text is used, with a leading "ODBC;" removed in any letter case.
std::unique_ptr<Database> Workspace::OpenDatabase(const QString& name, int options, bool readOnly,
                                                  const QString& connect) {
    Q_UNUSED(name);
    Q_UNUSED(options);
    Q_UNUSED(readOnly);
    QString text = connect;
    if (text.startsWith(QLatin1String("ODBC;"), Qt::CaseInsensitive)) {
        text = text.mid(5);
    }
    std::vector<EngineError> errors;
    std::shared_ptr<detail::Connection> connection =
        detail::OpenOdbcConnection(text, m_loginTimeout, errors);
    if (!connection) {
        // The generic record goes last, so the thrown error names the driver's own first error
        // when there is one.
        errors.push_back({dberr::kOdbcCallFailed,
                          QStringLiteral("ODBC--call failed."),
                          QStringLiteral("DAO.Workspace"),
                          {}});
        m_engine.SetErrors(errors);
        const EngineError& first = errors.front();
        throw DatabaseError(first.number, first.source, first.description, errors);
    }
    // A successful open clears the engine's error list.
    m_engine.ClearErrors();
    return std::make_unique<Database>(std::move(connection));
}

// True when any one record matches one of the listed numbers, SQL states or description phrases,
// the phrases compared without case; an empty list gives false.
bool IsLoginRefused(const std::vector<EngineError>& records) {
    for (const EngineError& record : records) {
        if (record.number == 18452 || record.number == 18456 || record.sqlState == u"28000" ||
            record.sqlState == u"28P01" ||
            record.description.contains(QLatin1String("password authentication failed"),
                                        Qt::CaseInsensitive) ||
            record.description.contains(QLatin1String("no password supplied"),
                                        Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

}  // namespace gleanwell
