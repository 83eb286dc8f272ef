// Lets GoogleTest print Qt values readably in failure messages. Include it in any test that
// compares QStrings, QStringLists, QByteArrays or QVariants.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << "QByteArray(\"" << bytes.toStdString() << "\")";
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    }
    *out << '}';
}

inline void PrintTo(const QVariant& value, std::ostream* out) {
    if (value.isNull()) {
        *out << "Null";
    } else {
        *out << value.typeName() << '(' << value.toString().toStdString() << ')';
    }
}
