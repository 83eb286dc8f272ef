// Reading the small text files that configure the program (registry hives, ini files): size
// bounds and encoding detection shared by their readers. Internal to src/platform.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace gleanwell::detail {

// Configuration files larger than this are treated as unreadable rather than loaded.
inline constexpr qint64 kMaxConfigFileBytes = qint64(16) * 1024 * 1024;

// The bytes of a regular file of at most kMaxConfigFileBytes at a native path, or nothing.
std::optional<QByteArray> ReadConfigFile(const QString& nativePath);

// The text of a configuration file: UTF-8 or UTF-16LE after their byte order marks; without
// one, UTF-8 when the bytes are valid UTF-8 and Windows-1252 otherwise. Nothing for a byte
// order mark of an encoding we do not read (UTF-16BE, UTF-32).
std::optional<QString> DecodeConfigText(const QByteArray& bytes);

// Blanks around names and values in configuration files: spaces and tabs.
inline bool IsBlankChar(QChar c) {
    return c == u' ' || c == u'\t';
}

inline QStringView TrimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankChar(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlankChar(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin);
}

}  // namespace gleanwell::detail
