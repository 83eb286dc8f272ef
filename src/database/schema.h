// The tables of the host's database as Gleanwell's tests, benchmarks and demo create them
// (data/schema/host_tables.sql, compiled in).
#pragma once

#include <QString>
#include <QStringList>

namespace gleanwell {

class Database;

enum class SchemaDialect { Sqlite, PostgreSQL };

// The CREATE statements of `Consultants` and `Documents` (and their indexes), one per entry,
// for the dialect.
QStringList HostSchemaStatements(SchemaDialect dialect);

// Runs them on an open database. Throws DatabaseError.
void CreateHostSchema(Database& database, SchemaDialect dialect);

}  // namespace gleanwell
