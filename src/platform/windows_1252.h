// The "ANSI" code page of the host's data: Windows-1252, with Windows' own mapping of the five
// bytes that the standard leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D map to U+0081 ...),
// so every byte survives a round trip. glibc's iconv rejects those bytes, hence our own table.
#pragma once

#include <QByteArray>
#include <QString>

namespace gleanwell {

// Each character to its Windows-1252 byte; a character the code page cannot hold becomes "?".
QByteArray ToWindows1252(const QString& text);

// Each byte to its character; never fails.
QString FromWindows1252(const QByteArray& bytes);

}  // namespace gleanwell
