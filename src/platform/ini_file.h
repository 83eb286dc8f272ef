// Ini files read with the Windows rules of GetPrivateProfileString:
//
//   [General]
//   IniPath = "$(MyDocuments)\Corvane"
//
// Sections and keys are compared without regard to case; blanks (spaces and tabs) around
// names and values are trimmed and one pair of enclosing quotes ("..." or '...') is removed
// from a value; the first section and key that match win; "Key=" is an empty value, not a
// missing one. Lines beginning with ";" are comments; a "[" line without "]" and any line
// without "=" are ignored (keys after an unreadable section line belong to no section).
//
// Encoding: files are in the ANSI code page (Windows-1252). A file that starts with a UTF-8 or
// UTF-16LE byte order mark, or that is valid UTF-8 throughout (pure ASCII included), is read as
// that, so that files written on Linux keep their non-ASCII paths. A file with another byte
// order mark (UTF-16BE, UTF-32), larger than 16 MiB, or not a regular file reads as missing.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace gleanwell {

// The parsed contents of one ini file.
class IniDocument {
  public:
    // Never fails: what cannot be read is left out.
    static IniDocument FromBytes(const QByteArray& bytes);

    // The value of `key` in `section`, or nothing when either is missing.
    std::optional<QString> Value(const QString& section, const QString& key) const;

  private:
    QHash<QString, QHash<QString, QString>> m_sections;  // by folded section, then folded key
};

// The native path of an ini file named by a Windows or native path: a bare file name (no "\"
// or "/") lies in the system folder; any other path goes through NativePath.
QString IniFileNativePath(const QString& fileName);

// GetPrivateProfileString with a buffer of `bufferSize` characters: the value, or
// `defaultValue` without its trailing blanks when the file, section or key is missing,
// cut to bufferSize - 1 characters when it would not fit with its terminating NUL (so a
// buffer of 255 returns at most 254). The returned text's length is the function's count.
// Reads the file afresh at every call; never throws.
QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& defaultValue, int bufferSize,
                                const QString& fileName);

}  // namespace gleanwell
