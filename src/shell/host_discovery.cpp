/*
 * Reads the host installation's locations from the registry and its ini files. ReadAppFolder
 * underlies both GetAppFolder, which reports each failed step through prompts, and
 * GetAppPathFolder, which stays silent. GetIniValue sends any path naming the host's main ini file
 * to the folder that GetPathsIniValue's "IniPath" gives, so GetDataPath and GetDataBaseName read
 * wherever the paths file points. Nothing is cached: each call reopens the registry key and
 * rereads the files.
 */
#include "host_discovery.h"

#include "platform/ini_file.h"
#include "platform/system_folders.h"
#include "prompts.h"
#include "registry.h"
#include "text_routines.h"

namespace gleanwell {

namespace {

// The size of the buffer the host's own code passes for every ini value.
constexpr int kIniBufferSize = 255;

// Both the lookup and GetAppFolder's NoKey message build the key here, so the message shows the
// exact key tried.
QString AppPathsKey(const QString& exeName) {
    return GetCurrentVersionKey() + QStringLiteral("\\App Paths\\") + exeName;
}

// Records which step of ReadAppFolder failed, so GetAppFolder can show one message per step while
// GetAppPathFolder ignores it.
enum class AppFolderFailure { None, NoKey, NoValue, NoSeparator };

// The registered program's path through its last separator (quotes untouched).
QString ReadAppFolder(const QString& exeName, AppFolderFailure& failure) {
    RegistryHandle key = 0;
    if (!OpenRegKey(kHkeyLocalMachine, AppPathsKey(exeName), key)) {
        failure = AppFolderFailure::NoKey;
        return {};
    }
    QString value;
    const bool read = QueryRegString(key, QString(), value);
    // The key is closed before the result is checked, so it is released whether or not the read
    // succeeded.
    CloseRegKey(key);
    if (!read) {
        failure = AppFolderFailure::NoValue;
        return {};
    }
    // "/" is tried only when the value has no "\" at all, so "C:\Prog/x.exe" is cut at its "\".
    qsizetype separator = value.lastIndexOf(u'\\');
    if (separator < 0) {
        separator = value.lastIndexOf(u'/');
    }
    if (separator < 0) {
        failure = AppFolderFailure::NoSeparator;
        return {};
    }
    failure = AppFolderFailure::None;
    // The separator is kept and the executable name is dropped. For example,
    // "\"C:\Corvane\Corvane.exe\"" gives "\"C:\Corvane\"", and the closing quote goes with the
    // name.
    return value.left(separator + 1);
}

QString ReadShellFolder(const QString& valueName) {
    RegistryHandle key = 0;
    if (!OpenRegKey(kHkeyCurrentUser, GetShellFoldersKey(), key)) {
        return {};
    }
    QString value;
    const bool read = QueryRegString(key, valueName, value);
    CloseRegKey(key);
    // A missing key or value gives empty text, not a lone "\", because AddBackslash only runs on a
    // value that was read.
    return read ? AddBackslash(value) : QString();
}

// Replaces every occurrence of `macro` (any case) by `folder` without its trailing "\".
QString ExpandFolderMacro(QString value, const QString& macro, const QString& folder) {
    // The folder's trailing "\" is stripped first, so "$(MyDocuments)\Corvane" does not get a
    // doubled separator.
    value.replace(macro, StripTrailing(folder, QStringLiteral("\\")), Qt::CaseInsensitive);
    return AddBackslash(value);
}

}  // namespace

QString GetAppFolder(const QString& exeName, Prompts& prompts) {
    AppFolderFailure failure = AppFolderFailure::None;
    QString folder = ReadAppFolder(exeName, failure);
    switch (failure) {
        case AppFolderFailure::NoKey:
            prompts.ShowMessage(QStringLiteral("Could not locate the key in the Registry.\r\n") +
                                AppPathsKey(exeName));
            return {};
        case AppFolderFailure::NoValue:
            prompts.ShowMessage(QStringLiteral("Could not locate the key value in the Registry."));
            return {};
        case AppFolderFailure::NoSeparator:
            prompts.ShowMessage(QStringLiteral("Could not decode App Folder."));
            return {};
        case AppFolderFailure::None:
            break;
    }
    if (folder.size() >= 2) {
        folder = StripEnclosing(folder, QStringLiteral("\""));
    }
    return folder;
}

QString GetAppPathFolder(const QString& exeName) {
    AppFolderFailure failure = AppFolderFailure::None;
    QString folder = ReadAppFolder(exeName, failure);
    // Only a leading quote can remain here, because any quote after the name was cut off with it.
    if (folder.size() >= 2 && folder.startsWith(u'"')) {
        folder.remove(0, 1);
    }
    return folder;
}

QString GetIniValue(const QString& iniFile, const QString& section, const QString& key,
                    const QString& defaultValue) {
    QString file = iniFile;
    // With a native program folder the host's ini path holds "/" before the name; it must be
    // redirected all the same, or the paths file would be ignored.
    if (iniFile.contains(QStringLiteral("\\corvane.ini"), Qt::CaseInsensitive) ||
        iniFile.contains(QStringLiteral("/corvane.ini"), Qt::CaseInsensitive)) {
        // The folder in iniFile is ignored: the "IniPath" folder of the registered host folder is
        // used, followed by "Corvane.ini".
        file =
            GetPathsIniValue(GetAppPathFolder(kHostExeName.toString()), QStringLiteral("IniPath")) +
            QStringLiteral("Corvane.ini");
    }
    return GetPrivateProfileString(section, key, defaultValue, kIniBufferSize, file);
}

QString GetPathsIniValue(const QString& appFolder, const QString& key) {
    const QString folder = AddBackslash(appFolder);
    // The key is lower-cased only to choose the default; the ini read still uses the key as given.
    const QString lowerKey = key.toLower();
    QString defaultValue;
    if (lowerKey == u"inipath") {
        defaultValue = folder;
    } else if (lowerKey == u"outboxpath") {
        defaultValue = folder + QStringLiteral("Outbox\\");
    } else if (lowerKey == u"datapath") {
        defaultValue = folder + QStringLiteral("Data\\");
    } else if (lowerKey == u"temppath") {
        defaultValue = folder + QStringLiteral("Temp\\");
    }
    // The defaults hang off the folder with its separator added, so "C:\Corvane" gives a default
    // datapath of "C:\Corvane\Data\".
    QString value =
        GetPrivateProfileString(QStringLiteral("General"), key, defaultValue, kIniBufferSize,
                                folder + QStringLiteral("CorvanePaths.ini"));

    const QString documentsMacro = QStringLiteral("$(MyDocuments)");
    const QString appDataMacro = QStringLiteral("$(WinAppDataPath)");
    // The documents macro is checked first, so when both macros appear, "$(WinAppDataPath)" is
    // left as written.
    if (value.contains(documentsMacro, Qt::CaseInsensitive)) {
        return ExpandFolderMacro(value, documentsMacro, GetMyDocumentsFolder());
    }
    if (value.contains(appDataMacro, Qt::CaseInsensitive)) {
        return ExpandFolderMacro(value, appDataMacro, GetAppDataFolder());
    }
    return value;
}

// When appFolder ends in a separator, this path matches GetIniValue's redirect, so the file
// actually read comes from the paths file's "IniPath".
QString GetDataPath(const QString& appFolder) {
    return GetIniValue(appFolder + QStringLiteral("Corvane.ini"), QStringLiteral("General"),
                       QStringLiteral("CorvaneDataPath"), QString());
}

QString GetDataBaseName(const QString& appPath, const QString& dataPath) {
    QString name = GetIniValue(appPath + QStringLiteral("Corvane.ini"), QStringLiteral("General"),
                               QStringLiteral("CorvaneDataBase"), QString());
    // "DSN=" is compared case-sensitively and before the blank test, so a connection text never
    // gets dataPath in front of it.
    if (name.startsWith(QStringLiteral("DSN="))) {
        return name;
    }
    if (IsBlank(name)) {
        // For example, with dataPath "C:\Corvane\Data\" a blank value yields
        // "C:\Corvane\Data\Corvane.mdb".
        name = QStringLiteral("Corvane.mdb");
    }
    return dataPath + name;
}

QString GetMyDocumentsFolder() {
    return ReadShellFolder(QStringLiteral("Personal"));
}

QString GetAppDataFolder() {
    return ReadShellFolder(QStringLiteral("AppData"));
}

QString GetSystemDir() {
    // No fixed-size buffer: a system folder of any length works, and its name is kept exactly.
    QString folder = SystemDirectory();
    // Empty text stays empty, and a native folder that already ends in "/" gets no "\" appended.
    if (folder.isEmpty() || folder.endsWith(u'/')) {
        return folder;
    }
    return folder + u'\\';
}

}  // namespace gleanwell
