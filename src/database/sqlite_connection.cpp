// The file back end: SQLCipher through its sqlite3 API. This process links SQLCipher only, never
// libsqlite3 (the two export the same symbols).
#define SQLITE_HAS_CODEC 1
#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <list>
#include <unordered_map>

#include "database/detail/connection.h"
#include "platform/windows_paths.h"

namespace gleanwell::detail {

namespace {

// Source name given to every DatabaseError this connection throws; open and create failures use
// FailOpen's source instead.
const QString kSource = QStringLiteral("DAO.Database");

// Lets DbHandle close the connection on every exit path, including a failed open that still
// produced a handle.
struct DbCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Resets a cached statement when a query leaves, so it holds no read lock afterwards.
struct ResetGuard {
    // Runs on every way out of Query or ChangeStamp: normal end, a sink stopping early, or a throw
    // from Fail. Clearing the bindings means the cached statement's next use starts with all
    // parameters Null instead of this call's values.
    sqlite3_stmt* stmt;
    ~ResetGuard() {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

enum class ColumnKind { Plain, Boolean, DateTime, Binary };

// Matches upper-cased substrings of the declared type. "BOOLEAN" gives Boolean, "DATETIME" and
// "TIMESTAMP" give DateTime, and "VARBINARY" gives Binary. "BIT", "BYTEA" and "IMAGE" must match
// exactly. A null declaration, as for an expression column, is Plain.
ColumnKind KindOfDeclaredType(const char* declared) {
    if (declared == nullptr) {
        return ColumnKind::Plain;
    }
    const QByteArray type = QByteArray(declared).toUpper();
    if (type.contains("BOOL") || type == "BIT" || type.contains("YESNO")) {
        return ColumnKind::Boolean;
    }
    if (type.contains("DATE") || type.contains("TIME")) {
        return ColumnKind::DateTime;
    }
    if (type.contains("BLOB") || type.contains("BINARY") || type == "BYTEA" || type == "IMAGE") {
        return ColumnKind::Binary;
    }
    return ColumnKind::Plain;
}

// Formats are tried in order and the first valid parse wins. Text that fits none comes back as the
// same string.
QVariant ParseStoredDateTime(const QString& text) {
    static const char* const kFormats[] = {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss",
                                           "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm",
                                           "yyyy-MM-dd"};
    for (const char* format : kFormats) {
        QDateTime value = QDateTime::fromString(text, QLatin1String(format));
        if (value.isValid()) {
            return value;
        }
    }
    return text;  // not a date-time after all: hand it over as it is
}

// An empty value comes back as a null pointer; it is still an empty value, not a Null.
QByteArray ColumnBytes(sqlite3_stmt* stmt, int index) {
    // The pointer is fetched before the size, so the size describes the same form of the value.
    const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, index));
    const int size = sqlite3_column_bytes(stmt, index);
    return data == nullptr ? QByteArray("") : QByteArray(data, size);
}

// The stored type decides first and the declared kind refines it. Integers in a Boolean column
// become bool, floats ignore the kind, blobs are always bytes, and text follows the kind.
QVariant ReadColumn(sqlite3_stmt* stmt, int index) {
    const int type = sqlite3_column_type(stmt, index);
    if (type == SQLITE_NULL) {
        return {};
    }
    const ColumnKind kind = KindOfDeclaredType(sqlite3_column_decltype(stmt, index));
    switch (type) {
        case SQLITE_INTEGER: {
            const qlonglong value = sqlite3_column_int64(stmt, index);
            if (kind == ColumnKind::Boolean) {
                return value != 0;
            }
            return value;
        }
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, index);
        case SQLITE_BLOB:
            return ColumnBytes(stmt, index);
        default: {
            // SQLite keeps whatever type a value was written with; a binary column gives bytes
            // even when a writer stored text in it.
            if (kind == ColumnKind::Binary) {
                return ColumnBytes(stmt, index);
            }
            const void* data = sqlite3_column_text16(stmt, index);
            // The count is in bytes, so halving it gives UTF-16 units.
            const int bytes = sqlite3_column_bytes16(stmt, index);
            QString text(reinterpret_cast<const QChar*>(data), bytes / 2);
            if (kind == ColumnKind::DateTime) {
                return ParseStoredDateTime(text);
            }
            if (kind == ColumnKind::Boolean) {
                const QString lowered = text.trimmed().toLower();
                // After trimming and lower-casing, only empty text, "0" and "false" read as false;
                // anything else, "no" included, is true.
                return !(lowered.isEmpty() || lowered == u"0" || lowered == u"false");
            }
            return text;
        }
    }
}

// Wraps one open handle. It caches up to kCacheSize prepared statements keyed by exact SQL text,
// and counts its own writes so ChangeStamp can see them.
class SqliteConnection : public Connection {
  public:
    SqliteConnection(DbHandle db, QString path) : m_db(std::move(db)), m_path(std::move(path)) {}
    ~SqliteConnection() override {
        // An open transaction is rolled back before the cached statements are finalized and the
        // handle closes.
        Rollback();
        m_cache.clear();
        m_order.clear();
    }

    DialectOptions Dialect() const override { return {true, true, true, true}; }

    // Column names reach the sink before any row, even for an empty result. A sink returning false
    // stops the read at once, and the guard resets the statement.
    void Query(const QString& sql, const std::vector<QVariant>& params, RowSink& sink) override {
        sqlite3_stmt* stmt = Prepared(sql);
        ResetGuard guard{stmt};
        // Owns the text values bound without copying, and lives until the step loop ends.
        std::vector<QString> keepAlive;
        Bind(stmt, params, keepAlive);
        const int columns = sqlite3_column_count(stmt);
        QStringList names;
        for (int i = 0; i < columns; ++i) {
            names << QString::fromUtf8(sqlite3_column_name(stmt, i));
        }
        sink.Columns(names);
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) {
                return;
            }
            if (rc != SQLITE_ROW) {
                Fail(rc);
            }
            Row row;
            row.reserve(size_t(columns));
            for (int i = 0; i < columns; ++i) {
                row.push_back(ReadColumn(stmt, i));
            }
            if (!sink.Add(std::move(row))) {
                return;
            }
        }
    }

    long long Execute(const QString& sql, const std::vector<QVariant>& params) override {
        // Runs every statement of the text (tests build schemas this way); parameters go to
        // the first.
        const QByteArray utf8 = sql.toUtf8();
        const char* tail = utf8.constData();
        const char* end = tail + utf8.size();
        bool first = true;
        while (tail < end) {
            sqlite3_stmt* raw = nullptr;
            const int rc = sqlite3_prepare_v2(m_db.get(), tail, int(end - tail), &raw, &tail);
            // Finalizes each statement when its loop turn ends or Fail throws.
            StmtHandle stmt(raw);
            if (rc != SQLITE_OK) {
                Fail(rc);
            }
            if (!stmt) {
                break;  // only blanks or comments were left
            }
            // Text bound to this statement stays alive through its steps and is released before
            // the next statement is prepared.
            std::vector<QString> keepAlive;
            if (first) {
                Bind(stmt.get(), params, keepAlive);
                first = false;
            }
            int step;
            while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            }
            if (step != SQLITE_DONE) {
                Fail(step);
            }
        }
        // Counts one write per call, whatever the text did, so ChangeStamp moves after any
        // Execute.
        ++m_ownWrites;
        // The SQLite change count covers only the most recently completed INSERT, UPDATE or
        // DELETE, so text with several statements reports the last one's rows.
        return sqlite3_changes(m_db.get());
    }

    QStringList KeyColumns(const QString& schema, const QString& table,
                           const QString& /*reference*/) override {
        const QString pragma = (schema.isEmpty() ? QString() : Quote(schema) + u'.') +
                               QStringLiteral("table_info(") + Quote(table) + u')';
        struct Sink : RowSink {
            void Columns(const QStringList&) override {}
            bool Add(Row row) override {
                // In table_info rows, index 1 is the column name, 2 its declared type and 5 its
                // position in the primary key, where 0 means not part of it.
                if (row.size() >= 6) {
                    ++columns;
                    if (row[5].toInt() > 0) {
                        keys << row[1].toString();
                        types << row[2].toString().trimmed().toUpper();
                    }
                }
                return true;
            }
            int columns = 0;
            QStringList keys;
            QStringList types;
        } sink;
        Query(QStringLiteral("PRAGMA ") + pragma, {}, sink);
        if (sink.columns == 0) {
            throw DatabaseError(3078, kSource,
                                QStringLiteral("The database engine cannot find the table '%1'.")
                                    .arg(table.left(128)));
        }
        // Only a single key column declared exactly INTEGER is accepted. A composite key is
        // rejected, and so is a type written as "INT" or "BIGINT".
        if (sink.keys.size() != 1 || sink.types.front() != u"INTEGER") {
            throw DatabaseError(dberr::kNotUpdatable, kSource,
                                QStringLiteral("Table '%1' has no INTEGER PRIMARY KEY, so it "
                                               "cannot be opened as an updatable record set.")
                                    .arg(table.left(128)));
        }
        return sink.keys;
    }

    // For example, data_version 3 with 5 own writes gives (3 << 32) + 5 = 12884901893. The
    // own-write count wraps within the low 32 bits.
    std::optional<qint64> ChangeStamp() override {
        // data_version moves when another connection commits; this connection's own writes
        // are counted here.
        sqlite3_stmt* stmt = Prepared(QStringLiteral("PRAGMA data_version"));
        ResetGuard guard{stmt};
        if (sqlite3_step(stmt) != SQLITE_ROW) {
            return std::nullopt;
        }
        return (sqlite3_column_int64(stmt, 0) << 32) + (m_ownWrites & 0xFFFFFFFF);
    }

    void BeginEdit(int lockTimeoutSeconds) override {
        // Replaces the 5000 ms timeout set at open for the rest of this handle's life.
        sqlite3_busy_timeout(m_db.get(), lockTimeoutSeconds * 1000);
        // IMMEDIATE takes the write lock at once, so a busy database fails here, through Fail as
        // kRecordLocked, rather than on the first write.
        Exec("BEGIN IMMEDIATE");
    }
    void Commit() override {
        // The count rises before COMMIT runs, so a failed commit still moves the stamp.
        ++m_ownWrites;
        Exec("COMMIT");
    }
    void Rollback() noexcept override {
        // Autocommit reads 0 only inside a transaction. Errors are ignored, which keeps this
        // callable from the destructor.
        if (m_db && sqlite3_get_autocommit(m_db.get()) == 0) {
            sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    bool IsLockTimeout(const DatabaseError& error) const override {
        return error.Number() == dberr::kRecordLocked;
    }

  private:
    void Exec(const char* sql) {
        const int rc = sqlite3_exec(m_db.get(), sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
    }

    // Maps the primary result code (low 8 bits) to error numbers: busy and locked become
    // kRecordLocked, "no such table" messages become 3078, and any other code becomes 3000 plus
    // the code. SQLITE_CONSTRAINT (19), for example, gives 3019. The engine's message is read
    // before anything else can overwrite it.
    [[noreturn]] void Fail(int rc) const {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db.get()));
        switch (rc & 0xFF) {
            case SQLITE_BUSY:
            case SQLITE_LOCKED:
                throw DatabaseError(dberr::kRecordLocked, kSource,
                                    QStringLiteral("Could not update; the record is locked by "
                                                   "another user."));
            case SQLITE_READONLY:
                throw DatabaseError(dberr::kReadOnly, kSource,
                                    QStringLiteral("Cannot update. Database or object is "
                                                   "read-only."));
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB:
                throw DatabaseError(dberr::kCannotOpen, kSource,
                                    QStringLiteral("Cannot open database '%1'. It may not be a "
                                                   "database that your application recognizes, "
                                                   "or the file may be corrupt.")
                                        .arg(m_path));
            default:
                if (message.startsWith(QLatin1String("no such table"))) {
                    throw DatabaseError(3078, kSource,
                                        QStringLiteral("The database engine cannot find the "
                                                       "table: %1.")
                                            .arg(message.left(200)));
                }
                throw DatabaseError(3000 + (rc & 0xFF), kSource, message.left(500));
        }
    }

    // Eviction follows insertion order, not use: a hit does not move its entry. The 17th distinct
    // text therefore finalizes the first one prepared. Only the first statement of the text is
    // prepared, and a failed prepare throws before anything is cached. Text with no statement
    // throws 3021 (3000 plus SQLITE_MISUSE).
    sqlite3_stmt* Prepared(const QString& sql) {
        auto found = m_cache.find(sql);
        if (found != m_cache.end()) {
            return found->second.get();
        }
        sqlite3_stmt* raw = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        const int rc =
            sqlite3_prepare_v2(m_db.get(), utf8.constData(), int(utf8.size()), &raw, nullptr);
        StmtHandle stmt(raw);
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
        if (!stmt) {
            throw DatabaseError(3000 + SQLITE_MISUSE, kSource, QStringLiteral("Empty query."));
        }
        if (m_order.size() >= kCacheSize) {
            m_cache.erase(m_order.front());
            m_order.pop_front();
        }
        m_order.push_back(sql);
        return m_cache.emplace(sql, std::move(stmt)).first->second.get();
    }

    void Bind(sqlite3_stmt* stmt, const std::vector<QVariant>& params,
              std::vector<QString>& keepAlive) {
        // Reserving up front means push_back never reallocates, so buffers handed to SQLite
        // earlier stay where they are.
        keepAlive.reserve(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite parameters are numbered from 1.
            const int at = int(i) + 1;
            const QVariant& value = params[i];
            int rc = SQLITE_OK;
            // A null variant binds NULL whatever its type.
            switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
                case QMetaType::UnknownType:
                    rc = sqlite3_bind_null(stmt, at);
                    break;
                case QMetaType::Bool:
                    rc = sqlite3_bind_int(stmt, at, value.toBool() ? 1 : 0);
                    break;
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::LongLong:
                case QMetaType::ULongLong:
                case QMetaType::Short:
                case QMetaType::Long:
                    rc = sqlite3_bind_int64(stmt, at, value.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(stmt, at, value.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray bytes = value.toByteArray();
                    rc = sqlite3_bind_blob64(stmt, at, bytes.constData(),
                                             sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    if (value.typeId() == QMetaType::QDateTime) {
                        // Written in the first format ParseStoredDateTime tries, so stored
                        // date-times read back as QDateTime.
                        keepAlive.push_back(
                            value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                    } else if (value.typeId() == QMetaType::QDate) {
                        keepAlive.push_back(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
                    } else {
                        keepAlive.push_back(value.toString());
                    }
                    const QString& text = keepAlive.back();
                    rc = sqlite3_bind_text16(stmt, at, text.utf16(), int(text.size() * 2),
                                             SQLITE_STATIC);
                }
            }
            if (rc != SQLITE_OK) {
                Fail(rc);
            }
        }
    }

    static constexpr size_t kCacheSize = 16;
    // Statements are declared after the handle, so they are finalized before it closes.
    DbHandle m_db;
    // Used only in the message for a corrupt or unrecognised file.
    QString m_path;
    qint64 m_ownWrites = 0;
    // Holds the same keys as m_order; the list keeps them oldest first for eviction.
    std::unordered_map<QString, StmtHandle> m_cache;
    std::list<QString> m_order;
};

[[noreturn]] void FailOpen(long number, const QString& description) {
    // Open and create failures report "DAO.DBEngine" as their source, unlike errors on an open
    // connection.
    throw DatabaseError(number, QStringLiteral("DAO.DBEngine"), description);
}

}  // namespace

std::shared_ptr<Connection> OpenSqliteConnection(const QString& path, bool readOnly,
                                                 const QString& key) {
    // The name may be a Windows path from the host's settings ("C:\...\x.mdb"); the file system
    // sees its native form, messages show it as it was written.
    const QString native = NativePath(path);
    const QFileInfo info(native);
    if (native.isEmpty() || !info.exists() || !info.isFile()) {
        FailOpen(dberr::kCannotFindFile, QStringLiteral("Could not find file '%1'.").arg(path));
    }
    QFile file(native);
    if (!file.open(QIODevice::ReadOnly)) {
        FailOpen(dberr::kCannotOpen,
                 QStringLiteral("Cannot open database '%1': %2").arg(path, file.errorString()));
    }
    // The first 32 bytes hold an Access file's signature at offset 4, and a plain SQLite file's
    // 16-byte magic, NUL included, at offset 0.
    const QByteArray header = file.read(32);
    file.close();
    const QByteArray signature = header.mid(4, 15);
    const bool accessFile = signature == "Standard Jet DB" || signature == "Standard ACE DB";
    const bool plain = header.startsWith(QByteArray("SQLite format 3\0", 16));
    // An encrypted database is whole pages of at least 512 bytes; anything else that is not a
    // plain database is some other kind of file, and asking for a password would not help.
    if (accessFile || (!plain && (info.size() == 0 || info.size() % 512 != 0))) {
        FailOpen(dberr::kUnrecognizedFormat,
                 QStringLiteral("Unrecognized database format '%1'.").arg(path));
    }

    sqlite3* raw = nullptr;
    const int flags =
        (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(QFile::encodeName(native).constData(), &raw, flags, nullptr);
    // Owns the handle even when the open failed, so it is closed on the throw below.
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        FailOpen(dberr::kCannotOpen, QStringLiteral("Cannot open database '%1'.").arg(path));
    }
    // A plain database needs no key, as an Access file without a password ignores one.
    if (!plain && !key.isEmpty()) {
        const QByteArray keyBytes = key.toUtf8();
        // The key must be set before the first read for SQLCipher to decrypt.
        sqlite3_key(db.get(), keyBytes.constData(), int(keyBytes.size()));
    }
    sqlite3_busy_timeout(db.get(), 5000);
    // With extended codes off, Fail sees primary codes, though it masks them anyway.
    sqlite3_extended_result_codes(db.get(), 0);
    // A wrong or missing key shows only at the first read.
    const int check =
        sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    // NOTADB on a file that is not plain points to the key. On a plain file it falls through to
    // the generic corrupt-file message.
    if (check == SQLITE_NOTADB && !plain) {
        FailOpen(dberr::kNotValidPassword, QStringLiteral("Not a valid password."));
    }
    if (check != SQLITE_OK) {
        FailOpen(dberr::kCannotOpen,
                 QStringLiteral("Cannot open database '%1'. It may not be a database that your "
                                "application recognizes, or the file may be corrupt.")
                     .arg(path));
    }
    return std::make_shared<SqliteConnection>(std::move(db), path);
}

std::shared_ptr<Connection> CreateSqliteDatabase(const QString& path, const QString& key) {
    const QString native = NativePath(path);
    if (native.isEmpty()) {
        FailOpen(dberr::kCannotOpen, QStringLiteral("Cannot create database '%1'.").arg(path));
    }
    if (QFileInfo::exists(native)) {
        // An existing file is never overwritten; 3204 is reported instead.
        FailOpen(3204, QStringLiteral("Database '%1' already exists.").arg(path));
    }
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(QFile::encodeName(native).constData(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        FailOpen(dberr::kCannotOpen, QStringLiteral("Cannot create database '%1'.").arg(path));
    }
    // Keying before the first write encrypts the whole file from its first page.
    if (!key.isEmpty()) {
        const QByteArray keyBytes = key.toUtf8();
        sqlite3_key(db.get(), keyBytes.constData(), int(keyBytes.size()));
    }
    // Writes the first page, so the file exists (encrypted when keyed) from here on.
    if (sqlite3_exec(db.get(), "PRAGMA user_version = 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        FailOpen(dberr::kCannotOpen, QStringLiteral("Cannot create database '%1'.").arg(path));
    }
    // Gives the new connection the same 5000 ms lock wait as an opened one.
    sqlite3_busy_timeout(db.get(), 5000);
    return std::make_shared<SqliteConnection>(std::move(db), path);
}

}  // namespace gleanwell::detail
