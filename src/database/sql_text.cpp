/*
 * Rewrites SQL written with TOP, #date# literals and TRUE/FALSE for another engine, and splits
 * simple single-table SELECTs into parts. Both start from Tokenise, which covers the text with
 * contiguous spans, so any token's text is a slice of the original string. AdaptSql walks the
 * tokens once and copies each one unless a dialect option rewrites it. TOP n becomes a LIMIT,
 * #date# becomes quoted ISO text (optionally with the compared column wrapped in datetime()), and
 * TRUE/FALSE become 1/0. ParseSingleTableSelect works on the non-blank tokens and returns nothing
 * for any shape it does not handle.
 */
#include "database/detail/sql_text.h"

#include <QDateTime>
#include <QRegularExpression>
#include <vector>

#include "database/database.h"

namespace gleanwell::detail {

namespace {

// Bracketed covers both [name] and "name", so double-quoted text is treated as a name and never as
// a String.
enum class TokenKind { Space, Word, Number, String, Bracketed, DateLiteral, Punct };

// Start and length index the source QString, so a token holds no text of its own.
struct Token {
    TokenKind kind;
    qsizetype start;
    qsizetype length;
};

bool IsWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Splits SQL into tokens that cover the whole text. An unterminated quote, bracket or date runs
// to the end of the text; the database reports the syntax error.
std::vector<Token> Tokenise(const QString& sql) {
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Returns the index just past the closer, searching from the character after the opener. With
    // doubledEscapes, a doubled closer such as the '' in 'it''s' is skipped. Returns n when no
    // closer exists.
    auto closing = [&](qsizetype from, QChar close, bool doubledEscapes) {
        qsizetype j = from + 1;
        while (j < n) {
            if (sql.at(j) == close) {
                if (doubledEscapes && j + 1 < n && sql.at(j + 1) == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    };
    // Each pass makes one token from i to end, so the tokens tile the text. A character that
    // matches no branch, such as '(' or '<', becomes a one-character Punct.
    while (i < n) {
        const QChar c = sql.at(i);
        qsizetype end = i + 1;
        TokenKind kind = TokenKind::Punct;
        if (c.isSpace()) {
            while (end < n && sql.at(end).isSpace()) {
                ++end;
            }
            kind = TokenKind::Space;
        } else if (c == u'\'' || c == u'"') {
            end = closing(i, c, true);
            kind = c == u'\'' ? TokenKind::String : TokenKind::Bracketed;
        } else if (c == u'[') {
            end = closing(i, u']', false);
            kind = TokenKind::Bracketed;
        } else if (c == u'#') {
            end = closing(i, u'#', false);
            kind = TokenKind::DateLiteral;
        } else if (c.isDigit()) {
            // Digits and dots are taken together, so "1.5.2" is one Number, and a leading sign is
            // a separate Punct.
            while (end < n && (sql.at(end).isDigit() || sql.at(end) == u'.')) {
                ++end;
            }
            kind = TokenKind::Number;
        } else if (IsWordChar(c)) {
            while (end < n && IsWordChar(sql.at(end))) {
                ++end;
            }
            kind = TokenKind::Word;
        }
        tokens.push_back({kind, i, end - i});
        i = end;
    }
    return tokens;
}

QString Text(const QString& sql, const Token& token) {
    return sql.mid(token.start, token.length);
}

// A bracketed [SELECT] has kind Bracketed, so it never matches a keyword here.
bool IsWord(const QString& sql, const Token& token, const char* word) {
    return token.kind == TokenKind::Word &&
           Text(sql, token).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// The inner text may be m/d/y (two- or four-digit year) or y-m-d, optionally followed by h:m[:s]
// with AM/PM. Either part may be missing, but not both, and the result is always quoted
// 'yyyy-MM-dd HH:mm:ss'.
QString DateLiteralToIso(const QString& literal) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*(?:(\d{1,2})/(\d{1,2})/(\d{2}|\d{4})|(\d{4})-(\d{1,2})-(\d{1,2}))?)"
                       R"(\s*(?:(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s*([AaPp][Mm])?)?\s*$)"));
    // Drops the opening # and the closing one when present, so an unterminated literal loses only
    // its opener.
    const QString inner = literal.mid(1, literal.size() - (literal.endsWith(u'#') ? 2 : 1));
    const QRegularExpressionMatch m = pattern.match(inner);
    // The lambda is typed as returning QString so that each failure can read return fail().
    auto fail = [&]() -> QString {
        throw DatabaseError(
            dberr::kSyntaxError, QStringLiteral("DAO"),
            QStringLiteral("Syntax error in date in query expression '%1'.").arg(literal.left(64)));
    };
    // Every part of the pattern is optional, so blank text would match; it is rejected here.
    if (!m.hasMatch() || inner.trimmed().isEmpty()) {
        return fail();
    }
    QDate date(1899, 12, 30);  // a time alone is a time on the zero day
    if (m.capturedLength(1) > 0) {
        int year = m.captured(3).toInt();
        if (m.capturedLength(3) == 2) {
            // Two-digit years pivot at 30: 29 becomes 2029 and 30 becomes 1930.
            year += year < 30 ? 2000 : 1900;
        }
        date = QDate(year, m.captured(1).toInt(), m.captured(2).toInt());
    } else if (m.capturedLength(4) > 0) {
        date = QDate(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    }
    // QDate rejects impossible days, so #2/30/2024# fails here instead of rolling over into March.
    if (!date.isValid()) {
        return fail();
    }
    // Always with a time: date-times are stored as "YYYY-MM-DD HH:MM:SS" text, so a bare
    // "YYYY-MM-DD" would sort before midnight of its own day and "<= #2/29/2024#" would miss
    // a candidate stamped at 00:00:00 that day.
    QString iso = date.toString(QStringLiteral("yyyy-MM-dd"));
    QTime time(0, 0);
    if (m.capturedLength(7) > 0) {
        int hour = m.captured(7).toInt();
        const QString half = m.captured(10).toUpper();
        if (!half.isEmpty()) {
            if (hour < 1 || hour > 12) {
                return fail();
            }
            // With AM/PM the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12, and 3 PM gives
            // 3 % 12 + 12 = 15.
            hour = (hour % 12) + (half == u"PM" ? 12 : 0);
        }
        // A missing seconds capture reads as 0. An out-of-range 24-hour value such as 25:00 fails
        // isValid.
        time = QTime(hour, m.captured(8).toInt(), m.captured(9).toInt());
        if (!time.isValid()) {
            return fail();
        }
    }
    iso += u' ' + time.toString(QStringLiteral("HH:mm:ss"));
    // Example: #1/5/24 3:07 PM# gives '2024-01-05 15:07:00'.
    return u'\'' + iso + u'\'';
}

bool IsComparisonChar(QChar c) {
    return c == u'<' || c == u'>' || c == u'=';
}

// For "operand op #date#", the tokens [first, last] of the operand: a name, a bracketed or quoted
// name, or either qualified by a table ("c.CreateDate", "[c].[Create Date]"). Nothing when the
// literal does not follow a comparison with such an operand.
std::optional<std::pair<size_t, size_t>> ComparedOperand(const QString& sql,
                                                         const std::vector<Token>& tokens,
                                                         size_t literal) {
    auto previous = [&](size_t at) -> std::optional<size_t> {
        while (at > 0) {
            --at;
            if (tokens[at].kind != TokenKind::Space) {
                return at;
            }
        }
        return std::nullopt;
    };
    auto isName = [&](size_t at) {
        return tokens[at].kind == TokenKind::Word || tokens[at].kind == TokenKind::Bracketed;
    };
    // Walks back over the comparison characters, which are separate Punct tokens, so =, <, <=, <>
    // and >= are all accepted. Only an operand written before the literal qualifies.
    std::optional<size_t> at = previous(literal);
    bool sawOperator = false;
    while (at && tokens[*at].kind == TokenKind::Punct &&
           IsComparisonChar(sql.at(tokens[*at].start))) {
        sawOperator = true;
        at = previous(*at);
    }
    if (!sawOperator || !at || !isName(*at)) {
        return std::nullopt;
    }
    const size_t last = *at;
    size_t first = last;
    // Only a qualifier written without blanks: "c.CreateDate".
    while (first >= 2 && tokens[first - 1].kind == TokenKind::Punct &&
           sql.at(tokens[first - 1].start) == u'.' && isName(first - 2)) {
        first -= 2;
    }
    return std::make_pair(first, last);
}

}  // namespace

QString AdaptSql(const QString& sql, const DialectOptions& options) {
    const std::vector<Token> tokens = Tokenise(sql);
    QString out;
    out.reserve(sql.size() + 16);
    // A LIMIT waiting for the end of the SELECT it belongs to, by parenthesis depth.
    std::vector<std::pair<int, QString>> pendingLimits;
    // Where each token's text begins in `out`, to wrap an operand already written.
    std::vector<qsizetype> outStart(tokens.size() + 1, 0);
    int depth = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        outStart[i] = out.size();
        // A LIMIT pending at this depth belongs to a subquery closing now, so it is written just
        // before the ')'. The ')' itself is still copied below, so "(SELECT TOP 3 x FROM t)"
        // becomes "(SELECT x FROM t LIMIT 3)".
        if (token.kind == TokenKind::Punct && sql.at(token.start) == u'(') {
            ++depth;
        } else if (token.kind == TokenKind::Punct && sql.at(token.start) == u')') {
            if (!pendingLimits.empty() && pendingLimits.back().first == depth) {
                out += QStringLiteral(" LIMIT ") + pendingLimits.back().second;
                pendingLimits.pop_back();
            }
            --depth;
        }
        // TOP that does not directly follow SELECT, or is not followed by a plain number, is
        // copied unchanged.
        if (options.topToLimit && IsWord(sql, token, "TOP")) {
            // Only TOP right after SELECT (and DISTINCT/ALL) is the row limit.
            size_t before = i;
            bool afterSelect = false;
            while (before > 0) {
                --before;
                if (tokens[before].kind == TokenKind::Space) {
                    continue;
                }
                if (IsWord(sql, tokens[before], "DISTINCT") || IsWord(sql, tokens[before], "ALL") ||
                    IsWord(sql, tokens[before], "DISTINCTROW")) {
                    continue;
                }
                afterSelect = IsWord(sql, tokens[before], "SELECT");
                break;
            }
            size_t number = i + 1;
            while (number < tokens.size() && tokens[number].kind == TokenKind::Space) {
                ++number;
            }
            if (afterSelect && number < tokens.size() && tokens[number].kind == TokenKind::Number) {
                pendingLimits.emplace_back(depth, Text(sql, tokens[number]));
                // Skips TOP, its number and one following blank; the loop's ++i then moves past
                // them.
                i = number;
                if (i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Space) {
                    ++i;  // drop the blank after the number too
                }
                continue;
            }
        }
        if (token.kind == TokenKind::DateLiteral && options.dateLiterals) {
            const QString literal = DateLiteralToIso(Text(sql, token));
            if (options.textDateTimes) {
                // Text order is date order only between values written alike: compare the
                // stored value as the date-time it holds, whatever form it was written in.
                if (const auto operand = ComparedOperand(sql, tokens, i)) {
                    // The ')' goes in first, at the later offset, so that inserting "datetime("
                    // afterwards does not shift it.
                    out.insert(outStart[operand->second + 1], u')');
                    out.insert(outStart[operand->first], QStringLiteral("datetime("));
                }
            }
            out += literal;
            continue;
        }
        // Only bare words match, so 'TRUE' in quotes and [True] are left as they are.
        if (options.booleansAsNumbers && IsWord(sql, token, "TRUE")) {
            out += u'1';
            continue;
        }
        if (options.booleansAsNumbers && IsWord(sql, token, "FALSE")) {
            out += u'0';
            continue;
        }
        out += Text(sql, token);
    }
    // Example: "SELECT TOP 5 * FROM t;" reaches here as "SELECT * FROM t;" and becomes "SELECT *
    // FROM t LIMIT 5;".
    if (!pendingLimits.empty()) {
        // The outermost LIMIT goes before a final ";" and trailing blanks.
        qsizetype end = out.size();
        while (end > 0 && (out.at(end - 1).isSpace() || out.at(end - 1) == u';')) {
            --end;
        }
        out.insert(end, QStringLiteral(" LIMIT ") + pendingLimits.front().second);
    }
    return out;
}

// Accepts SELECT [ALL] [TOP n] list FROM [schema.]table [alias] followed by the rest. Returns
// nothing for DISTINCT, an empty list, a missing table, a comma-joined second table, or GROUP,
// HAVING, JOIN, UNION, INTERSECT or EXCEPT outside parentheses.
std::optional<SingleTableSelect> ParseSingleTableSelect(const QString& sql) {
    const std::vector<Token> all = Tokenise(sql);
    // With blanks dropped, t[k + 1] is the next meaningful token, and text between tokens is
    // recovered only through start offsets into sql.
    std::vector<Token> t;
    for (const Token& token : all) {
        if (token.kind != TokenKind::Space) {
            t.push_back(token);
        }
    }
    size_t i = 0;
    if (t.empty() || !IsWord(sql, t[0], "SELECT")) {
        return std::nullopt;
    }
    ++i;
    SingleTableSelect result;
    if (i < t.size() && (IsWord(sql, t[i], "DISTINCT") || IsWord(sql, t[i], "DISTINCTROW"))) {
        return std::nullopt;
    }
    if (i < t.size() && IsWord(sql, t[i], "ALL")) {
        ++i;
    }
    if (i + 1 < t.size() && IsWord(sql, t[i], "TOP") && t[i + 1].kind == TokenKind::Number) {
        // The trailing space lets top be placed directly before a select list.
        result.top = QStringLiteral("TOP ") + Text(sql, t[i + 1]) + u' ';
        i += 2;
    }
    if (i >= t.size()) {
        return std::nullopt;
    }
    const qsizetype listStart = t[i].start;
    int depth = 0;
    size_t from = i;
    // A FROM inside parentheses belongs to a subquery in the list, so only one at depth zero ends
    // the list.
    for (; from < t.size(); ++from) {
        const QChar c = sql.at(t[from].start);
        if (t[from].kind == TokenKind::Punct && c == u'(') {
            ++depth;
        } else if (t[from].kind == TokenKind::Punct && c == u')') {
            --depth;
        } else if (depth == 0 && IsWord(sql, t[from], "FROM")) {
            break;
        }
    }
    // Rejects a missing FROM, FROM directly after SELECT, and FROM as the last token.
    if (from >= t.size() || from == i || from + 1 >= t.size()) {
        return std::nullopt;
    }
    result.selectList = sql.mid(listStart, t[from].start - listStart).trimmed();
    auto unquote = [&](const Token& token) {
        QString text = Text(sql, token);
        if (token.kind == TokenKind::Bracketed && text.size() >= 2) {
            text = text.mid(1, text.size() - 2);
        }
        return text;
    };
    size_t k = from + 1;
    auto isName = [&](size_t index) {
        return index < t.size() &&
               (t[index].kind == TokenKind::Word || t[index].kind == TokenKind::Bracketed);
    };
    if (!isName(k)) {
        return std::nullopt;
    }
    qsizetype tableStart = t[k].start;
    qsizetype tableEnd = t[k].start + t[k].length;
    result.table = unquote(t[k]);
    result.tableQuoted = t[k].kind == TokenKind::Bracketed;
    // A dotted name moves the first part into schema. For [dbo].[T], schema is dbo and table is T,
    // both marked quoted, and tableText stays "[dbo].[T]".
    if (k + 2 < t.size() && t[k + 1].kind == TokenKind::Punct && sql.at(t[k + 1].start) == u'.' &&
        isName(k + 2)) {
        result.schema = result.table;
        result.schemaQuoted = result.tableQuoted;
        result.table = unquote(t[k + 2]);
        result.tableQuoted = t[k + 2].kind == TokenKind::Bracketed;
        tableEnd = t[k + 2].start + t[k + 2].length;
        k += 2;
    }
    result.tableText = sql.mid(tableStart, tableEnd - tableStart);
    // Without an alias, the qualifier is the table exactly as written, brackets included.
    result.qualifier = result.tableText;
    ++k;
    static const char* const kStopWords[] = {"WHERE", "ORDER", "GROUP", "HAVING",    "LIMIT",
                                             "UNION", "INNER", "LEFT",  "RIGHT",     "JOIN",
                                             "CROSS", "FULL",  "OUTER", "INTERSECT", "EXCEPT"};
    auto isStopWord = [&](size_t index) {
        for (const char* word : kStopWords) {
            if (IsWord(sql, t[index], word)) {
                return true;
            }
        }
        return false;
    };
    qsizetype restStart = tableEnd;
    // An alias follows AS or stands alone. A bare word counts only if it is not a clause keyword,
    // so in "FROM t WHERE x" the WHERE is not taken. The qualifier keeps any brackets.
    if (k < t.size() && IsWord(sql, t[k], "AS") && isName(k + 1)) {
        result.qualifier = Text(sql, t[k + 1]);
        restStart = t[k + 1].start + t[k + 1].length;
        k += 2;
    } else if (isName(k) && !isStopWord(k)) {
        result.qualifier = Text(sql, t[k]);
        restStart = t[k].start + t[k].length;
        ++k;
    }
    // Raw text between table and alias, e.g. " AS c", or empty when there is no alias.
    result.aliasText = sql.mid(tableEnd, restStart - tableEnd);
    if (k < t.size() && t[k].kind == TokenKind::Punct && sql.at(t[k].start) == u',') {
        return std::nullopt;  // a second table
    }
    depth = 0;
    // Depth is tracked so that these words are allowed inside a parenthesised subquery in WHERE or
    // ORDER BY.
    for (size_t j = k; j < t.size(); ++j) {
        const QChar c = sql.at(t[j].start);
        if (t[j].kind == TokenKind::Punct && c == u'(') {
            ++depth;
        } else if (t[j].kind == TokenKind::Punct && c == u')') {
            --depth;
        } else if (depth == 0 && (IsWord(sql, t[j], "GROUP") || IsWord(sql, t[j], "UNION") ||
                                  IsWord(sql, t[j], "JOIN") || IsWord(sql, t[j], "HAVING") ||
                                  IsWord(sql, t[j], "INTERSECT") || IsWord(sql, t[j], "EXCEPT"))) {
            return std::nullopt;
        }
    }
    // The rest starts right after the table or alias and keeps its leading blank, so "FROM t WHERE
    // x" gives " WHERE x".
    result.rest = sql.mid(restStart);
    return result;
}

}  // namespace gleanwell::detail
