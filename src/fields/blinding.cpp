/*
 * Builds the candidate's display name and masks identifying values in resume text. Record values
 * come through the FieldReader, with Null read as empty text. BlindTheResume puts the whole name
 * and contact values in its token list first, then the same values cut into pieces. It masks each
 * token longer than two code points through a case-insensitive text wrapper, so whole values are
 * starred before their parts are looked for.
 */
#include "blinding.h"

#include <QStringList>

#include "shell/caseless_text.h"
#include "shell/text_routines.h"

namespace gleanwell {

namespace {

QString ReadText(const FieldReader& record, const char* column) {
    const QVariant value = record(QString::fromLatin1(column));
    return value.isNull() ? QString() : value.toString();
}

QString JoinTrimmed(const QString& left, const QString& right) {
    return TrimSpaces(left + u' ' + right);
}

qsizetype CodePointCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A low surrogate directly after a high surrogate belongs to the same character: an emoji
        // stored as a pair counts 1, and so does a lone surrogate.
        if (!(text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())) {
            ++count;
        }
    }
    return count;
}

constexpr const char* kContactColumns[] = {
    "EMail1",   "EMail2",   "HomePhone", "WorkPhone", "MobilePhone", "Address1",
    "Address2", "Address3", "City",      "State",     "ZipCode",     "Country",
};
constexpr int kFirstPieceColumn = 2;  // HomePhone: e-mail addresses are not split into pieces

}  // namespace

QString GetFullName(const FieldReader& record) {
    const QString title = TrimSpaces(ReadText(record, "Title"));
    const QString first = TrimSpaces(ReadText(record, "FirstName"));
    const QString middle = TrimSpaces(ReadText(record, "MiddleName"));
    const QString last = TrimSpaces(ReadText(record, "LastName"));
    const QString suffix = TrimSpaces(ReadText(record, "Suffix"));
    QString name = JoinTrimmed(last, suffix);
    name = JoinTrimmed(middle, name);
    name = JoinTrimmed(first, name);
    return JoinTrimmed(title, name);
}

QString BlindTheResume(const QString& resumeText, const FieldReader& record) {
    QStringList contacts;
    for (const char* column : kContactColumns) {
        contacts << ReadText(record, column);
    }
    QStringList wholeValues{GetFullName(record)};
    wholeValues << contacts;
    QStringList pieceSources{GetFullName(record)};
    pieceSources << contacts.mid(kFirstPieceColumn);
    QString pieces = pieceSources.join(u'|');
    for (QChar separator : {u' ', u'-', u'.', u'(', u')'}) {
        pieces.replace(separator, u'|');
    }
    // Whole values come before pieces, so "555-1234" is starred whole before "555" and "1234" are
    // sought; empty values and the empty fields between adjacent separators give empty tokens,
    // which the length check drops.
    const QStringList tokens = (wholeValues.join(u'|') + u'|' + pieces).split(u'|');

    CaselessText text(resumeText);
    for (const QString& candidate : tokens) {
        const QString token = TrimSpaces(candidate);
        if (CodePointCount(token) > 2 && !IsBlank(token)) {
            text.MaskAll(token, u'*');
        }
    }
    return text.Text();
}

}  // namespace gleanwell
