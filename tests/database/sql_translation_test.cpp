/*
 * Checks TranslateSQL, which rewrites a statement for a target server, and the helpers it is built
 * from: restoring quotes inside calls, extracting delimited pieces, splitting off the select list,
 * normalising blanks, stripping a prefix and recognising date literals. TranslateSQL takes a
 * ScriptedPrompts object. The tests expect a successful translation to show no prompt, and a
 * statement that cannot be split to show one information message and come back unchanged. The
 * helper tests prefill their output arguments with stale values, to prove each call overwrites
 * them.
 */
#include "database/sql_translation.h"

#include <gtest/gtest.h>

#include "shell/prompts.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

// Any server name other than the exempt one in the second test is translated in full; this one is
// used throughout.
const QString kServer = QStringLiteral("SQLServer");

TEST(TranslateSQL, Statements) {
    // Each case pairs a name for the trace with the input and the text TranslateSQL must return.
    struct Case {
        const char* name;
        QString statement;
        QString translated;
    };
    // The replacements are plain text rewrites. True or False become 1 or 0 after '=', '= Null '
    // with its following blank becomes ' Is Null ', and '<>' comparisons stay. Function names are
    // replaced wherever they occur, so LTrim( yields Ldbo.TrimVBA( and CDate( yields CGetDate(.
    const Case cases[] = {
        // The run's own candidate queries, with their two blanks and trailing blank.
        {"created since", "SELECT * FROM Consultants WHERE  CreateDate >= #1/2/2005# ",
         "SELECT * FROM Consultants WHERE  CreateDate >= '1/2/2005'"},
        {"modified before", "SELECT * FROM Consultants WHERE  EditDate <= #12/31/2024# ",
         "SELECT * FROM Consultants WHERE  EditDate <= '12/31/2024'"},
        {"lower case, double-quoted pattern", "select Name from T where Name like \"Sm*\"",
         "select Name from T where Name like 'Sm%'"},
        {"count star kept", "SELECT Count(*) FROM T WHERE a LIKE 'x*'",
         "SELECT Count(*) FROM T WHERE a LIKE 'x%'"},
        {"select list normalised", "SELECT a , b FROM T WHERE c = 'x*'",
         "SELECT a,b FROM T WHERE c = 'x%'"},
        {"line breaks in the select list", "SELECT\r\n  a,\r\n  b\r\nFROM T WHERE c = 'x*'",
         "SELECT a,b FROM T WHERE c = 'x%'"},  // no " FROM ": all normalised
        {"no FROM", "UPDATE T SET a = 'x*'", "UPDATE T SET a = 'x%'"},
        {"booleans", "WHERE Active = True AND Gone=False AND x=TRUE",
         "WHERE Active = 1 AND Gone=0 AND x=1"},
        {"null needs the blank after it", "WHERE Note = Null AND x=Null AND y = Null",
         "WHERE Note  Is Null AND x Is Null AND y = Null"},
        {"negations untouched", "WHERE a <> True AND b <> False AND c <> Null ",
         "WHERE a <> True AND b <> False AND c <> Null "},
        {"dates and times", "SELECT Now(), Date(), IsDate(x), isdate(y), CDate(z)",
         "SELECT GetDate(), GetDate(), IsDate(x), IsDate(y), CGetDate(z)"},
        {"functions", "Mid(a,1,2) trim(a) LTrim(b) RTRIM(c) IsNull(d) dbo.Trim(e)",
         "SubString(a,1,2) dbo.TrimVBA(a) Ldbo.TrimVBA(b) Rdbo.TrimVBA(c) dbo.IsNullVBA(d) "
         "dbo.TrimVBA(e)"},
        {"literals that are not dates", "WHERE a = #abc# OR b = ## OR c = #2/30/2024#",
         "WHERE a = #abc# OR b = ## OR c = #2/30/2024#"},
        {"date beside a non-date", "WHERE a = #1/2/2005##abc# OR b = #1/2/2005#",
         "WHERE a = '1/2/2005'#abc# OR b = '1/2/2005'"},
        {"date with time", "WHERE d < #12/31/1999 23:59:59#", "WHERE d < '12/31/1999 23:59:59'"},
        {"unpaired sign", "WHERE a = #1/2/2005", "WHERE a = #1/2/2005"},
        {"format keeps its quotes",
         "WHERE Name = \"Bob\" AND Format(d, \"yyyy\") = \"2005\" AND DateDiff(\"d\", a, b) > 1",
         "WHERE Name = 'Bob' AND Format(d, \"yyyy\") = '2005' AND DateDiff(\"d\", a, b) > 1"},
        {"contains gets outer single, inner double quotes",
         "WHERE Contains(Resume, \"'java' AND 'sql'\")",
         "WHERE Contains(Resume, '\"java\" AND \"sql\"')"},
        {"non-ASCII around the literals",
         QStringLiteral("SELECT * FROM T WHERE Straße = #1/2/2005# AND Ñame = \"ÉCOLE*\""),
         QStringLiteral("SELECT * FROM T WHERE Straße = '1/2/2005' AND Ñame = 'ÉCOLE%'")},
        {"item runs to the end", "SELECT *", "SELECT * "},
        {"empty", "", ""},
    };
    // Date literals are quoted only when they pass the date check, so #2/30/2024#, #abc# and an
    // unpaired '#' stay. Double-quoted strings become single-quoted except the arguments of Format
    // and DateDiff. Inside Contains the outer quotes become single and the inner ones double, and
    // '*' in quoted patterns becomes '%'.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts;
        EXPECT_EQ(TranslateSQL(c.statement, kServer, prompts), c.translated);
        // A successful translation must not show any prompt.
        EXPECT_TRUE(prompts.History().empty());
    }
}

// Only the first server text, matched with its exact case, leaves the statement alone. The
// lower-case spelling and an empty name are both translated.
TEST(TranslateSQL, OnlyAnAccessDatabaseIsLeftAlone) {
    const QString statement =
        QStringLiteral("SELECT * FROM T WHERE d = #1/2/2005# AND x = \"a*\" AND Now() = True ");
    ScriptedPrompts prompts;
    EXPECT_EQ(TranslateSQL(statement, QStringLiteral("MSAccess"), prompts), statement);
    EXPECT_EQ(TranslateSQL(statement, QStringLiteral("msaccess"), prompts),
              "SELECT * FROM T WHERE d = '1/2/2005' AND x = 'a%' AND GetDate() = 1");
    EXPECT_EQ(TranslateSQL(statement, QString(), prompts),
              "SELECT * FROM T WHERE d = '1/2/2005' AND x = 'a%' AND GetDate() = 1");
}

// Like '*' in the SplitSelectList cases, these cannot be split. The statement appears after the
// fixed error text and a CR LF in one information message, then is returned as it came.
TEST(TranslateSQL, AStatementThatCannotBeSplitIsShownAndReturned) {
    for (const QString& statement : {QStringLiteral("*"), QStringLiteral("a*b")}) {
        SCOPED_TRACE(statement.toStdString());
        ScriptedPrompts prompts;
        EXPECT_EQ(TranslateSQL(statement, kServer, prompts), statement);
        ASSERT_EQ(prompts.History().size(), 1u);
        EXPECT_EQ(prompts.History()[0].text, "Error parsing SQL Statment.\r\n" + statement);
        EXPECT_EQ(prompts.History()[0].icon, MessageIcon::Information);
    }
}

// Inside Format and DateAdd calls, single quotes become double, while a quote outside any call,
// like 'c', stays single. Contains turns its outermost quotes single and those within double, and
// it searches for them past its own ')'. A call with no ')', or with no quote pair before it, is
// returned unchanged.
TEST(RestoreFunctionQuotes, MalformedCallsEndInADefinedState) {
    struct Case {
        const char* statement;
        const char* restored;
    };
    const Case cases[] = {
        {"Format('a') + format('b') + 'c'", "Format(\"a\") + format(\"b\") + 'c'"},
        {"x = 'a' AND Format('x'", "x = 'a' AND Format('x'"},  // no ")": left alone
        {"DateAdd('d', 1, Format('x', 'y'))", "DateAdd(\"d\", 1, Format(\"x\", \"y\"))"},
        {"Contains(a) b", "Contains(a) b"},                    // no quote at all
        {"Contains('x) y", "Contains('x) y"},                  // one quote before the ")"
        {"Contains('x", "Contains('x"},                        // no ")"
        {"Contains(a) \"b\" \"c\"", "Contains(a) 'b\" \"c'"},  // quotes only after the call
        {"CONTAINS(R, ''a' OR 'b'') AND Contains(S, ''c'')",
         "CONTAINS(R, '\"a\" OR \"b\"') AND Contains(S, '\"c\"')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(RestoreFunctionQuotes(c.statement), c.restored);
    }
}

// pieces is cleared first. Each opening sign is then paired with the next closing one, and the
// search resumes after that close. So '###' gives one '##', and '#a#b#c#' gives '#a#' and '#c#',
// leaving 'b' outside any pair. An unpaired sign adds nothing, and the return value is the number
// of pieces.
TEST(ExtractDelimited, Pieces) {
    struct Case {
        const char* text;
        QStringList pieces;
    };
    const Case cases[] = {
        {"a#1#b##c#", {"#1#", "##"}},
        {"#", {}},
        {"", {}},
        {"x#", {}},
        {"#a", {}},
        {"##", {"##"}},
        {"###", {"##"}},
        {"#a#b#c#", {"#a#", "#c#"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QStringList pieces{"stale"};
        EXPECT_EQ(ExtractDelimited(c.text, "#", "#", pieces), c.pieces.size());
        EXPECT_EQ(pieces, c.pieces);
    }
    QStringList pieces;
    EXPECT_EQ(ExtractDelimited("a[b]c[d]", "[", "]", pieces), 2);
    EXPECT_EQ(pieces, QStringList({"[b]", "[d]"}));
    // An empty opening delimiter finds nothing and returns 0.
    EXPECT_EQ(ExtractDelimited("abc", "", "#", pieces), 0);
}

// The head is the first word plus any DISTINCT or TOP n, and the item is the next word run with
// blanks around commas removed. rest is what follows, trimmed at both ends with inner blanks kept.
// The split does not look for SELECT, so 'DELETE FROM T' splits too, and on failure all three
// outputs are emptied.
TEST(SplitSelectList, Parts) {
    struct Case {
        const char* statement;
        bool split;
        const char* head;
        const char* item;
        const char* rest;
    };
    const Case cases[] = {
        {"SELECT * FROM T WHERE a = 'x*'", true, "SELECT", "*", "FROM T WHERE a = 'x*'"},
        {"  SELECT   a ,  b   FROM  T  ", true, "SELECT", "a,b", "FROM  T"},
        {"SELECT DISTINCT a, b FROM T", true, "SELECT DISTINCT", "a,b", "FROM T"},
        {"SELECT TOP 5 * FROM T", true, "SELECT TOP 5", "*", "FROM T"},
        {"select x from t where y like '*'", true, "select", "x", "from t where y like '*'"},
        {"DELETE FROM T", true, "DELETE", "FROM", "T"},
        {"a,b FROM T", false, "", "", ""},  // no blank before the first ","
        {"*", false, "", "", ""},
        {"SELECT *", true, "SELECT", "*", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        QString head = "stale";
        QString item = "stale";
        QString rest = "stale";
        EXPECT_EQ(SplitSelectList(c.statement, head, item, rest), c.split);
        EXPECT_EQ(head, c.head);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(rest, c.rest);
    }
}

// CR LF pairs and runs of blanks become one blank, and blanks beside commas are removed. Tabs are
// kept, so 'a\t b' is unchanged, and text of only blanks becomes a single blank.
TEST(NormalizeSQLSpaces, Cases) {
    EXPECT_EQ(NormalizeSQLSpaces("a\r\n\r\n  b ,  c ,d , e"), "a b,c,d,e");
    EXPECT_EQ(NormalizeSQLSpaces("a\t b"), "a\t b");
    EXPECT_EQ(NormalizeSQLSpaces("     "), " ");
    EXPECT_EQ(NormalizeSQLSpaces(""), "");
}

// One leading occurrence is removed, matched case-sensitively, so '##' loses just one sign and
// 'Abc' keeps its 'A'. An empty prefix, or a text made only of blanks, comes back unchanged.
TEST(StripLeading, Cases) {
    EXPECT_EQ(StripLeading("#1/2/2005", "#"), "1/2/2005");
    EXPECT_EQ(StripLeading("#", "#"), "");
    EXPECT_EQ(StripLeading("##", "#"), "#");
    EXPECT_EQ(StripLeading("abc", ""), "abc");
    EXPECT_EQ(StripLeading("Abc", "a"), "Abc");
    EXPECT_EQ(StripLeading("  ", " "), "  ");  // a blank text is left alone
}

// Slashed dates are month first, so 13/45/2020 fails, and ISO dates with an optional 'T' time are
// also accepted. Calendar rules apply: 2/29 exists in 2024, but 2023-02-29 and 2/30 do not. Outer
// blanks pass but a newline does not, years need four digits, 1752 is refused, hours stop at 23,
// and with AM or PM the hour may not exceed 12.
TEST(IsSqlDateLiteral, Cases) {
    struct Case {
        const char* text;
        bool date;
    };
    const Case cases[] = {
        {"1/2/2005", true},
        {"01/02/2005", true},
        {"12/31/1999 23:59:59", true},
        {"1/5/2024 9:30", true},
        {"1/5/2024 9:30 PM", true},
        {" 1/5/2024 ", true},
        {"2024-02-29", true},
        {"2024-02-29T08:00:00", true},
        {"2/29/2024", true},
        {"", false},
        {"abc", false},
        {"13/45/2020", false},
        {"2/30/2024", false},
        {"2023-02-29", false},
        {"1/2/05", false},
        {"1/2/1752", false},
        {"1/2/2005 25:00", false},
        {"1/2/2005 13:00 PM", false},
        {"1/2/2005 x", false},
        {"1-2-2005", false},
        {"1/2/2005\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsSqlDateLiteral(c.text), c.date);
    }
}

}  // namespace
}  // namespace gleanwell
