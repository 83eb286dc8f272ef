// Discovery of the host's installation end to end, over a small installation built in a
// temporary folder: a hive file (drive X: is the temporary folder), "CorvanePaths.ini" in the
// program folder and "Corvane.ini" wherever the paths file sends it.
#include "shell/host_discovery.h"
#include "shell/prompts.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

// Per-user Shell Folders values on drive X:, which the drive table maps onto the temporary root.
const QByteArray kShellFolders =
    "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n"
    R"("Personal"="X:\\Users\\user1\\Documents")"
    "\r\n"
    R"("AppData"="X:\\Users\\user1\\AppData")"
    "\r\n";

// The App Paths default value is a quoted executable path. The app folder expected from it drops
// the quotes and the file name and keeps a trailing backslash.
const QByteArray kWindowsAppPath = R"(@="\"X:\\Program Files\\Corvane\\Corvane.exe\"")";
const QString kWindowsAppFolder = QStringLiteral("X:\\Program Files\\Corvane\\");

class HostInstallation : public ::testing::Test {
  protected:
    // Every system lookup (system folder, registry, home, XDG folders) is pointed inside the
    // temporary root, so the tests see only this installation.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path();
        ASSERT_TRUE(QDir(m_root).mkpath("system"));
        m_environment.Set("GLEANWELL_SYSTEM_DIR", m_root + "/system");
        m_environment.Set("GLEANWELL_REGISTRY", m_root + "/hive.reg");
        m_environment.Set("HOME", m_root + "/home");
        m_environment.Set("XDG_CONFIG_HOME", m_root + "/config");
        m_environment.Set("XDG_DATA_HOME", m_root + "/xdgdata");
    }

    // The hive: the drive table, the App Paths key with `appPaths` as its lines (no key when
    // there are none), and `shellFolders`.
    void WriteHive(const std::optional<QByteArray>& appPaths,
                   const QByteArray& shellFolders = kShellFolders) {
        // The drive table maps X: to the temporary root.
        QByteArray hive =
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\r\n"
            "\"X:\"=\"" +
            m_root.toUtf8() + "\"\r\n";
        // nullopt leaves out the App Paths key entirely, which differs from a key without a
        // default value.
        if (appPaths) {
            hive +=
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\"
                "App Paths\\Corvane.exe]\r\n" +
                *appPaths + "\r\n";
        }
        // The Shell Folders lines follow the rest; passing empty bytes drops that key.
        Write("hive.reg", hive + shellFolders);
    }

    void Write(const QString& relativePath, const QByteArray& bytes) {
        const QString path = m_root + u'/' + relativePath;
        // Parent folders are created first, so any nested relative path can be written.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Removing a file that does not exist is harmless, which the looped tests rely on.
    void Remove(const QString& relativePath) { QFile::remove(m_root + u'/' + relativePath); }

    // Where a "Corvane.ini" lies, told by its value "Where".
    void WriteHostIni(const QString& relativeFolder, const QByteArray& where,
                      const QByteArray& more = {}) {
        // The Where value tells which copy of Corvane.ini a lookup really read.
        Write(relativeFolder + "/Corvane.ini", "[General]\r\nWhere=" + where + "\r\n" + more);
    }

    QTemporaryDir m_dir;
    QString m_root;
    ScopedEnvironment m_environment;
    ScriptedPrompts m_prompts;
};

TEST_F(HostInstallation, WindowsStyleInstallation) {
    WriteHive(kWindowsAppPath);
    Write("Program Files/Corvane/CorvanePaths.ini",
          "[General]\r\nIniPath=$(MyDocuments)\\Corvane\r\n");
    WriteHostIni("Program Files/Corvane", "program folder", "CorvaneDataPath=X:\\Wrong\\\r\n");
    WriteHostIni("Users/user1/Documents/Corvane", "documents",
                 "CorvaneDataPath=X:\\Data\\\r\nLong=" + QByteArray(300, 'v') + "\r\n");

    const QString appFolder = GetAppFolder(QStringLiteral("Corvane.exe"), m_prompts);
    EXPECT_EQ(appFolder, kWindowsAppFolder);
    const QString hostIni = appFolder + "Corvane.ini";
    const QString dataPath = GetDataPath(appFolder);
    EXPECT_EQ(dataPath, QStringLiteral("X:\\Data\\"));
    EXPECT_EQ(GetDataBaseName(appFolder, dataPath), QStringLiteral("X:\\Data\\Corvane.mdb"));
    EXPECT_EQ(GetIniValue(hostIni, "General", "Where", ""), QStringLiteral("documents"));
    EXPECT_EQ(GetIniValue(hostIni, "General", "Long", ""), QString(254, u'v'));
    EXPECT_EQ(GetIniValue(hostIni, "General", "Missing", "dflt"), QStringLiteral("dflt"));
    EXPECT_TRUE(m_prompts.History().empty());

    EXPECT_EQ(GetAppPathFolder(QStringLiteral("corvane.EXE")), kWindowsAppFolder);
    EXPECT_EQ(GetMyDocumentsFolder(), QStringLiteral("X:\\Users\\user1\\Documents\\"));
    EXPECT_EQ(GetAppDataFolder(), QStringLiteral("X:\\Users\\user1\\AppData\\"));
    // The system folder keeps its native spelling and only gains a trailing backslash.
    EXPECT_EQ(GetSystemDir(), m_root + "/system\\");
}

TEST_F(HostInstallation, NativeInstallationStillReadsThePathsFile) {
    // An unquoted native executable path; the paths file uses bare LF line ends and a native
    // IniPath.
    WriteHive("@=\"" + m_root.toUtf8() + "/opt/corvane/Corvane.exe\"");
    Write("opt/corvane/CorvanePaths.ini", "[General]\nIniPath=" + m_root.toUtf8() + "/etc/cv/\n");
    WriteHostIni("opt/corvane", "program folder", "CorvaneDataBase=wrong.mdb\r\n");
    WriteHostIni("etc/cv", "configured", "CorvaneDataBase=DSN=Candidates;UID=sa\r\n");

    const QString appFolder = GetAppFolder(QStringLiteral("Corvane.exe"), m_prompts);
    EXPECT_EQ(appFolder, m_root + "/opt/corvane/");
    EXPECT_EQ(GetIniValue(appFolder + "Corvane.ini", "General", "Where", ""),
              QStringLiteral("configured"));
    // The configured copy sets no data path, and its database value comes back as written.
    EXPECT_EQ(GetDataBaseName(appFolder, GetDataPath(appFolder)),
              QStringLiteral("DSN=Candidates;UID=sa"));
    EXPECT_TRUE(m_prompts.History().empty());
}

TEST_F(HostInstallation, UnregisteredHostReadsBareNamesFromTheSystemFolder) {
    // Builds expandable-string data from the path: each byte followed by a 00 byte, ending with a
    // 00,00 terminator.
    QByteArray expandable = "@=hex(2):";
    for (char c : QByteArray("X:\\P\\Corvane.exe")) {
        expandable += QByteArray::number(uchar(c), 16) + ",00,";
    }
    expandable += "00,00";
    struct Case {
        const char* name;
        std::optional<QByteArray> appPaths;
        QString message;
    };
    const Case cases[] = {
        {"no App Paths key", std::nullopt,
         "Could not locate the key in the Registry.\r\n"
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Corvane.exe"},
        {"expandable string", expandable, "Could not locate the key value in the Registry."},
        {"dword", "@=dword:00000001", "Could not locate the key value in the Registry."},
        {"no default value", "\"Path\"=\"X:\\\\P\\\\\"",
         "Could not locate the key value in the Registry."},
        {"no separator", "@=\"Corvane.exe\"", "Could not decode App Folder."},
    };
    // Each failure shows exactly one message with no icon, returns an empty app folder, and
    // GetAppPathFolder also gives empty without a prompt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHive(c.appPaths);
        ScriptedPrompts prompts;
        const QString appFolder = GetAppFolder(QStringLiteral("Corvane.exe"), prompts);
        EXPECT_EQ(appFolder, QString());
        ASSERT_EQ(prompts.History().size(), 1U);
        EXPECT_EQ(prompts.History()[0].kind, ScriptedPrompts::Shown::Kind::Message);
        EXPECT_EQ(prompts.History()[0].text, c.message);
        EXPECT_EQ(prompts.History()[0].icon, MessageIcon::None);
        EXPECT_EQ(GetAppPathFolder(QStringLiteral("Corvane.exe")), QString());

        // The host ini file is the bare name "Corvane.ini": the system folder's, if any.
        Remove("system/Corvane.ini");
        const QString dataPath = GetDataPath(appFolder);
        EXPECT_EQ(dataPath, QString());
        // With no ini file the data path is empty and the database name is the bare default name.
        EXPECT_EQ(GetDataBaseName(appFolder, dataPath), QStringLiteral("Corvane.mdb"));
        WriteHostIni("system", "system",
                     "CorvaneDataPath=X:\\Sys\\\r\nCorvaneDataBase=dsn=Candidates\r\n");
        EXPECT_EQ(GetDataPath(appFolder), QStringLiteral("X:\\Sys\\"));
        EXPECT_EQ(GetDataBaseName(appFolder, GetDataPath(appFolder)),
                  QStringLiteral("X:\\Sys\\dsn=Candidates"));  // "dsn=" is a file name
        EXPECT_EQ(prompts.History().size(), 1U);               // ini files never show anything
    }
}

// Every candidate Corvane.ini carries its own Where marker, and only the paths file changes
// between cases. An IniPath without a trailing separator is glued to the file name, giving
// X:\Shared\CfgCorvane.ini. An empty IniPath falls back to the bare name, which reads the system
// folder's copy.
TEST_F(HostInstallation, PathsFileLocatesTheHostIni) {
    WriteHive(kWindowsAppPath);
    WriteHostIni("Program Files/Corvane", "program folder");
    WriteHostIni("Users/user1/Documents/Corvane", "documents");
    WriteHostIni("Users/user1/AppData/Corvane", "application data");
    WriteHostIni("Shared/Cfg", "shared");
    Write("Shared/CfgCorvane.ini", "[General]\r\nWhere=glued\r\n");
    WriteHostIni("system", "system");
    struct Case {
        const char* name;
        std::optional<QByteArray> pathsFile;
        const char* where;
    };
    const Case cases[] = {
        {"no paths file", std::nullopt, "program folder"},
        {"no IniPath", "[General]\r\nOther=x\r\n", "program folder"},
        {"documents macro", "[General]\r\nIniPath=$(MyDocuments)\\Corvane\r\n", "documents"},
        {"macro in another case", "[general]\r\ninipath=$(mydocuments)\\Corvane\\\r\n",
         "documents"},
        {"application data macro", "[General]\r\nIniPath=$(WinAppDataPath)\\Corvane\r\n",
         "application data"},
        {"a folder", "[General]\r\nINIPATH=X:\\Shared\\Cfg\\\r\n", "shared"},
        {"a folder without its separator", "[General]\r\nIniPath=X:\\Shared\\Cfg\r\n", "glued"},
        {"an empty IniPath: the bare name", "[General]\r\nIniPath=\r\n", "system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The paths file is rewritten or removed on every pass, so no case inherits the previous
        // one's file.
        if (c.pathsFile) {
            Write("Program Files/Corvane/CorvanePaths.ini", *c.pathsFile);
        } else {
            Remove("Program Files/Corvane/CorvanePaths.ini");
        }
        EXPECT_EQ(GetIniValue(kWindowsAppFolder + "Corvane.ini", "General", "Where", "none"),
                  QString::fromUtf8(c.where));
        // Any path holding the host ini's name is redirected; other names are read as given.
        EXPECT_EQ(GetIniValue("X:\\Elsewhere\\CORVANE.INI", "General", "Where", "none"),
                  QString::fromUtf8(c.where));
        // This file name is not the host ini's, so it is read where it lies in every case.
        EXPECT_EQ(GetIniValue("X:\\Shared\\CfgCorvane.ini", "General", "Where", "none"),
                  QStringLiteral("glued"));
    }
}

TEST_F(HostInstallation, PathsIniDefaultsAndMacros) {
    WriteHive(kWindowsAppPath);
    // GetPathsIniValue adds the missing separator itself, as the expected defaults show.
    const QString folder = QStringLiteral("X:\\Program Files\\Corvane");  // no separator yet
    struct Case {
        const char* key;
        QString expected;
    };
    // Without a paths file, keys match in any case. IniPath defaults to the app folder,
    // OutboxPath, DataPath and TempPath to subfolders of it, and other keys to empty; an empty
    // folder gives empty.
    const Case defaults[] = {
        {"IniPath", kWindowsAppFolder},
        {"INIPATH", kWindowsAppFolder},
        {"inipath", kWindowsAppFolder},
        {"OutboxPath", kWindowsAppFolder + "Outbox\\"},
        {"datapath", kWindowsAppFolder + "Data\\"},
        {"TEMPPATH", kWindowsAppFolder + "Temp\\"},
        {"Other", QString()},
    };
    for (const Case& c : defaults) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPathsIniValue(folder, QString::fromUtf8(c.key)), c.expected);
    }
    EXPECT_EQ(GetPathsIniValue(QString(), "IniPath"), QString());

    Write("Program Files/Corvane/CorvanePaths.ini",
          "[General]\r\n"
          "Both=$(MyDocuments)\\a\\$(WinAppDataPath)\r\n"
          "Twice=$(MyDocuments)\\a;$(MYDOCUMENTS)\\b\r\n"
          "Plain=X:\\Plain\r\n"
          "DataPath=X:\\MyData\\\r\n");
    // "Twice" shows $(MyDocuments) replaced at each occurrence and in any case, while in "Both"
    // $(WinAppDataPath) stays literal. A value with a replaced macro gains a trailing backslash,
    // and a value without one is used as written.
    const Case values[] = {
        {"Both", "X:\\Users\\user1\\Documents\\a\\$(WinAppDataPath)\\"},
        {"Twice", "X:\\Users\\user1\\Documents\\a;X:\\Users\\user1\\Documents\\b\\"},
        {"Plain", "X:\\Plain"},  // used as written
        {"DATAPATH", "X:\\MyData\\"},
    };
    for (const Case& c : values) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPathsIniValue(folder, QString::fromUtf8(c.key)), c.expected);
    }

    // A Shell Folders key without the value: the macro becomes empty text.
    WriteHive(kWindowsAppPath,
              "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
              "Shell Folders]\r\n");
    EXPECT_EQ(GetMyDocumentsFolder(), QString());
    // A missing Personal value turns the macro into empty text, so the result starts with "\a".
    EXPECT_EQ(GetPathsIniValue(folder, "Both"), QStringLiteral("\\a\\$(WinAppDataPath)\\"));
}

TEST_F(HostInstallation, UserFoldersFallBackToXdg) {
    // The empty Shell Folders text drops that key. The documents folder then falls back to HOME's
    // Documents, the app-data folder to XDG_DATA_HOME, each with a backslash appended, and
    // $(MyDocuments) resolves to the fallback too.
    WriteHive(kWindowsAppPath, {});
    EXPECT_EQ(GetMyDocumentsFolder(), m_root + "/home/Documents\\");
    EXPECT_EQ(GetAppDataFolder(), m_root + "/xdgdata\\");

    Write("Program Files/Corvane/CorvanePaths.ini",
          "[General]\r\nIniPath=$(MyDocuments)\\Corvane\r\n");
    WriteHostIni("home/Documents/Corvane", "xdg documents");
    EXPECT_EQ(GetIniValue(kWindowsAppFolder + "Corvane.ini", "General", "Where", ""),
              QStringLiteral("xdg documents"));
}

}  // namespace
}  // namespace gleanwell
