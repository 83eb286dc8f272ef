// The server back end: unixODBC, connecting with the whole connection text and never letting the
// driver prompt. Texts cross the ODBC boundary as UTF-16 (the "W" entry points).
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <QDateTime>
#include <algorithm>

#include "database/detail/connection.h"

// Wide and FromWide reinterpret QString's UTF-16 storage as SQLWCHAR arrays. That holds only when
// SQLWCHAR is two bytes wide; with a four-byte SQLWCHAR every text would be misread, so the build
// stops here instead.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use 2-byte SQLWCHAR");

namespace gleanwell::detail {

namespace {

// The source on every DatabaseError this connection raises; OpenOdbcConnection uses
// "ODBC.Workspace" for the records of a failed open.
const QString kSource = QStringLiteral("ODBC.Database");
// Text values larger than this are refused rather than read: a hostile or broken server must not
// make the program allocate without bound.
constexpr qsizetype kMaxValueChars = qsizetype{128} * 1024 * 1024;

// Deleter for Handle that remembers the handle type SQLFreeHandle needs; a null handle is skipped,
// so an empty Handle can be destroyed.
struct HandleFreer {
    SQLSMALLINT type;
    void operator()(void* handle) const noexcept {
        if (handle != nullptr) {
            SQLFreeHandle(type, handle);
        }
    }
};
using Handle = std::unique_ptr<void, HandleFreer>;

// ODBC's prototypes take non-const pointers to input text they never write. Callers pass a
// copy of their own: utf16() re-allocates a string that wraps raw data, and the copy keeps that
// from touching a string they were given as const.
SQLWCHAR* Wide(QString& text) {
    // The pointer is valid only while `text` lives unchanged, so callers keep their copy alive
    // across the ODBC call.
    return reinterpret_cast<SQLWCHAR*>(const_cast<ushort*>(text.utf16()));
}

// `length` counts UTF-16 code units, not bytes; callers holding a byte count from SQLGetInfoW or
// SQLColAttributeW halve it first.
QString FromWide(const SQLWCHAR* text, qsizetype length) {
    return QString(reinterpret_cast<const QChar*>(text), length);
}

// SQL_SUCCESS_WITH_INFO counts as success, so warnings such as truncated data reach callers that
// inspect the return code themselves, as ReadChunks does.
bool Succeeded(SQLRETURN rc) {
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// Collects the handle's diagnostic records from number 1 upward until SQLGetDiagRecW stops
// succeeding, at most 50. Each record keeps its native number, trimmed message and five-character
// SQLSTATE.
std::vector<EngineError> Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const QString& source) {
    std::vector<EngineError> records;
    for (SQLSMALLINT i = 1; i <= 50; ++i) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[2048];
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, message,
                                            SQLSMALLINT(std::size(message)), &length);
        if (!Succeeded(rc)) {
            break;
        }
        // `length` is the whole message's length and may exceed the buffer; the text is cut to the
        // buffer less its terminator, so a 3000-character message keeps 2047.
        const qsizetype kept = std::min<qsizetype>(length, qsizetype(std::size(message)) - 1);
        records.push_back(
            {long(native), FromWide(message, kept).trimmed(), source, FromWide(state, 5)});
    }
    return records;
}

// Throws with the first record's native number, or 3146 when that number is 0. With no records, a
// single 3146 "ODBC--call failed." record is added so the error list is never empty. A SQLSTATE is
// appended, giving a description such as "Login failed (SQLSTATE 28000)".
[[noreturn]] void Raise(std::vector<EngineError> records) {
    if (records.empty()) {
        records.push_back(
            {dberr::kOdbcCallFailed, QStringLiteral("ODBC--call failed."), kSource, {}});
    }
    const EngineError& first = records.front();
    const long number = first.number != 0 ? first.number : dberr::kOdbcCallFailed;
    QString description = first.description;
    if (!first.sqlState.isEmpty()) {
        description += QStringLiteral(" (SQLSTATE ") + first.sqlState + u')';
    }
    throw DatabaseError(number, kSource, description, std::move(records));
}

// Keeps one parameter's value alive while the statement runs.
struct BoundParameter {
    // The bytes handed to SQLBindParameter by pointer; the driver reads them during
    // SQLExecDirectW, so they must not move between binding and execution.
    QByteArray data;
    // Byte length of the value, or SQL_NULL_DATA; it is also bound by pointer and read at
    // execution.
    SQLLEN indicator = 0;
};

// Decimal and BooleanText columns are fetched as text and converted in ReadValue, so a driver that
// reports them textually still yields a double or a bool.
enum class ValueKind { Text, Integer, Double, Decimal, Boolean, BooleanText, DateTime, Binary };

// Worked out once per query by Describe and reused for every fetched row.
struct ColumnInfo {
    QString name;
    ValueKind kind;
};

// Owns one environment and connection handle. It records whether a manual-commit edit transaction
// is open and the lock time-out for it. The server family it detected chooses the dialect, the
// lock syntax and the session settings.
class OdbcConnection : public Connection {
  public:
    // The DBMS name sets m_sqlServer and m_postgres by a case-insensitive substring match. If
    // SQLGetInfoW fails, both stay false and the server is treated as some other kind. SQLGetInfoW
    // reports bytes, hence the halving, capped at 255 of the 256 units.
    OdbcConnection(Handle env, Handle dbc) : m_env(std::move(env)), m_dbc(std::move(dbc)) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT length = 0;
        if (Succeeded(SQLGetInfoW(m_dbc.get(), SQL_DBMS_NAME, name, sizeof(name), &length))) {
            m_dbms = FromWide(name, std::min<qsizetype>(length / 2, 255));
        }
        m_sqlServer = m_dbms.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive);
        m_postgres = m_dbms.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
    }
    // Rolls back any open edit before disconnecting, so an unfinished Edit is never committed.
    ~OdbcConnection() override {
        Rollback();
        SQLDisconnect(m_dbc.get());
    }

    // The translated queries write dates month first ('1/5/2024'); a server that reads them day
    // first (a DMY DateStyle or a British login's language) would select the wrong candidates,
    // and in replace mode rewrite records outside the filter. Fixes this session's order.
    void FixDateOrder() {
        // Goes through Execute, so a failing SET throws and OpenOdbcConnection reports the open as
        // failed; other servers get no statement.
        if (m_postgres) {
            Execute(QStringLiteral("SET DateStyle = 'ISO, MDY'"), {});
        } else if (m_sqlServer) {
            Execute(QStringLiteral("SET DATEFORMAT mdy"), {});
        }
    }

    // Fields in order: topToLimit, booleansAsNumbers, dateLiterals; textDateTimes stays false. SQL
    // Server gets {false, true, true}: TOP is kept and True becomes 1. PostgreSQL gets {true,
    // false, true}: TOP becomes LIMIT and True stays.
    DialectOptions Dialect() const override {
        // Only SQL Server knows TOP; PostgreSQL knows TRUE and FALSE and compares Booleans
        // with them, not with numbers.
        return {!m_sqlServer, !m_postgres, true};
    }

    // Every column is described once before the first fetch. Each row is then read with SQLGetData
    // from column 1 upward. The sink may stop early by returning false. The statement handle is
    // freed when `stmt` leaves scope, also when a Check throws.
    void Query(const QString& sql, const std::vector<QVariant>& params, RowSink& sink) override {
        Handle stmt = Run(sql, params);
        SQLSMALLINT count = 0;
        Check(SQLNumResultCols(stmt.get(), &count), stmt.get());
        std::vector<ColumnInfo> columns;
        QStringList names;
        for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
            columns.push_back(Describe(stmt.get(), i));
            names << columns.back().name;
        }
        sink.Columns(names);
        for (;;) {
            const SQLRETURN rc = SQLFetch(stmt.get());
            if (rc == SQL_NO_DATA) {
                break;
            }
            Check(rc, stmt.get());
            Row row;
            row.reserve(columns.size());
            for (SQLUSMALLINT i = 1; i <= SQLUSMALLINT(count); ++i) {
                row.push_back(ReadValue(stmt.get(), i, columns[i - 1].kind));
            }
            if (!sink.Add(std::move(row))) {
                break;
            }
        }
        SQLCloseCursor(stmt.get());
    }

    // SQLRowCount's result is not checked. Run lets SQL_NO_DATA through, so an UPDATE that matched
    // nothing returns a count instead of throwing.
    long long Execute(const QString& sql, const std::vector<QVariant>& params) override {
        Handle stmt = Run(sql, params);
        SQLLEN rows = 0;
        SQLRowCount(stmt.get(), &rows);
        return rows;
    }

    // Catalog lookups match the stored case exactly, so the names are tried as given, then
    // lower-cased, then upper-cased. A bare Orders on PostgreSQL is stored as orders and is found
    // on the second try.
    QStringList KeyColumns(const QString& schema, const QString& table,
                           const QString& reference) override {
        QStringList keys = PrimaryKeys(schema, table);
        if (keys.isEmpty()) {
            keys = PrimaryKeys(schema.toLower(), table.toLower());  // unquoted names on PostgreSQL
        }
        if (keys.isEmpty()) {
            keys = PrimaryKeys(schema.toUpper(), table.toUpper());
        }
        // A zero-row probe through `reference` tells the cases apart. For a missing table the
        // probe throws the server's own error. Otherwise 3027 is thrown naming the table, cut to
        // 128 characters.
        if (keys.isEmpty()) {
            // A missing table reports itself here; an existing one without a key does not.
            struct Discard : RowSink {
                void Columns(const QStringList&) override {}
                // WHERE 1 = 0 yields no rows; any that came would be dropped and would stop the
                // fetch.
                bool Add(Row) override { return false; }
            } discard;
            Query(QStringLiteral("SELECT * FROM ") + reference + QStringLiteral(" WHERE 1 = 0"), {},
                  discard);
            throw DatabaseError(dberr::kNotUpdatable, kSource,
                                QStringLiteral("Table '%1' has no primary key, so it cannot be "
                                               "opened as an updatable record set.")
                                    .arg(table.left(128)));
        }
        return keys;
    }

    // Autocommit goes off first, so the time-out set next belongs to the edit's transaction;
    // PostgreSQL's SET LOCAL lasts only until that transaction ends. SQL Server's LOCK_TIMEOUT
    // takes milliseconds, so 10 seconds becomes 10000. If the SET fails, the transaction is rolled
    // back and autocommit restored before rethrowing.
    void BeginEdit(int lockTimeoutSeconds) override {
        Check(SQLSetConnectAttrW(m_dbc.get(), SQL_ATTR_AUTOCOMMIT,
                                 reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              nullptr);
        // Set before the SET statements so the Rollback in the catch really ends the transaction;
        // m_lockTimeout is read by Run for other servers.
        m_inTransaction = true;
        m_lockTimeout = lockTimeoutSeconds;
        try {
            if (m_postgres) {
                Execute(QStringLiteral("SET LOCAL lock_timeout = '%1s'").arg(lockTimeoutSeconds),
                        {});
            } else if (m_sqlServer) {
                Execute(QStringLiteral("SET LOCK_TIMEOUT %1").arg(lockTimeoutSeconds * 1000), {});
            }
        } catch (...) {
            Rollback();
            throw;
        }
    }

    // Does nothing when no edit is open. On a failed commit the diagnostics are read before
    // Rollback, because the next call on the handle would replace them; then the error is thrown.
    // Either way, autocommit is switched back on.
    void Commit() override {
        if (!m_inTransaction) {
            return;
        }
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_dbc.get(), SQL_COMMIT);
        if (!Succeeded(rc)) {
            std::vector<EngineError> records = Diagnostics(SQL_HANDLE_DBC, m_dbc.get(), kSource);
            Rollback();
            Raise(std::move(records));
        }
        EndTransaction();
    }

    // Does nothing outside an edit, so the destructor, BeginEdit and Commit can all call it;
    // SQLEndTran's result is ignored to keep it non-throwing.
    void Rollback() noexcept override {
        if (m_inTransaction) {
            SQLEndTran(SQL_HANDLE_DBC, m_dbc.get(), SQL_ROLLBACK);
            EndTransaction();
        }
    }

    // SQL Server locks the row read for an edit with a table hint; every other server gets FOR
    // UPDATE at the end of the statement instead.
    QString LockHintAfterTable() const override {
        return m_sqlServer ? QStringLiteral(" WITH (UPDLOCK, ROWLOCK)") : QString();
    }
    QString LockClauseAtEnd() const override {
        return m_sqlServer ? QString() : QStringLiteral(" FOR UPDATE");
    }

    // Checks every record, not only the first, for the SQLSTATEs or native number treated as a
    // lock wait that ran out; any other failure gives false.
    bool IsLockTimeout(const DatabaseError& error) const override {
        for (const EngineError& record : error.Records()) {
            if (record.sqlState == u"55P03" || record.sqlState == u"HYT00" ||
                record.number == 1222) {
                return true;
            }
        }
        return false;
    }

  private:
    // Turning autocommit back on returns the connection to the mode in which each Query and
    // Execute commits at once.
    void EndTransaction() noexcept {
        SQLSetConnectAttrW(m_dbc.get(), SQL_ATTR_AUTOCOMMIT,
                           reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        m_inTransaction = false;
    }

    // Reads diagnostics from the statement when one is given, otherwise from the connection (as
    // for BeginEdit's connection attribute); both paths end in Raise, which never returns.
    void Check(SQLRETURN rc, SQLHSTMT stmt) {
        if (Succeeded(rc)) {
            return;
        }
        if (stmt != nullptr) {
            Raise(Diagnostics(SQL_HANDLE_STMT, stmt, kSource));
        }
        Raise(Diagnostics(SQL_HANDLE_DBC, m_dbc.get(), kSource));
    }

    // Every Query, Execute and PrimaryKeys call gets a fresh statement handle, freed by its Handle
    // when the caller is done.
    Handle NewStatement() {
        SQLHANDLE raw = nullptr;
        if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc.get(), &raw))) {
            Raise(Diagnostics(SQL_HANDLE_DBC, m_dbc.get(), kSource));
        }
        return Handle(raw, HandleFreer{SQL_HANDLE_STMT});
    }

    // Binds each parameter in order to marker 1, 2 and so on, then executes. The local
    // BoundParameter vector is only read during SQLExecDirectW, which completes before the vector
    // goes out of scope.
    Handle Run(const QString& sql, const std::vector<QVariant>& params) {
        Handle stmt = NewStatement();
        // The statement time-out is at least 1 second, since 0 would mean no time-out in ODBC.
        if (m_inTransaction && !m_postgres && !m_sqlServer) {
            // Other servers get no lock time-out of their own: bound the wait for the row lock
            // by the statement's time-out (PostgreSQL and SQL Server got theirs at BeginEdit).
            // ODBC passes integer attributes in the pointer argument.
            SQLSetStmtAttrW(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                            // NOLINTNEXTLINE(performance-no-int-to-ptr)
                            reinterpret_cast<SQLPOINTER>(SQLULEN(std::max(1, m_lockTimeout))), 0);
        }
        std::vector<BoundParameter> bound(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            BindParameter(stmt.get(), SQLUSMALLINT(i + 1), params[i], bound[i]);
        }
        QString text = sql;
        const SQLRETURN rc = SQLExecDirectW(stmt.get(), Wide(text), SQLINTEGER(text.size()));
        if (rc != SQL_NO_DATA) {  // a searched UPDATE that matched nothing
            Check(rc, stmt.get());
        }
        return stmt;
    }

    // Picks the C and SQL types from the QVariant's type, with UTF-16 text as the fallback.
    // Integers go as 64-bit with column size 19, and doubles with size 15.
    void BindParameter(SQLHSTMT stmt, SQLUSMALLINT at, const QVariant& value,
                       BoundParameter& bound) {
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLSMALLINT sqlType = SQL_WVARCHAR;
        SQLULEN columnSize = 1;
        SQLSMALLINT digits = 0;
        // isNull is tested before typeId, so a null QVariant of any type is bound as NULL.
        const int type = value.isNull() ? QMetaType::UnknownType : value.typeId();
        auto store = [&](const void* data, qsizetype size) {
            bound.data = QByteArray(static_cast<const char*>(data), size);
            bound.indicator = SQLLEN(size);
        };
        switch (type) {
            case QMetaType::UnknownType:
                // A NULL still gets a two-byte buffer so the data pointer is valid; the driver
                // reads only the indicator.
                bound.data = QByteArray(2, '\0');
                bound.indicator = SQL_NULL_DATA;
                break;
            case QMetaType::Bool: {
                const unsigned char bit = value.toBool() ? 1 : 0;
                store(&bit, 1);
                cType = SQL_C_BIT;
                sqlType = SQL_BIT;
                break;
            }
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::Long: {
                const SQLBIGINT number = value.toLongLong();
                store(&number, sizeof number);
                cType = SQL_C_SBIGINT;
                sqlType = SQL_BIGINT;
                columnSize = 19;
                break;
            }
            case QMetaType::Double:
            case QMetaType::Float: {
                const double number = value.toDouble();
                store(&number, sizeof number);
                cType = SQL_C_DOUBLE;
                sqlType = SQL_DOUBLE;
                columnSize = 15;
                break;
            }
            case QMetaType::QDateTime:
            case QMetaType::QDate: {
                // A QDate converts to midnight, so its time fields are 0; milliseconds are never
                // copied into the stamp.
                const QDateTime when = value.toDateTime();
                SQL_TIMESTAMP_STRUCT stamp{};
                stamp.year = SQLSMALLINT(when.date().year());
                stamp.month = SQLUSMALLINT(when.date().month());
                stamp.day = SQLUSMALLINT(when.date().day());
                stamp.hour = SQLUSMALLINT(when.time().hour());
                stamp.minute = SQLUSMALLINT(when.time().minute());
                stamp.second = SQLUSMALLINT(when.time().second());
                store(&stamp, sizeof stamp);
                cType = SQL_C_TYPE_TIMESTAMP;
                sqlType = SQL_TYPE_TIMESTAMP;
                columnSize = 19;
                break;
            }
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                store(bytes.constData(), bytes.size());
                cType = SQL_C_BINARY;
                sqlType = SQL_LONGVARBINARY;
                columnSize = SQLULEN(std::max<qsizetype>(1, bytes.size()));
                break;
            }
            default: {
                const QString text = value.toString();
                // psqlODBC would cut the text at a NUL without a word; PostgreSQL's text cannot
                // hold one, so refuse it rather than store half of it.
                if (m_postgres && text.contains(QChar(u'\0'))) {
                    throw DatabaseError(dberr::kOdbcCallFailed, kSource,
                                        QStringLiteral("A text value holds a NUL character, "
                                                       "which this database cannot store."));
                }
                // The length is given in bytes, two per UTF-16 unit, while the column size counts
                // characters: "abc" stores 6 bytes with size 3. Texts over 4000 characters go as
                // SQL_WLONGVARCHAR.
                store(text.utf16(), text.size() * 2);
                columnSize = SQLULEN(std::max<qsizetype>(1, text.size()));
                sqlType = text.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
                break;
            }
        }
        // The indicator stays 0 here, so an empty text or byte array is bound as an empty value,
        // not as NULL.
        if (bound.data.isEmpty()) {
            bound.data = QByteArray(2, '\0');  // a valid pointer for an empty value
        }
        const SQLRETURN rc =
            SQLBindParameter(stmt, at, SQL_PARAM_INPUT, cType, sqlType, columnSize, digits,
                             bound.data.data(), SQLLEN(bound.data.size()), &bound.indicator);
        Check(rc, stmt);
    }

    // Maps the driver's SQL type to a ValueKind. DECIMAL and NUMERIC without decimal digits become
    // integers, and with digits they become Decimal. Unlisted types are text, except that a driver
    // type name of "bool" or "boolean" gives BooleanText.
    ColumnInfo Describe(SQLHSTMT stmt, SQLUSMALLINT column) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT dataType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        Check(SQLDescribeColW(stmt, column, name, SQLSMALLINT(std::size(name)), &nameLength,
                              &dataType, &size, &digits, &nullable),
              stmt);
        SQLWCHAR typeName[64] = {};
        SQLSMALLINT typeLength = 0;
        // Its result is not checked; on failure typeLength stays 0, the name is empty and the
        // column reads as Text. The length is in bytes, hence the halving.
        SQLColAttributeW(stmt, column, SQL_DESC_TYPE_NAME, typeName, sizeof(typeName), &typeLength,
                         nullptr);
        const QString sqlTypeName =
            FromWide(typeName, std::min<qsizetype>(typeLength / 2, 63)).toLower();
        ColumnInfo info;
        // nameLength counts characters and is capped at 255, so a longer column name is cut to the
        // buffer.
        info.name = FromWide(name, std::min<qsizetype>(nameLength, 255));
        switch (dataType) {
            case SQL_BIT:
                info.kind = ValueKind::Boolean;
                break;
            case SQL_TINYINT:
            case SQL_SMALLINT:
            case SQL_INTEGER:
            case SQL_BIGINT:
                info.kind = ValueKind::Integer;
                break;
            case SQL_REAL:
            case SQL_FLOAT:
            case SQL_DOUBLE:
                info.kind = ValueKind::Double;
                break;
            case SQL_DECIMAL:
            case SQL_NUMERIC:
                info.kind = digits == 0 ? ValueKind::Integer : ValueKind::Decimal;
                break;
            case SQL_TYPE_DATE:
            case SQL_TYPE_TIMESTAMP:
            case SQL_DATE:
            case SQL_TIMESTAMP:
                info.kind = ValueKind::DateTime;
                break;
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY:
                info.kind = ValueKind::Binary;
                break;
            default:
                info.kind = (sqlTypeName == u"bool" || sqlTypeName == u"boolean")
                                ? ValueKind::BooleanText
                                : ValueKind::Text;
        }
        if (info.kind == ValueKind::Integer && digits != 0 &&
            (dataType == SQL_DECIMAL || dataType == SQL_NUMERIC)) {
            info.kind = ValueKind::Decimal;
        }
        return info;
    }

    // Fixed-size kinds are read in one SQLGetData call each; SQL_NULL_DATA gives an invalid
    // QVariant, the layer's Null.
    QVariant ReadValue(SQLHSTMT stmt, SQLUSMALLINT column, ValueKind kind) {
        SQLLEN indicator = 0;
        switch (kind) {
            case ValueKind::Boolean: {
                unsigned char bit = 0;
                Check(SQLGetData(stmt, column, SQL_C_BIT, &bit, sizeof bit, &indicator), stmt);
                return indicator == SQL_NULL_DATA ? QVariant() : QVariant(bit != 0);
            }
            case ValueKind::Integer: {
                SQLBIGINT number = 0;
                Check(SQLGetData(stmt, column, SQL_C_SBIGINT, &number, sizeof number, &indicator),
                      stmt);
                return indicator == SQL_NULL_DATA ? QVariant() : QVariant(qlonglong(number));
            }
            case ValueKind::Double: {
                double number = 0;
                Check(SQLGetData(stmt, column, SQL_C_DOUBLE, &number, sizeof number, &indicator),
                      stmt);
                return indicator == SQL_NULL_DATA ? QVariant() : QVariant(number);
            }
            case ValueKind::DateTime: {
                SQL_TIMESTAMP_STRUCT stamp{};
                Check(SQLGetData(stmt, column, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp,
                                 &indicator),
                      stmt);
                if (indicator == SQL_NULL_DATA) {
                    return {};
                }
                // Fractions of a second in the timestamp are dropped.
                return QDateTime(QDate(stamp.year, stamp.month, stamp.day),
                                 QTime(stamp.hour, stamp.minute, stamp.second));
            }
            case ValueKind::Binary:
                return ReadChunks(stmt, column, true);
            default: {
                QVariant text = ReadChunks(stmt, column, false);
                if (text.isNull()) {
                    return text;
                }
                if (kind == ValueKind::Decimal) {
                    return text.toString().toDouble();
                }
                // After trimming, "1", "t", "true" and "-1" in any case are true; any other text,
                // such as "f" or "no", is false.
                if (kind == ValueKind::BooleanText) {
                    const QString lowered = text.toString().trimmed().toLower();
                    return lowered == u"1" || lowered == u"t" || lowered == u"true" ||
                           lowered == u"-1";
                }
                return text;
            }
        }
    }

    // Reads a text or binary value in pieces, however long it is (up to the bound).
    QVariant ReadChunks(SQLHSTMT stmt, SQLUSMALLINT column, bool binary) {
        QByteArray bytes;
        char buffer[32768];
        const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_WCHAR;
        // SQLGetData writes a two-byte NUL after character data but none after binary, so a full
        // text piece holds 32766 bytes and a full binary piece 32768.
        const qsizetype terminator = binary ? 0 : 2;
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(stmt, column, cType, buffer, sizeof buffer, &indicator);
            if (rc == SQL_NO_DATA) {
                break;
            }
            Check(rc, stmt);
            if (indicator == SQL_NULL_DATA) {
                return {};
            }
            // A piece is truncated when the driver warns and reports no total or more than fits.
            // The usable part of the buffer is appended, and the next SQLGetData continues where
            // this one stopped. An 80000-byte text arrives as 32766, 32766 and 14468 bytes.
            const bool truncated =
                rc == SQL_SUCCESS_WITH_INFO &&
                (indicator == SQL_NO_TOTAL || indicator > SQLLEN(sizeof buffer) - terminator);
            const qsizetype piece =
                truncated ? qsizetype(sizeof buffer) - terminator : qsizetype(indicator);
            bytes.append(buffer, piece);
            // The bound is in bytes, twice the character limit, and applies to binary values too.
            if (bytes.size() > kMaxValueChars * 2) {
                throw DatabaseError(dberr::kOdbcCallFailed, kSource,
                                    QStringLiteral("A value is too large to read."));
            }
            if (!truncated) {
                break;
            }
        }
        if (binary) {
            return bytes;
        }
        // The collected bytes are UTF-16 code units, two per character.
        return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    }

    // Catalog query with no catalog, and with no schema filter when `schema` is empty. Result
    // columns 4 and 5 are the key column's name and its position. Sorting by position puts a
    // composite key in key order: (2,"Line"),(1,"OrderId") gives OrderId, Line. A table without a
    // key yields an empty list.
    QStringList PrimaryKeys(const QString& schema, const QString& table) {
        Handle stmt = NewStatement();
        QString schemaText = schema;
        QString tableText = table;
        Check(SQLPrimaryKeysW(stmt.get(), nullptr, 0, schema.isEmpty() ? nullptr : Wide(schemaText),
                              schema.isEmpty() ? 0 : SQLSMALLINT(schemaText.size()),
                              Wide(tableText), SQLSMALLINT(tableText.size())),
              stmt.get());
        std::vector<std::pair<int, QString>> keys;
        while (Succeeded(SQLFetch(stmt.get()))) {
            const QString name = ReadChunks(stmt.get(), 4, false).toString();
            SQLSMALLINT sequence = 0;
            SQLLEN indicator = 0;
            // The result is not checked; a failed read leaves the position 0, which sorts that
            // column first.
            SQLGetData(stmt.get(), 5, SQL_C_SSHORT, &sequence, sizeof sequence, &indicator);
            keys.emplace_back(sequence, name);
        }
        std::sort(keys.begin(), keys.end());
        QStringList names;
        for (const auto& key : keys) {
            names << key.second;
        }
        return names;
    }

    // Declared before m_dbc, so the members are destroyed in reverse order and the connection
    // handle is freed before its environment.
    Handle m_env;
    Handle m_dbc;
    QString m_dbms;
    bool m_sqlServer = false;
    bool m_postgres = false;
    bool m_inTransaction = false;
    // Seconds from the last BeginEdit; only Run reads it, for servers without their own lock
    // time-out.
    int m_lockTimeout = 10;
};

}  // namespace

// Reports every failure by filling `errors` and returning nullptr instead of throwing. Handles
// made so far are freed by their Handle owners on the way out. Success needs the environment, the
// connection handle, SQLDriverConnectW and the date-order statement all to succeed.
std::shared_ptr<Connection> OpenOdbcConnection(const QString& connectionText,
                                               int loginTimeoutSeconds,
                                               std::vector<EngineError>& errors) {
    const QString source = QStringLiteral("ODBC.Workspace");
    SQLHANDLE rawEnv = nullptr;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &rawEnv))) {
        // Without an environment there is no handle to ask for diagnostics, so a single record is
        // made here.
        errors.push_back({dberr::kOdbcCallFailed,
                          QStringLiteral("The ODBC driver manager could not start."),
                          source,
                          {}});
        return nullptr;
    }
    Handle env(rawEnv, HandleFreer{SQL_HANDLE_ENV});
    // Declares ODBC 3 behaviour, which the SQLSTATEs and timestamp types used here assume; its
    // result is not checked.
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHANDLE rawDbc = nullptr;
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &rawDbc))) {
        errors = Diagnostics(SQL_HANDLE_ENV, env.get(), source);
        return nullptr;
    }
    Handle dbc(rawDbc, HandleFreer{SQL_HANDLE_DBC});
    // ODBC passes integer attributes in the pointer argument.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto timeout = reinterpret_cast<SQLPOINTER>(SQLULEN(std::max(0, loginTimeoutSeconds)));
    // Negative seconds become 0. The same value is set as login and connection time-out; both
    // results are ignored, so a driver that refuses them still connects.
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, timeout, 0);
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT, timeout, 0);
    QString text = connectionText;
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    // The length is capped at 32000 to fit SQLSMALLINT. A null window and SQL_DRIVER_NOPROMPT keep
    // the driver from showing a dialog; the completed text written to `out` is not used.
    const SQLRETURN rc = SQLDriverConnectW(
        dbc.get(), nullptr, Wide(text), SQLSMALLINT(std::min<qsizetype>(text.size(), 32000)), out,
        SQLSMALLINT(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) {
        errors = Diagnostics(SQL_HANDLE_DBC, dbc.get(), source);
        return nullptr;
    }
    // The connection takes over both handles, so they are now released through its destructor,
    // including when FixDateOrder fails and `connection` is dropped.
    auto connection = std::make_shared<OdbcConnection>(std::move(env), std::move(dbc));
    try {
        connection->FixDateOrder();
    } catch (const DatabaseError& error) {
        // The failed SET's diagnostic records become the engine's error list.
        errors = error.Records();
        return nullptr;
    }
    return connection;
}

}  // namespace gleanwell::detail
