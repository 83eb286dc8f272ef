// Questions about the tables of the host's database.
#pragma once

#include <QString>

namespace gleanwell {

class Database;
class DBSession;
class Prompts;

// Whether `table` has a column named `fieldName` (blanks around it ignored, letter case
// ignored), judged from the columns of "SELECT TOP 1 * FROM " + table, so an empty table answers
// too. The database stays open. Throws the database's error for a missing table or a failing
// query.
bool FieldExists(Database& database, const QString& table, const QString& fieldName);

// The same for a database name: a copy of the name is opened read-only with OpenDB (which may
// prompt for credentials and store them) and closed again. Throws what OpenDB throws, and 3420
// when the open gave no database.
bool FieldExists(DBSession& session, Prompts& prompts, QString databaseName, const QString& table,
                 const QString& fieldName);

}  // namespace gleanwell
