// The per-user settings store: values kept by application, section and key, as the host keeps
// its stored database credentials. One INI file per application under the user's configuration
// folder ($XDG_CONFIG_HOME/gleanwell/<application>.ini), readable and writable by the user only.
#pragma once

#include <QString>

namespace gleanwell {

// The stored value, or `defaultValue` when the file, section or key is missing. A settings file
// that is a symbolic link, or that lies in a folder others may write to (or that is a link), is
// not read: the default is given. Never throws.
QString GetSetting(const QString& application, const QString& section, const QString& key,
                   const QString& defaultValue = {});

// Stores a value; the file is created with mode 0600 (its folder 0700) before anything is
// written to it. Returns false when the value could not be written, and writes nothing when the
// file or its folder is a symbolic link or not the user's own.
bool SaveSetting(const QString& application, const QString& section, const QString& key,
                 const QString& value);

// The file that holds an application's settings.
QString SettingsFilePath(const QString& application);

}  // namespace gleanwell
