// Sets environment variables for the life of a test and restores them afterwards.
#pragma once

#include <QByteArray>
#include <map>
#include <optional>
#include <string>

// Remembers the value each variable had before this object first touched it. The destructor puts
// each one back, or unsets it if it was absent before. Copying is deleted, because two copies
// would each restore the same variables.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }

    void Set(const char* name, const QByteArray& value) {
        Save(name);
        qputenv(name, value);
    }
    void Set(const char* name, const QString& value) { Set(name, value.toUtf8()); }

    void Unset(const char* name) {
        Save(name);
        qunsetenv(name);
    }

  private:
    void Save(const char* name) {
        // Only the first Save for a name is recorded. A second Set or Unset of the same variable
        // still restores the original value.
        if (m_saved.count(name) == 0) {
            m_saved[name] = qEnvironmentVariableIsSet(name)
                                ? std::optional<QByteArray>(qgetenv(name))
                                : std::nullopt;
        }
    }

    // An empty optional means the variable was not set when it was first saved.
    std::map<std::string, std::optional<QByteArray>> m_saved;
};
