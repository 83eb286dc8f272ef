// The registry, read-only, from hive files in the ".reg" text format that regedit exports:
//
//   Windows Registry Editor Version 5.00
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Corvane.exe]
//   @="\"/opt/corvane/Corvane.exe\""
//   "Path"=hex(2):25,00,50,00,00,00
//   "Flags"=dword:00000001
//
// Files are UTF-8 or UTF-16LE with a byte order mark (regedit writes UTF-16LE); a file without
// one is read as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise (the old "REGEDIT4"
// files are in the ANSI code page); any other byte order mark (UTF-16BE, UTF-32) makes the file
// unreadable, so it adds nothing. The header line is optional. Inside quotes "\\" and "\"" are
// escapes; any other backslash stands for itself. `hex(N):` holds the raw bytes of a value of
// kind N (`hex:` is binary), continued over lines ending in "\" as regedit writes them;
// `dword:` holds eight hex digits. `[-KEY]` deletes a key with its subkeys and `"name"=-` a
// value, so a later file can take back what an earlier one set. Key paths and value names are
// compared without regard to case. A line that cannot be read is skipped and noted; nothing in
// a file can make the reader fail, crash or take more than linear time.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace gleanwell {

// The kinds of registry values, numbered as Windows numbers them.
enum class RegistryValueKind : std::uint32_t {
    None = 0,
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ
    Binary = 3,        // REG_BINARY
    DWord = 4,         // REG_DWORD (little-endian)
    MultiString = 7,   // REG_MULTI_SZ
    QWord = 11,        // REG_QWORD
};

// A value as the registry stores it: its kind and its raw bytes. Strings (quoted text in the
// file) are UTF-16LE with their terminating NUL, as Windows keeps them; a `dword:` is four
// little-endian bytes; `hex(N):` values keep exactly the bytes written.
struct RegistryValue {
    std::uint32_t kind = 0;  // a RegistryValueKind, or any other number a file names
    QByteArray data;

    // The data read as UTF-16LE text, up to the end of the data (an odd last byte is dropped).
    // NULs, the terminating one included, stay in the text.
    QString Utf16Text() const;
};

// A line of a hive file that was skipped, for diagnostics.
struct RegistryParseProblem {
    int line = 0;  // 1-based
    QString description;
};

// The keys and values of one or more hive files, merged in the order they were added.
class RegistryHive {
  public:
    // Adds the keys and values of one file's bytes; later additions win over earlier ones.
    // Returns the lines that were skipped (an unreadable encoding is one problem on line 0).
    std::vector<RegistryParseProblem> AddFileContents(const QByteArray& bytes);

    // True when the key exists: named in a file, or a parent of one that is. A full path
    // begins with the root key's name ("HKEY_LOCAL_MACHINE\SOFTWARE\..."; the short forms
    // HKLM, HKCU, HKCR, HKU and HKCC are accepted too). A root key always exists.
    bool HasKey(const QString& fullPath) const;

    // The value `name` of a key (an empty name is the key's default value, "@" in the file),
    // or nothing when the key or the value is missing.
    std::optional<RegistryValue> Value(const QString& fullPath, const QString& name) const;

    // The values of a key by their names as written (in no particular order).
    std::vector<std::pair<QString, RegistryValue>> Values(const QString& fullPath) const;

    // Sets a string value (REG_SZ), creating the key and its parents.
    void SetString(const QString& fullPath, const QString& name, const QString& text);

    // The canonical form of a key path used for comparison, or empty text when its root is
    // not a registry root key: root name in full, levels joined by one "\", case folded.
    static QString NormalizeKeyPath(const QString& fullPath);

  private:
    struct Key {
        QHash<QString, std::pair<QString, RegistryValue>> values;  // by folded name
    };

    void DeleteKey(const QString& normalizedPath);

    // By normalized path, sorted so that a key's subkeys follow it: deleting a key and telling
    // whether a key has subkeys take logarithmic time, and parents need no entries of their own.
    std::map<QString, Key> m_keys;
};

// The hive files in the order they are read: those listed (colon-separated) in
// GLEANWELL_REGISTRY when it is set, else /etc/gleanwell/registry.reg and then
// $XDG_CONFIG_HOME/gleanwell/registry.reg (~/.config when XDG_CONFIG_HOME is unset).
QStringList RegistryHiveFiles();

// The registry as the system would show it now: every file of RegistryHiveFiles() that can be
// read (at most 16 MiB each; missing or larger files are skipped), merged in order. When no
// file has the current user's Shell Folders key
// (HKEY_CURRENT_USER\SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders), it is
// supplied with "Personal" and "AppData" set to the XDG documents and data folders.
// Reads the files afresh at every call; never throws.
RegistryHive LoadSystemRegistry();

// The same registry, kept between calls (the paths, the registry key handles and the host
// discovery ask for it many times per candidate): the files are read again only when the list
// of files changed or one of them did (its inode, size or modification time to the
// nanosecond), and a file modified less than two seconds before it was read is read again at
// the next call too (a rewrite within one tick of the file clock leaves its time unchanged).
// Shared, never changed once returned; safe to call from any thread; never throws.
std::shared_ptr<const RegistryHive> SystemRegistry();

}  // namespace gleanwell
