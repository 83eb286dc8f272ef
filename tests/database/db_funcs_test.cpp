/*
 * Checks the small helpers of the database layer: clamping with MaxOf and MinOf, the self-inverse
 * text scrambler, password starring in connection texts, bracing of ODBC values, and the dialect
 * rewriting and one-table parsing in detail::AdaptSql and detail::ParseSingleTableSelect. Each
 * test feeds fixed inputs through one function and compares the result with the expected text.
 * SCOPED_TRACE makes a failing row name its input.
 */
#include "database/db_funcs.h"

#include <gtest/gtest.h>

#include "database/database.h"
#include "database/detail/sql_text.h"
#include "platform/windows_1252.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

// MinOf(300, MaxOf(15, x)) clamps x into 15..300. For example, 5 becomes 15 through MaxOf and 1000
// becomes 300 through MinOf, while 100 and 60 pass through unchanged.
TEST(DbFuncsTest, MaxOfAndMinOfKeepTheRunningResult) {
    EXPECT_EQ(MaxOf(5), 5);
    EXPECT_EQ(MaxOf(15, 0, 7), 15);
    EXPECT_EQ(MinOf(300, MaxOf(15, 1000)), 300);
    EXPECT_EQ(MinOf(9, 3, 4, 1, 8), 1);
    // With all-negative inputs the running result still ends on the largest value, -1.
    EXPECT_EQ(MaxOf(-2, -5, -1), -1);
    for (const auto& [given, used] : {std::pair{5, 15}, {100, 100}, {1000, 300}, {60, 60}}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(MinOf(300, MaxOf(15, given)), used);
    }
}

TEST(DbFuncsTest, ScrambleTextIsItsOwnInverseAndKeepsTheLength) {
    QString everyByte;
    // Starting at 1 leaves out U+0000, so every other character up to U+00FF goes through the
    // round trip.
    for (int code = 1; code < 256; ++code) {
        everyByte += QChar(code);
    }
    const QString samples[] = {QString(), QStringLiteral("secret"), QStringLiteral("pörb~ €"),
                               QStringLiteral("a;b}c"), everyByte};
    for (const QString& sample : samples) {
        SCOPED_TRACE(sample.left(20).toStdString());
        // Characters of the code page only; U+0080..U+009F stand in for the bytes they map to.
        const QString text = FromWindows1252(ToWindows1252(sample));
        const QString scrambled = ScrambleText(text);
        // Equal sizes mean each character yields exactly one scrambled character.
        EXPECT_EQ(scrambled.size(), text.size());
        // Scrambling twice must give back the text, so the same call both hides and recovers a
        // value.
        EXPECT_EQ(ScrambleText(scrambled), text);
    }
    // "p" XOR 255 is 0x8F, one of the bytes Windows-1252 leaves unassigned.
    EXPECT_EQ(ScrambleText(QStringLiteral("p")), QString(QChar(0x8F)));
    // 'A' is 0x41, and 0x41 XOR 0xFF is 0xBE.
    EXPECT_EQ(ScrambleText(QStringLiteral("A")), QString(QChar(0xBE)));
}

// Stars replace the password key, its value and the ';' that ends it, one star per character. The
// other keys stay readable, and the match ignores case and blanks around '='.
TEST(DbFuncsTest, MaskPasswordStarsThePasswordPartOnly) {
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"DSN=x;UID=sa;PWD=secret;", "DSN=x;UID=sa;***********"},
        {"DSN=x;UID=sa;PWD=secret", "DSN=x;UID=sa;**********"},
        {"DSN=x;pwd=abc;Extra=1", "DSN=x;********Extra=1"},
        {"DSN=x;UID=sa;", "DSN=x;UID=sa;"},
        {"", ""},
        {"   ", "   "},
        // Every password is starred, in each of the forms connection texts use.
        {"PWD=a;PWD=b;", "************"},
        {"DSN=x;UID=sa;PWD=a;Driver={d};PWD={b;c};", "DSN=x;UID=sa;******Driver={d};**********"},
        {"Server=s;User ID=u;Password=hunter2;Pooling=1",
         "Server=s;User ID=u;*****************Pooling=1"},
        {"Server=s;password = hunter2 ;", "Server=s;********************"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\x.mdb;Jet OLEDB:Database Password = a;b",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\x.mdb;Jet OLEDB:Database "
         "**************"},
        {"Jet OLEDB:Database Password={a;b};Mode=1", "Jet OLEDB:Database ***************Mode=1"},
        // A braced value is starred whole, ";" and doubled "}" inside included.
        {"DSN=x;PWD={a;b}}c};UID=u;", "DSN=x;*************UID=u;"},
        {"DSN=x;PWD={a;b", "DSN=x;********"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString masked = MaskPassword(QString::fromUtf8(c.text));
        EXPECT_EQ(masked, QString::fromUtf8(c.masked));
        // Equal lengths mean starring never shortens the text. For example, 'PWD=secret;' is
        // eleven characters and becomes eleven stars, and an unclosed brace is starred to the end.
        EXPECT_EQ(masked.size(), QString::fromUtf8(c.text).size());
    }
}

// A value is wrapped in braces when it holds ';' or starts with '{', and each '}' inside is
// doubled, so 'a}b;' becomes '{a}}b;}'.
TEST(DbFuncsTest, OdbcValuesAreBracedOnlyWhenNeeded) {
    EXPECT_EQ(OdbcConnectionValue("plain"), "plain");
    EXPECT_EQ(OdbcConnectionValue("a;b"), "{a;b}");
    EXPECT_EQ(OdbcConnectionValue("{x"), "{{x}");
    EXPECT_EQ(OdbcConnectionValue("a}b;"), "{a}}b;}");
}

// Text in single quotes, double quotes or brackets is copied unchanged, so '#1/1/2000#', [True]
// and "TOP 5" survive. A TOP inside a subquery gets its LIMIT before that subquery's closing
// parenthesis.
TEST(SqlTextTest, AccessDialectIsAdaptedOutsideQuotes) {
    // The first option decides whether TOP n moves to a trailing LIMIT n, since the server case
    // keeps TOP. The second decides whether True and False become 1 and 0, since the postgres case
    // keeps True. The third is true in every case here.
    const detail::DialectOptions sqlite{true, true, true};
    const detail::DialectOptions server{false, true, true};
    const detail::DialectOptions postgres{true, false, true};
    const struct {
        const char* sql;
        detail::DialectOptions options;
        const char* expected;
    } cases[] = {
        {"SELECT * FROM Consultants WHERE  EditDate <= #2/29/2024# ", sqlite,
         "SELECT * FROM Consultants WHERE  EditDate <= '2024-02-29 00:00:00' "},
        {"SELECT * FROM t WHERE d >= #1/5/2024 9:05:07 PM#", sqlite,
         "SELECT * FROM t WHERE d >= '2024-01-05 21:05:07'"},
        {"SELECT TOP 1 * FROM Consultants", sqlite, "SELECT * FROM Consultants LIMIT 1"},
        {"SELECT TOP 1 * FROM Consultants", server, "SELECT TOP 1 * FROM Consultants"},
        {"SELECT TOP 3 a FROM t ORDER BY a;", postgres, "SELECT a FROM t ORDER BY a LIMIT 3;"},
        {"SELECT a FROM t WHERE b = True AND c = false", sqlite,
         "SELECT a FROM t WHERE b = 1 AND c = 0"},
        {"SELECT a FROM t WHERE b = True", postgres, "SELECT a FROM t WHERE b = True"},
        {"SELECT '#1/1/2000#', [True], \"TOP 5\" FROM t", sqlite,
         "SELECT '#1/1/2000#', [True], \"TOP 5\" FROM t"},
        {"SELECT * FROM (SELECT TOP 2 a FROM t) WHERE a > 1", sqlite,
         "SELECT * FROM (SELECT a FROM t LIMIT 2) WHERE a > 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // A PM hour gains 12, so #1/5/2024 9:05:07 PM# becomes '2024-01-05 21:05:07'. A date
        // without a time gets 00:00:00.
        EXPECT_EQ(detail::AdaptSql(QString::fromUtf8(c.sql), c.options),
                  QString::fromUtf8(c.expected));
    }
}

// Even with default-constructed options, a malformed date literal throws DatabaseError with number
// 3075. The cases are February 30, a non-date, hour 25, and a lone '#' with no closing sign.
TEST(SqlTextTest, InvalidDateLiteralsAreSyntaxErrors) {
    for (const char* sql :
         {"SELECT * FROM t WHERE d > #2/30/2024#", "SELECT * FROM t WHERE d > #x#",
          "SELECT * FROM t WHERE d > #1/1/2024 25:00#", "SELECT 1 WHERE #"}) {
        SCOPED_TRACE(sql);
        try {
            detail::AdaptSql(QString::fromUtf8(sql), {});
            // Reaching this line means AdaptSql returned instead of throwing.
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.Number(), 3075);
        }
    }
}

// TOP keeps its trailing blank, and the select list loses its surrounding blanks. The schema and
// bare table name sit beside the table as written, and rest holds everything after the table and
// alias, starting with its blank.
TEST(SqlTextTest, OneTableSelectsAreTakenApart) {
    auto shape = detail::ParseSingleTableSelect(
        "SELECT TOP 5 c.DisplayName, Summary FROM dbo.[Consultants] AS c WHERE c.EditDate >= "
        "#1/1/2020#");
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->top, "TOP 5 ");
    EXPECT_EQ(shape->selectList, "c.DisplayName, Summary");
    EXPECT_EQ(shape->schema, "dbo");
    EXPECT_EQ(shape->table, "Consultants");
    EXPECT_EQ(shape->tableText, "dbo.[Consultants]");
    EXPECT_EQ(shape->qualifier, "c");
    EXPECT_EQ(shape->rest, " WHERE c.EditDate >= #1/1/2020#");

    shape = detail::ParseSingleTableSelect(
        "SELECT * FROM Consultants WHERE  CreateDate >= #1/5/2024# ");
    ASSERT_TRUE(shape.has_value());
    // Without an alias the qualifier is the table name and aliasText stays empty.
    EXPECT_EQ(shape->qualifier, "Consultants");
    EXPECT_EQ(shape->aliasText, "");

    // Anything beyond one plain table is refused: DISTINCT, several tables, a JOIN, GROUP BY,
    // UNION, a statement other than SELECT, a SELECT without FROM, and empty text.
    for (const char* sql :
         {"SELECT DISTINCT a FROM t", "SELECT * FROM a, b", "SELECT * FROM a JOIN b ON 1=1",
          "SELECT a, count(*) FROM t GROUP BY a", "UPDATE t SET a = 1", "SELECT 1",
          "SELECT * FROM a UNION SELECT * FROM b", ""}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(detail::ParseSingleTableSelect(QString::fromUtf8(sql)).has_value());
    }
}

}  // namespace
}  // namespace gleanwell
