#include "database/db_funcs.h"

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

QString MaskPassword(const QString& text) {
    if (IsBlank(text)) {
        return text;
    }
    const qsizetype start = text.indexOf(QLatin1String("PWD="), 0, Qt::CaseInsensitive);
    if (start < 0) {
        return text;
    }
    qsizetype last = text.size() - 1;  // the last position to star
    const qsizetype valueStart = start + 4;
    if (valueStart < text.size() && text.at(valueStart) == u'{') {
        // A braced value ends at the first "}" that is not doubled.
        qsizetype i = valueStart + 1;
        while (i < text.size()) {
            if (text.at(i) == u'}') {
                if (i + 1 < text.size() && text.at(i + 1) == u'}') {
                    i += 2;
                    continue;
                }
                break;
            }
            ++i;
        }
        last = i < text.size() ? i : text.size() - 1;
        if (last + 1 < text.size() && text.at(last + 1) == u';') {
            ++last;
        }
    } else {
        const qsizetype end = text.indexOf(u';', start);
        if (end >= start) {
            last = end;
        }
    }
    QString masked = text;
    for (qsizetype i = start; i <= last; ++i) {
        masked[i] = u'*';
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
