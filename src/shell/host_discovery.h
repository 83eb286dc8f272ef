// Finding the host application's (Corvane's) installation: its program folder from the
// registry's App Paths entry, its ini files ("CorvanePaths.ini" in the program folder may move
// "Corvane.ini" elsewhere), the data folder and database name, and the user's folders.
// Nothing is cached: every call reads the registry and the ini files again. Nothing raises;
// folders come back with a trailing separator ("\" appended even to native folders: the
// file-system boundary turns it into "/"), or as empty text.
//
// Start-up discovery, in this order:
//   appFolder = GetAppFolder("Corvane.exe", prompts);
//   hostIni   = appFolder + "Corvane.ini";
//   dataPath  = GetDataPath(appFolder);
//   database  = GetDataBaseName(appFolder, dataPath);
#pragma once

#include <QString>
#include <QStringView>

namespace gleanwell {

class Prompts;

// The executable name the host is registered under.
inline constexpr QStringView kHostExeName = u"Corvane.exe";

// The program folder of `exeName` from the default value of
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\<exeName> (a plain
// string): the value through its last "\" (or, when it has none, its last "/"), with one
// double quote removed from its start and one from its end. On failure shows one message
// through `prompts` ("Could not locate the key in the Registry." with the key,
// "Could not locate the key value in the Registry." or "Could not decode App Folder.") and
// returns empty text.
QString GetAppFolder(const QString& exeName, Prompts& prompts);

// As GetAppFolder, without messages, and removing only a double quote at the start.
QString GetAppPathFolder(const QString& exeName);

// A value of an ini file, cut to 254 characters (the 255-character buffer of the Windows
// call). A path containing "\corvane.ini" or "/corvane.ini" (any case) stands for the host's
// main ini file and is redirected: the file read is the "IniPath" folder of the paths file
// (GetPathsIniValue of the registered program folder) followed by "Corvane.ini". A bare file
// name is looked up in the system folder. Missing file, section or key gives `defaultValue`.
QString GetIniValue(const QString& iniFile, const QString& section, const QString& key,
                    const QString& defaultValue);

// A value of section "General" of "CorvanePaths.ini" in `appFolder`. Missing values default by
// key, compared without regard to case: "inipath" to the folder itself, "outboxpath",
// "datapath" and "temppath" to its subfolders "Outbox\", "Data\" and "Temp\", any other key to
// empty text. A value holding "$(MyDocuments)" has every occurrence (any case) replaced by the
// documents folder without its trailing "\", and gets a trailing separator; otherwise the same
// with "$(WinAppDataPath)" and the application data folder; only one kind is expanded.
QString GetPathsIniValue(const QString& appFolder, const QString& key);

// "CorvaneDataPath" of the host's main ini file, as written (not trimmed); empty when absent.
QString GetDataPath(const QString& appFolder);

// The database: "CorvaneDataBase" of the host's main ini file unchanged when it starts with
// "DSN=" (exactly; an ODBC connection text), otherwise `dataPath` followed by the value, or by
// "Corvane.mdb" when the value is blank.
QString GetDataBaseName(const QString& appPath, const QString& dataPath);

// The user's documents and application data folders ("Personal" and "AppData" of the current
// user's Shell Folders key; the XDG documents and data folders when no hive has that key).
QString GetMyDocumentsFolder();
QString GetAppDataFolder();

// The system folder (where the helper executables live) with a trailing separator.
QString GetSystemDir();

}  // namespace gleanwell
