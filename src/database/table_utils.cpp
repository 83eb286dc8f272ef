/*
 * Answers whether a table has a given column by reading the column names of a one-row query rather
 * than any data. The second overload opens the named database, passes it to the first, and closes
 * it again.
 */
#include "database/table_utils.h"

#include "database/connection.h"
#include "database/database.h"

namespace gleanwell {

bool FieldExists(Database& database, const QString& table, const QString& fieldName) {
    // Only the wanted name is trimmed; the table's column names are lower-cased but not trimmed,
    // so " Name " matches a column "name".
    const QString wanted = fieldName.trimmed().toLower();
    auto recordset = database.OpenRecordset(QStringLiteral("SELECT TOP 1 * FROM ") + table,
                                            RecordsetType::Snapshot, 0, LockType::ReadOnly);
    bool found = false;
    for (int i = 0; i < recordset->FieldCount(); ++i) {
        if (recordset->FieldName(i).toLower() == wanted) {
            found = true;
            break;
        }
    }
    recordset->Close();
    return found;
}

bool FieldExists(DBSession& session, Prompts& prompts, QString databaseName, const QString& table,
                 const QString& fieldName) {
    QString connect;
    QString password;
    std::unique_ptr<Database> database =
        OpenDB(session, prompts, databaseName, std::nullopt, true, connect, 0, password);
    // A null database becomes DAO error 3420, so the caller gets an exception rather than a false
    // "no such column".
    if (!database) {
        throw DatabaseError(3420, QStringLiteral("DAO"),
                            QStringLiteral("Object invalid or no longer set."));
    }
    const bool found = FieldExists(*database, table, fieldName);
    database->Close();
    return found;
}

}  // namespace gleanwell
