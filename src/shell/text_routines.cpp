/*
 * Text and path helpers built on QString index searches, with no file system access. The blank
 * test here (empty, spaces only or NULs only) decides whether an argument counts as given for
 * AddBackslash, StripEnclosing, StripTrailing and GetTokens. GetTokens is the only routine here
 * that raises an error, and it either rethrows it or reports it through the Prompts it is given.
 */
#include "text_routines.h"

#include "error.h"
#include "prompts.h"

namespace gleanwell {

namespace {

// The error a text routine raises when asked to read past the end of its text.
Error InvalidArgumentError() {
    return {5, QStringLiteral("Gleanwell"), QStringLiteral("Invalid procedure call or argument")};
}

bool IsSpacesOnly(const QString& text) {
    for (QChar c : text) {
        if (c != u' ') {
            return false;
        }
    }
    return true;
}

bool IsNulsOnly(const QString& text) {
    for (QChar c : text) {
        if (c != QChar(0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsBlank(const QString& value) {
    return value.isEmpty() || IsSpacesOnly(value) || IsNulsOnly(value);
}

// Any other held value goes by its text form, so the number 0 reads as "0" and is not blank.
bool IsBlank(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    return IsBlank(value.toString());
}

QString GetFileNameFromPath(const QString& path) {
    qsizetype separator = path.lastIndexOf(u'\\');
    if (separator < 0) {
        separator = path.lastIndexOf(u'/');
    }
    // With no separator, separator is -1 and the whole path comes back; a path ending in its
    // separator, or an empty path, fails this test and gives empty text.
    if (separator + 1 < path.size()) {
        return path.mid(separator + 1);
    }
    return {};
}

QString GetExtension(const QString& path, bool includeDot) {
    const qsizetype dot = path.lastIndexOf(u'.');
    // dot + 1 < size rejects a trailing dot: "name." gives empty text, while "a.b.doc" gives
    // "doc".
    if (dot >= 0 && dot + 1 < path.size()) {
        return includeDot ? path.mid(dot) : path.mid(dot + 1);
    }
    return {};
}

QString TrimSpaces(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] == u' ') {
        --end;
    }
    return text.mid(begin, end - begin);
}

QString AddBackslash(const QString& path) {
    if (IsBlank(path)) {
        return {};
    }
    QString trimmed = TrimSpaces(path);
    if (!trimmed.endsWith(u'\\') && !trimmed.endsWith(u'/')) {
        trimmed += u'\\';
    }
    return trimmed;
}

namespace {

QString StripBothEnds(QString text, const QString& part) {
    // The length test runs once, before either end is removed: with part "'" the text "''" loses
    // both quotes and becomes empty, while "'" is too short and stays.
    if (part.isEmpty() || text.size() < 2 * part.size()) {
        return text;
    }
    if (text.startsWith(part)) {
        text.remove(0, part.size());
    }
    if (text.endsWith(part)) {
        text.chop(part.size());
    }
    return text;
}

}  // namespace

QString StripEnclosing(const QString& text, const QString& first, const QString& second) {
    if (text.size() < 2 * first.size()) {
        return text;  // too short for the first part: the second is not tried either
    }
    QString result = StripBothEnds(text, first);
    // A second part of spaces only is skipped; an empty first part leaves the text as it was.
    if (!IsBlank(second)) {
        result = StripBothEnds(result, second);
    }
    return result;
}

QString StripTrailing(const QString& text, const QString& suffix) {
    if (!IsBlank(text) && !suffix.isEmpty() && text.endsWith(suffix)) {
        return text.left(text.size() - suffix.size());
    }
    return text;
}

int CountOccurrences(const QString& text, const QString& part) {
    if (part.isEmpty()) {
        return 0;
    }
    int count = 0;
    // Searching again from one past the last match counts overlaps: "aaa" holds "aa" twice.
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
        ++count;
    }
    return count;
}

int GetTokens(const QString& text, const QString& delimiter, QStringList& tokens,
              const QString& quoteChar, bool raiseErrors, Prompts& prompts) {
    tokens.clear();
    if (delimiter.isEmpty()) {
        // Nothing can split the text: it is one token, unless it is empty.
        if (!text.isEmpty()) {
            tokens << text;
        }
        return int(tokens.size());
    }
    // Padding with the delimiter on the left, and on the right unless already there, puts every
    // token between two delimiters: "a,b" and "a,b," both become ",a,b," and give "a" and "b",
    // while empty text becomes "," and gives none.
    QString working = delimiter + text;
    if (!working.endsWith(delimiter)) {
        working += delimiter;
    }
    const bool quoted = !IsBlank(quoteChar);
    const qsizetype last = working.size() - delimiter.size();
    try {
        qsizetype at = 0;  // position of the delimiter before the next token
        while (at < last) {
            const qsizetype start = at + delimiter.size();
            qsizetype next = working.indexOf(delimiter, at + 1);
            if (next < start) {
                throw InvalidArgumentError();
            }
            if (quoted) {
                // An odd quote count means the piece opens a quote it has not closed, so it widens
                // to the next delimiter: with quote ' the text 'x,y',z first gives 'x, with one
                // quote, then 'x,y' with two.
                while (CountOccurrences(working.mid(start, next - start), quoteChar) % 2 != 0) {
                    next = working.indexOf(delimiter, next + 1);
                    if (next < 0) {
                        throw InvalidArgumentError();
                    }
                }
            }
            tokens << working.mid(start, next - start);
            at = next;
        }
    } catch (const Error& error) {
        if (raiseErrors) {
            throw;
        }
        // The message shows the padded working text, not the caller's text, and tokens keeps the
        // pieces found before the error.
        prompts.ShowMessage(QStringLiteral("(GetTokens) Error: ") + error.Description() +
                                QStringLiteral("\r\nLine: ") + working,
                            MessageIcon::Exclamation, error.Source());
        return 0;
    }
    return int(tokens.size());
}

}  // namespace gleanwell
