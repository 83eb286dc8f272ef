// The program's queries are written in the Access dialect. These routines tokenise such a query,
// adapt it to a back end, and take apart the simple one-table SELECT that keyset record sets need.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace gleanwell::detail {

struct DialectOptions {
    bool topToLimit = true;         // "SELECT TOP n ..." becomes "SELECT ... LIMIT n"
    bool booleansAsNumbers = true;  // True/False become 1/0
    bool dateLiterals = true;  // #m/d/yyyy [h:nn[:ss] [AM|PM]]# becomes 'yyyy-mm-dd[ hh:mm:ss]'
    // "column op #date#" compares datetime(column): for back ends that keep date-times as text,
    // which may be stored as "2024-01-05", "2024-01-05T08:00:00" or "2024-01-05 08:00:00".
    bool textDateTimes = false;
};

// The query in the back end's dialect. Text inside quotes and brackets is left alone. Throws
// DatabaseError 3075 for a date literal that is not a valid date.
QString AdaptSql(const QString& sql, const DialectOptions& options);

// "SELECT [TOP n] list FROM table [[AS] alias] rest" on one table, without DISTINCT, joins,
// grouping or unions.
struct SingleTableSelect {
    QString top;                // "TOP 5 " or empty
    QString selectList;         // as written
    QString tableText;          // as written, possibly "schema.table" or "[table]"
    QString schema;             // unquoted, may be empty
    QString table;              // unquoted
    bool schemaQuoted = false;  // written in brackets or double quotes
    bool tableQuoted = false;
    QString aliasText;  // " AS c" / " c" as written, or empty
    QString qualifier;  // alias or table text, to qualify the key columns
    QString rest;       // everything after the table (and alias): WHERE, ORDER BY ...
};
std::optional<SingleTableSelect> ParseSingleTableSelect(const QString& sql);

}  // namespace gleanwell::detail
