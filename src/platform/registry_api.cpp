/*
 * Implements the open, query and close calls over the shared registry snapshot. RegOpenKey turns
 * the parent handle into a path, checks that the key exists in SystemRegistry(), copies the key's
 * values into an OpenKey and stores it in a process-wide HandleTable, which hands back a fresh
 * number. RegQueryValueEx looks the value up in that copy while holding the table's mutex, and
 * RegCloseKey drops the copy. Root keys are never stored in the table: their names come from a
 * fixed switch. Querying a root key's own values opens a temporary handle and removes it again.
 */
#include "registry_api.h"

#include "registry_hive.h"

#include <QHash>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace gleanwell {

namespace {

struct OpenKey {
    QString path;                          // full path, root name first
    QHash<QString, RegistryValue> values;  // by folded name
};

class HandleTable {
  public:
    static HandleTable& Instance() {
        static HandleTable table;
        return table;
    }

    // The full path of an open or root key, or nothing.
    std::optional<QString> PathOf(RegistryHandle key) {
        if (auto root = RootName(key)) {
            return root;
        }
        std::lock_guard lock(m_mutex);
        const auto found = m_open.find(key);
        if (found == m_open.end()) {
            return std::nullopt;
        }
        return found->second.path;
    }

    RegistryHandle Add(OpenKey key) {
        std::lock_guard lock(m_mutex);
        do {
            // Handles step by 4 from 0x100 and wrap back to 0x100 before reaching 0x80000000, so
            // they never collide with the root key numbers. After a wrap, the loop skips numbers
            // that are still open. For example, the first Add returns 0x104.
            m_next = m_next + 4 >= 0x80000000U ? 0x100 : m_next + 4;
        } while (m_open.count(m_next) != 0);
        m_open.emplace(m_next, std::move(key));
        return m_next;
    }

    // Runs `read` on an open key's snapshot under the lock; false when it is not open.
    template <typename Read>
    bool With(RegistryHandle key, Read read) {
        std::lock_guard lock(m_mutex);
        const auto found = m_open.find(key);
        if (found == m_open.end()) {
            return false;
        }
        // `read` runs with the non-recursive mutex held, so it must not call back into the table.
        read(found->second);
        return true;
    }

    bool Remove(RegistryHandle key) {
        // A root key is never in the map, so closing one reports success and changes nothing.
        if (RootName(key)) {
            return true;
        }
        std::lock_guard lock(m_mutex);
        return m_open.erase(key) != 0;
    }

    static std::optional<QString> RootName(RegistryHandle key) {
        switch (key) {
            case kHkeyClassesRoot:
                return QStringLiteral("HKEY_CLASSES_ROOT");
            case kHkeyCurrentUser:
                return QStringLiteral("HKEY_CURRENT_USER");
            case kHkeyLocalMachine:
                return QStringLiteral("HKEY_LOCAL_MACHINE");
            case kHkeyUsers:
                return QStringLiteral("HKEY_USERS");
            case kHkeyCurrentConfig:
                return QStringLiteral("HKEY_CURRENT_CONFIG");
            default:
                return std::nullopt;
        }
    }

  private:
    std::mutex m_mutex;
    std::unordered_map<RegistryHandle, OpenKey> m_open;
    RegistryHandle m_next = 0x100;
};

}  // namespace

long RegOpenKey(RegistryHandle key, const QString& subKey, RegistryHandle& result) {
    const std::optional<QString> parent = HandleTable::Instance().PathOf(key);
    if (!parent) {
        return kErrorInvalidHandle;
    }
    // An empty subKey reopens the same path. Otherwise, for example, "HKEY_CURRENT_USER" and
    // "Software\X" give "HKEY_CURRENT_USER\Software\X", and the hive normalizes the case and the
    // root name.
    const QString path = subKey.isEmpty() ? *parent : *parent + u'\\' + subKey;
    const std::shared_ptr<const RegistryHive> hive = SystemRegistry();
    if (!hive->HasKey(path)) {
        return kErrorFileNotFound;
    }
    OpenKey open{path, {}};
    for (const auto& [name, value] : hive->Values(path)) {
        // The hive returns names as written. Rekeying them by folded name makes lookups ignore
        // case, and the hive already keeps at most one value per folded name.
        open.values.insert(name.toCaseFolded(), value);
    }
    result = HandleTable::Instance().Add(std::move(open));
    return kErrorSuccess;
}

long RegQueryValueEx(RegistryHandle key, const QString& name, std::uint32_t* kind, QByteArray* data,
                     std::uint32_t& size) {
    long status = kErrorSuccess;
    const auto read = [&](const OpenKey& open) {
        const auto found = open.values.constFind(name.toCaseFolded());
        if (found == open.values.cend()) {
            status = kErrorFileNotFound;
            return;
        }
        const auto valueSize = std::uint32_t(found->data.size());
        if (kind != nullptr) {
            *kind = found->kind;
        }
        if (data != nullptr) {
            // The size check applies only when `data` is given; without it the call only reports
            // the size.
            if (size < valueSize) {
                status = kErrorMoreData;
            } else {
                *data = found->data;
            }
        }
        // `size` is set whenever the value is found, including with kErrorMoreData, so a caller
        // can retry with a buffer of that size.
        size = valueSize;
    };
    if (HandleTable::RootName(key)) {
        // A root key's own values: read through a transient snapshot.
        RegistryHandle transient = 0;
        if (RegOpenKey(key, {}, transient) != kErrorSuccess) {
            return kErrorFileNotFound;
        }
        // The temporary handle is removed right after the read, so it is never seen by the caller.
        HandleTable::Instance().With(transient, read);
        HandleTable::Instance().Remove(transient);
        return status;
    }
    // With returns false only when the handle is not in the table.
    if (!HandleTable::Instance().With(key, read)) {
        return kErrorInvalidHandle;
    }
    return status;
}

long RegCloseKey(RegistryHandle key) {
    return HandleTable::Instance().Remove(key) ? kErrorSuccess : kErrorInvalidHandle;
}

}  // namespace gleanwell
