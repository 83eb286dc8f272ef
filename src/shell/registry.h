// Reading plain string values from the registry: open a key below a root key, read a value,
// close the key. No routine here raises or shows anything; each reports failure by its result.
#pragma once

#include "platform/registry_api.h"

#include <QString>

namespace gleanwell {

// The root keys, as 32-bit handles: kHkeyClassesRoot (0x80000000), kHkeyCurrentUser
// (0x80000001), kHkeyLocalMachine (0x80000002), kHkeyUsers (0x80000003), from registry_api.h.

// Opens `path` (levels separated by "\", compared without regard to case) below `root`. True
// when it exists; `handle` then holds a key that the caller owns and must pass to CloseRegKey.
// On false `handle` is not to be used and nothing needs closing.
bool OpenRegKey(RegistryHandle root, const QString& path, RegistryHandle& handle);

// Reads the plain string value (REG_SZ) `name` of an open key (empty text: the default value)
// into `value`: the text before its first NUL, so an empty string reads as true with empty
// text. False, with `value` untouched, when the value is missing or of any other kind (an
// expandable string or a dword counts as missing).
bool QueryRegString(RegistryHandle handle, const QString& name, QString& value);

// Closes a key opened by OpenRegKey; true when it was open.
bool CloseRegKey(RegistryHandle handle);

// "SOFTWARE\Microsoft\Windows\CurrentVersion".
QString GetCurrentVersionKey();

// GetCurrentVersionKey() followed by "\Explorer\Shell Folders".
QString GetShellFoldersKey();

// The text before its first NUL character, or the whole text when it has none.
QString StripAtNul(const QString& text);

}  // namespace gleanwell
