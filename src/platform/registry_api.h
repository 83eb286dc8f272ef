// The registry functions of the Windows API that Gleanwell calls, over the hive files of
// registry_hive.h: open a key, read a value, close the key. Read-only.
//
// A key handle is a 32-bit number owned by whoever opened it until it is closed. An open key
// is a snapshot: the hive files are read when the key is opened (so nothing is cached between
// opens), and its values stay as they were then until it is closed. Handles are process-wide
// and may be used from any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace gleanwell {

using RegistryHandle = std::uint32_t;

// The predefined root keys, as Windows numbers them. They are always open; closing one
// succeeds and changes nothing.
inline constexpr RegistryHandle kHkeyClassesRoot = 0x80000000;
inline constexpr RegistryHandle kHkeyCurrentUser = 0x80000001;
inline constexpr RegistryHandle kHkeyLocalMachine = 0x80000002;
inline constexpr RegistryHandle kHkeyUsers = 0x80000003;
inline constexpr RegistryHandle kHkeyCurrentConfig = 0x80000005;

// Results, as Windows numbers them.
inline constexpr long kErrorSuccess = 0;
inline constexpr long kErrorFileNotFound = 2;
inline constexpr long kErrorInvalidHandle = 6;
inline constexpr long kErrorMoreData = 234;

// RegOpenKey: opens `subKey` (levels separated by "\", compared without regard to case; empty
// text opens the key itself again) below an open key or root key. On success sets `result`
// to a new handle and returns kErrorSuccess; kErrorFileNotFound when the key does not exist,
// kErrorInvalidHandle when `key` is not open.
long RegOpenKey(RegistryHandle key, const QString& subKey, RegistryHandle& result);

// RegQueryValueEx: the value `name` of an open key (empty text: the default value). Sets
// `kind` (see RegistryValueKind) when given. With no `data`, sets `size` to the value's size in
// bytes. With `data`, copies the value into it when `size` is at least the value's size, and
// sets `size` to the value's size; when `size` is smaller, returns kErrorMoreData and leaves
// `data` alone. String values are UTF-16LE with their terminating NUL, so a text keeps every
// character of a native path (an "ANSI" exchange would turn characters outside Windows-1252
// into "?"). kErrorFileNotFound when the value is missing.
long RegQueryValueEx(RegistryHandle key, const QString& name, std::uint32_t* kind, QByteArray* data,
                     std::uint32_t& size);

// RegCloseKey: kErrorSuccess, or kErrorInvalidHandle when `key` is not open.
long RegCloseKey(RegistryHandle key);

}  // namespace gleanwell
