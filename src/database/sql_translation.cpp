/*
 * Rewrites Access-style SQL text for SQL Server with plain text substitutions, without parsing.
 * TranslateSQL drives the sequence on one working string, so each step sees the output of the one
 * before. It first runs each Rule through ApplyRule, then QuoteDateLiterals, which relies on
 * ExtractDelimited and IsSqlDateLiteral. Next it swaps double quotes for single ones and lets
 * RestoreFunctionQuotes put them back inside certain calls. Last, when a "*" is present, it splits
 * the statement with SplitSelectList and turns the later "*" into "%". The string helpers are
 * public and also usable on their own.
 */
#include "sql_translation.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include "database/db_funcs.h"
#include "shell/caseless_text.h"
#include "shell/prompts.h"
#include "shell/text_routines.h"

namespace gleanwell {

namespace {

// One substitution rule: when `pattern` occurs, every occurrence of it and then of each
// follow-up's pattern is replaced.
struct Replacement {
    // A null pattern marks an unused follow-up slot; the empty braces in a rule table leave both
    // follow-ups this way.
    const char16_t* pattern = nullptr;
    const char16_t* replacement = nullptr;
};
struct Rule {
    Replacement first;
    // Follow-ups undo what the first replacement does to text that already had the target form.
    // For example, "dbo.Trim(x)" first becomes "dbo.dbo.TrimVBA(x)", and its follow-up turns that
    // back into "dbo.TrimVBA(x)".
    Replacement followUps[2];
};

// Works on a CaselessText copy and writes back only when the first pattern matched at least once.
// On no match, neither the statement nor the follow-ups are touched.
void ApplyRule(QString& statement, const Rule& rule) {
    CaselessText text(statement);
    if (text.ReplaceAll(QString::fromUtf16(rule.first.pattern),
                        QString::fromUtf16(rule.first.replacement)) == 0) {
        return;
    }
    // Follow-ups run in array order on the already-replaced text. For example, "Now()" becomes
    // "GetDate()" under the earlier rule, then "GetGetDate()" under the "Date(" rule, and this
    // loop turns it back into "GetDate()".
    for (const Replacement& followUp : rule.followUps) {
        if (followUp.pattern != nullptr) {
            text.ReplaceAll(QString::fromUtf16(followUp.pattern),
                            QString::fromUtf16(followUp.replacement));
        }
    }
    statement = text.Text();
}

// Date literals: each "#...#" piece whose content is a date gets single quotes instead.
void QuoteDateLiterals(QString& statement) {
    QStringList pieces;
    ExtractDelimited(statement, QStringLiteral("#"), QStringLiteral("#"), pieces);
    CaselessText text(statement);
    qsizetype from = 0;
    for (const QString& piece : pieces) {
        // Searching from the previous piece's start works because a converted piece has lost its
        // "#" signs, so an identical later piece is found at its own place. An unconverted
        // duplicate gets the same "not a date" answer either way.
        const CaselessText::Span found = text.Find(piece, from);
        if (!found.Found()) {
            continue;  // cannot happen for pieces of the statement; skipped all the same
        }
        from = found.start;
        // Removes one "#" from each end, so "#1/2/2020#" is tested as "1/2/2020".
        const QString content =
            StripLeading(StripTrailing(piece, QStringLiteral("#")), QStringLiteral("#"));
        if (!IsSqlDateLiteral(content)) {
            continue;
        }
        // The piece's own two delimiters: it has no "#" inside.
        const qsizetype opening = text.Text().indexOf(u'#', found.start);
        const qsizetype closing = opening < 0 ? -1 : text.Text().indexOf(u'#', opening + 1);
        if (closing >= 0) {
            // Each swap is one character for one, so the text keeps its length and the offsets
            // used by later Finds stay valid.
            text.SetAsciiAt(opening, '\'');
            text.SetAsciiAt(closing, '\'');
        }
    }
    statement = text.Text();
}

// Swaps every `from` character in the inclusive range begin..end, rescanning the current text
// after each swap. An `end` at a ")" index therefore covers everything up to and including it.
void ReplaceCharacters(CaselessText& text, qsizetype begin, qsizetype end, char from, char to) {
    for (qsizetype at = text.Text().indexOf(QLatin1Char(from), begin); at >= 0 && at <= end;
         at = text.Text().indexOf(QLatin1Char(from), at + 1)) {
        text.SetAsciiAt(at, to);
    }
}

// Accepts h:mm or h:mm:ss, optionally followed by blanks and AM/PM in any case. Missing seconds
// become 0, because an empty capture converts to 0.
bool ParseTime(const QString& text, QTime& time) {
    static const QRegularExpression pattern(
        QStringLiteral("\\A([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?(?: *([AaPp][Mm]))?\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    int hour = match.captured(1).toInt();
    const QString meridiem = match.captured(4).toUpper();
    if (!meridiem.isEmpty()) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        // Converts 12-hour to 24-hour form: 12 AM gives 0, 12 PM gives 12, 3 PM gives 15.
        hour = hour % 12 + (meridiem == u"PM" ? 12 : 0);
    }
    // Without a meridiem, the hour is read as 24-hour, and QTime rejects values such as 25:00 or
    // 10:61.
    time = QTime(hour, match.captured(2).toInt(), match.captured(3).toInt());
    return time.isValid();
}

}  // namespace

// Removes only one copy of the prefix: "##x" with "#" gives "#x".
QString StripLeading(const QString& text, const QString& prefix) {
    if (!IsBlank(text) && !prefix.isEmpty() && text.startsWith(prefix)) {
        return text.mid(prefix.size());
    }
    return text;
}

QString NormalizeSQLSpaces(const QString& text) {
    QString result = text;
    result.replace(u'\r', u' ');
    result.replace(u'\n', u' ');
    // Each replacement shortens the text, so every loop ends.
    while (result.contains(QStringLiteral("  "))) {
        result.replace(QStringLiteral("  "), QStringLiteral(" "));
    }
    // Runs after the collapse of double blanks, so at most one blank sits beside a comma. For
    // example, "a  ,  b" becomes "a , b", then "a, b", then "a,b".
    while (result.contains(QStringLiteral(" ,"))) {
        result.replace(QStringLiteral(" ,"), QStringLiteral(","));
    }
    while (result.contains(QStringLiteral(", "))) {
        result.replace(QStringLiteral(", "), QStringLiteral(","));
    }
    return result;
}

int ExtractDelimited(const QString& text, const QString& open, const QString& close,
                     QStringList& pieces) {
    pieces.clear();
    if (open.isEmpty() || close.isEmpty()) {
        return 0;
    }
    qsizetype from = 0;
    for (;;) {
        const qsizetype opening = text.indexOf(open, from);
        // An opening on the last character leaves no room for a closing, so the search stops
        // there.
        if (opening < 0 || opening >= text.size() - 1) {
            break;
        }
        // The closing search starts after the whole opening delimiter, so with "#" for both, "##"
        // yields the empty piece "##".
        const qsizetype closing = text.indexOf(close, opening + open.size());
        if (closing < 0) {
            break;
        }
        pieces << text.mid(opening, closing + close.size() - opening);
        // Resuming after the close keeps pieces apart: "#a# x #b#" gives "#a#" and "#b#", never "#
        // x #".
        from = closing + close.size();
    }
    return int(pieces.size());
}

bool SplitSelectList(const QString& statement, QString& head, QString& item, QString& rest) {
    head.clear();
    item.clear();
    rest.clear();
    const QString from = QStringLiteral(" FROM ");
    const qsizetype fromInStatement = IndexOfCaseless(statement, from);
    // Only the text before " FROM " is normalised, so the spacing of the FROM clause and
    // everything after it is preserved.
    const QString working = fromInStatement >= 0
                                ? TrimSpaces(NormalizeSQLSpaces(statement.left(fromInStatement))) +
                                      statement.mid(fromInStatement)
                                : NormalizeSQLSpaces(statement);

    // The select list's "*" counts only before " FROM ".
    const qsizetype fromInWorking = IndexOfCaseless(working, from);
    qsizetype position = working.indexOf(u'*');
    // Without any " FROM ", a "*" is ignored entirely.
    if (fromInWorking < 0 || position > fromInWorking) {
        position = -1;
    }
    // The fallbacks are the first comma, then the first blank.
    if (position < 0) {
        position = working.indexOf(u',');
        if (position < 0) {
            position = working.indexOf(u' ');
        }
    }
    const qsizetype comma = working.indexOf(u',');
    if (position < 0) {
        if (comma < 0) {
            return false;
        }
        // The earlier of the candidate and the first comma wins. For example, in "SELECT a,* FROM
        // t" the star is at 9 and the comma at 8, so the position is 8.
        position = comma;
    } else if (comma >= 0) {
        position = MinOf(position, comma);
    }

    // Searches backward from the position itself, inclusive. With the example above, blankBefore
    // is 6 and blankAfter is 10, so head is "SELECT", item is "a,*" and rest is "FROM t". When the
    // position is itself a blank, the word after it becomes the item.
    const qsizetype blankBefore = working.lastIndexOf(u' ', position);
    if (blankBefore < 0) {
        return false;
    }
    qsizetype blankAfter = working.indexOf(u' ', blankBefore + 1);
    if (blankAfter < 0) {
        blankAfter = working.size();  // the item runs to the end
    }
    head = TrimSpaces(working.left(blankBefore));
    item = TrimSpaces(working.mid(blankBefore + 1, blankAfter - blankBefore - 1));
    rest = TrimSpaces(working.mid(blankAfter));
    return true;
}

QString RestoreFunctionQuotes(const QString& statement) {
    CaselessText text(statement);
    for (const QString& name : {QStringLiteral("DateAdd("), QStringLiteral("DateDiff("),
                                QStringLiteral("Format("), QStringLiteral("Contains(")}) {
        const bool contains = name == u"Contains(";
        // Each new search starts one past the last hit, or past a Contains call's search text once
        // `at` has moved there.
        for (qsizetype at = text.Find(name).start; at >= 0; at = text.Find(name, at + 1).start) {
            // The range ends at the first ")" after the name, whatever parentheses open in
            // between.
            const qsizetype callEnd = text.Text().indexOf(u')', at);
            if (callEnd < 0) {
                break;  // no call text: this and any later occurrence stay as they are
            }
            ReplaceCharacters(text, at, callEnd, '\'', '"');
            if (!contains) {
                continue;
            }
            const qsizetype firstQuote = text.Text().indexOf(u'"', at);
            if (firstQuote < 0) {
                continue;
            }
            text.SetAsciiAt(firstQuote, '\'');
            qsizetype close = text.Text().indexOf(u')', firstQuote + 1);
            if (close < 0) {
                // With no ")" after the first quote, the last quote is searched for from the end
                // of the text.
                close = text.Text().size() - 1;
            }
            const qsizetype lastQuote = text.Text().lastIndexOf(u'"', close);
            if (lastQuote > firstQuote) {
                text.SetAsciiAt(lastQuote, '\'');
                at = lastQuote;
            }
        }
    }
    return text.Text();
}

bool IsSqlDateLiteral(const QString& text) {
    static const QRegularExpression usDate(
        QStringLiteral("\\A([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})(?: +(.*))?\\z"));
    static const QRegularExpression isoDate(
        QStringLiteral("\\A([0-9]{4})-([0-9]{2})-([0-9]{2})(?:(?: +|T)(.*))?\\z"));
    const QString trimmed = TrimSpaces(text);
    int year = 0;
    int month = 0;
    int day = 0;
    QString time;
    // The month-first form is tried before ISO. QDate then rejects impossible combinations such as
    // month 13 or 2/30.
    if (const QRegularExpressionMatch match = usDate.match(trimmed); match.hasMatch()) {
        month = match.captured(1).toInt();
        day = match.captured(2).toInt();
        year = match.captured(3).toInt();
        time = match.captured(4);
    } else if (const QRegularExpressionMatch iso = isoDate.match(trimmed); iso.hasMatch()) {
        year = iso.captured(1).toInt();
        month = iso.captured(2).toInt();
        day = iso.captured(3).toInt();
        time = iso.captured(4);
    } else {
        return false;
    }
    // Four-digit years cap the range at 9999; this line sets the floor.
    if (year < 1753 || !QDate(year, month, day).isValid()) {
        return false;
    }
    QTime parsed;
    // Surrounding blanks were trimmed, so a time part is present only when text follows the date.
    // If present, it must pass ParseTime.
    return time.isEmpty() || ParseTime(time, parsed);
}

QString TranslateSQL(const QString& statement, const QString& dbType, Prompts& prompts) {
    // The comparison is exact, so "msaccess" is translated.
    if (dbType == u"MSAccess") {
        return statement;
    }
    // The order matters: "Now(" must run before "Date(" for the "GetGetDate(" follow-up to repair
    // it. A rule whose first pattern is absent skips its follow-ups.
    static const Rule kRules[] = {
        {{u"Mid(", u"SubString("}, {}},
        {{u"Now(", u"GetDate("}, {}},
        {{u"Date(", u"GetDate("}, {{u"IsGetDate(", u"IsDate("}, {u"GetGetDate(", u"GetDate("}}},
        {{u"= False", u"= 0"}, {}},
        {{u"=False", u"=0"}, {}},
        {{u"= True", u"= 1"}, {}},
        {{u"=True", u"=1"}, {}},
        {{u"= Null ", u" Is Null "}, {}},
        {{u"=Null ", u" Is Null "}, {}},
        {{u"Trim(", u"dbo.TrimVBA("}, {{u"dbo.dbo.TrimVBA(", u"dbo.TrimVBA("}}},
        {{u"IsNull(", u"dbo.IsNullVBA("}, {{u"dbo.dbo.IsNullVBA(", u"dbo.IsNullVBA("}}},
    };
    QString result = statement;
    for (const Rule& rule : kRules) {
        ApplyRule(result, rule);
    }

    // Runs before the quote swap. A converted date literal already uses single quotes and is
    // unaffected by that step.
    QuoteDateLiterals(result);

    if (result.contains(u'"')) {
        result.replace(u'"', u'\'');
        // Only runs when a double quote existed, so statements without one skip the call-quote
        // restoration.
        result = RestoreFunctionQuotes(result);
    }

    if (result.contains(u'*')) {
        QString head;
        QString item;
        QString rest;
        if (SplitSelectList(result, head, item, rest)) {
            // Only `rest` changes, leaving a select-list "*" alone. For example, "SELECT * FROM t
            // WHERE x LIKE 'a*'" splits into head "SELECT", item "*" and rest "FROM t WHERE x LIKE
            // 'a*'", and rest becomes "FROM t WHERE x LIKE 'a%'".
            rest = ReplaceCaseless(rest, QStringLiteral("*"), QStringLiteral("%"));
            // Undoes the wildcard swap for counts, so "Count(*)" survives while every other "*" in
            // rest stays "%".
            rest = ReplaceCaseless(rest, QStringLiteral("Count(%)"), QStringLiteral("Count(*)"));
            // The parts are rejoined with single blanks, so the head keeps its normalised spacing.
            result = head + u' ' + item + u' ' + rest;
        } else {
            // The message is informational; the statement is returned as it stood before the
            // split.
            prompts.ShowMessage(QStringLiteral("Error parsing SQL Statment.\r\n") + result,
                                MessageIcon::Information);
        }
    }
    return result;
}

}  // namespace gleanwell
