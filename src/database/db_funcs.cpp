#include "database/db_funcs.h"

#include <QRegularExpression>

#include "platform/windows_1252.h"
#include "shell/text_routines.h"

namespace gleanwell {

QString ScrambleText(const QString& text) {
    QByteArray bytes = ToWindows1252(text);
    for (char& byte : bytes) {
        byte = char(static_cast<unsigned char>(byte) ^ 0xFFu);
    }
    return FromWindows1252(bytes);
}

namespace {

// The last position of a braced value that opens at `open`: its closing brace (a doubled "}"
// inside does not close it), or the end of the text when none does.
qsizetype BracedValueEnd(const QString& text, qsizetype open) {
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text.at(i) == u'}') {
            if (i + 1 < text.size() && text.at(i + 1) == u'}') {
                ++i;
                continue;
            }
            return i;
        }
    }
    return text.size() - 1;
}

}  // namespace

QString MaskPassword(const QString& text) {
    if (IsBlank(text)) {
        return text;
    }
    // "PWD=" (ODBC), "Password=" (OLE DB, ADO) and the Jet provider's "Database Password = "
    // (whose value our own texts end with, ";" and all), blanks allowed around "=".
    static const QRegularExpression key(QStringLiteral(R"((?:PWD|Password)\s*=\s*)"),
                                        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jetKey(QStringLiteral(R"(Database\s+$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = key.match(text, from);
        if (!m.hasMatch()) {
            break;
        }
        const qsizetype start = m.capturedStart();
        const qsizetype valueStart = m.capturedEnd();
        qsizetype last = text.size() - 1;  // the last position to star
        if (valueStart < text.size() && text.at(valueStart) == u'{') {
            last = BracedValueEnd(text, valueStart);
            if (last + 1 < text.size() && text.at(last + 1) == u';') {
                ++last;
            }
        } else if (!jetKey.match(text.left(start)).hasMatch()) {
            const qsizetype end = text.indexOf(u';', valueStart);
            if (end >= 0) {
                last = end;
            }
        }
        for (qsizetype i = start; i <= last; ++i) {
            masked[i] = u'*';
        }
        from = last + 1;
    }
    return masked;
}

QString OdbcConnectionValue(const QString& value) {
    if (!value.contains(u';') && !value.startsWith(u'{') && !value.contains(u'}')) {
        return value;
    }
    QString inner = value;
    inner.replace(QLatin1String("}"), QLatin1String("}}"));
    return u'{' + inner + u'}';
}

}  // namespace gleanwell
