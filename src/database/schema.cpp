/*
 * Builds the host tables from the compiled-in SQL text: the statements are cut apart for the
 * chosen dialect and then run one by one, in text order, on an open database.
 */
#include "database/schema.h"

#include <QRegularExpression>

#include "database/database.h"
#include "database/host_tables_sql.h"

namespace gleanwell {

QStringList HostSchemaStatements(SchemaDialect dialect) {
    QString text = QString::fromUtf8(kHostTablesSql);
    text.replace(QLatin1String("@BINARY@"),
                 dialect == SchemaDialect::Sqlite ? QLatin1String("BLOB") : QLatin1String("BYTEA"));
    // Comments go first so that a semicolon inside one cannot split a statement.
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QStringList statements;
    for (const QString& part : text.split(u';')) {
        if (!part.trimmed().isEmpty()) {
            statements << part.trimmed();
        }
    }
    return statements;
}

void CreateHostSchema(Database& database, SchemaDialect dialect) {
    for (const QString& statement : HostSchemaStatements(dialect)) {
        database.Execute(statement);
    }
}

}  // namespace gleanwell
