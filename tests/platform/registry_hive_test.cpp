/*
 * Checks the emulated registry, which is built from .reg-style text. RegistryHive::AddFileContents
 * parses a file into keys and typed values and reports problems per line, while HasKey and Value
 * look things up without regard to case and accept HKLM and HKCU for the long root names. Later
 * files override values or delete values and keys set by earlier ones. LoadSystemRegistry and
 * SystemRegistry read the colon-separated file list in GLEANWELL_REGISTRY, fill shell folders from
 * HOME and the XDG variables when no file has that key, and reread a file only when stat shows a
 * change or its time is recent. RegOpenKey, RegQueryValueEx and RegCloseKey work through handles
 * that hold a snapshot of a key.
 */
#include "platform/registry_hive.h"
#include "platform/registry_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

// The key that every ValueForms and BadInputLeavesWhatCanBeRead case reads from.
const QString kKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test");

// Encodes little-endian, low byte first, so "ab" becomes 61 00 62 00, and with terminated set two
// zero bytes follow because stored strings keep their NUL.
QByteArray Utf16(const QString& text, bool terminated = true) {
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    if (terminated) {
        bytes.append(2, '\0');
    }
    return bytes;
}

// Drops the problem list that AddFileContents returns; only the resulting hive matters here.
RegistryHive Parse(const QByteArray& text) {
    RegistryHive hive;
    hive.AddFileContents(text);
    return hive;
}

// Each case puts one line under the Test key and follows it with "After"="ok", so every case also
// checks that a bad line spares the lines after it.
TEST(RegistryHive, ValueForms) {
    struct Case {
        const char* name;
        QByteArray line;  // under [HKEY_LOCAL_MACHINE\SOFTWARE\Test]
        // An empty name selects the default value, written "@" in the file.
        const char* valueName;
        std::optional<RegistryValue> expected;  // nothing: the value must be absent
    };
    // A quoted string is stored as kind 1, with UTF-16LE data and a trailing NUL.
    const auto sz = [](const QString& text) {
        return std::optional<RegistryValue>({1, Utf16(text)});
    };
    const Case cases[] = {
        {"default value", R"(@="/opt/corvane/Corvane.exe")", "", sz("/opt/corvane/Corvane.exe")},
        {"escapes", R"("P"="\"C:\\Program Files\\x.exe\"")", "P",
         sz(R"("C:\Program Files\x.exe")")},
        {"other backslashes stand for themselves", R"("P"="C:\Data\x")", "P", sz(R"(C:\Data\x)")},
        {"escaped quote in the name", R"("a\"b"="v")", "a\"b", sz("v")},
        {"value name without regard to case", R"("Personal"="/home/u")", "PERSONAL", sz("/home/u")},
        {"empty string", R"("E"="")", "E", sz("")},
        {"blanks around =", "\"S\" = \"x\"  ", "S", sz("x")},
        {"utf-8 text", "\"U\"=\"/srv/M\xc3\xbcller\"", "U", sz(QStringLiteral("/srv/M\u00fcller"))},
        {"dword", "\"D\"=dword:0000002a", "D", RegistryValue{4, QByteArray("\x2a\0\0\0", 4)}},
        {"short dword", "\"D\"=DWORD:1", "D", RegistryValue{4, QByteArray("\1\0\0\0", 4)}},
        {"binary", "\"B\"=hex:01,ff, 0a", "B", RegistryValue{3, QByteArray("\x01\xff\x0a", 3)}},
        {"expandable string", "\"X\"=hex(2):41,00,00,00", "X",
         RegistryValue{2, QByteArray("A\0\0\0", 4)}},
        {"hex(1) with an embedded NUL", "\"N\"=hex(1):41,00,00,00,42,00,00,00", "N",
         RegistryValue{1, QByteArray("A\0\0\0B\0\0\0", 8)}},
        {"empty hex(1)", "\"H\"=hex(1):", "H", RegistryValue{1, {}}},
        {"qword kind in hex", "\"Q\"=hex(b):01,00,00,00,00,00,00,00", "Q",
         RegistryValue{11, QByteArray("\1\0\0\0\0\0\0\0", 8)}},
        {"continued hex", "\"C\"=hex(2):41,00,\\\r\n  42,00,\\\n  00,00", "C",
         RegistryValue{2, QByteArray("A\0B\0\0\0", 6)}},
        // Lines that cannot be read leave the value absent.
        {"unbalanced quote", R"("S"="abc)", "S", std::nullopt},
        {"text after the closing quote", R"("S"="abc"x)", "S", std::nullopt},
        {"unterminated name", R"("S=abc)", "S", std::nullopt},
        {"no equals sign", R"("S" "abc")", "S", std::nullopt},
        {"dword too long", "\"D\"=dword:123456789", "D", std::nullopt},
        {"dword not hex", "\"D\"=dword:12g4", "D", std::nullopt},
        {"bad hex byte", "\"B\"=hex:01,1ff", "B", std::nullopt},
        {"bad hex kind", "\"B\"=hex(zz):01", "B", std::nullopt},
        {"unknown form", "\"B\"=str:abc", "B", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The version header line at the top must not disturb the parsing that follows.
        const RegistryHive hive = Parse(
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n" +
            c.line + "\r\n\"After\"=\"ok\"\r\n");
        const auto value = hive.Value(kKey, QString::fromUtf8(c.valueName));
        // ASSERT returns from the whole test, so a wrong presence ends every later case as well.
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_EQ(value->kind, c.expected->kind);
            EXPECT_EQ(value->data, c.expected->data);
        }
        // A bad line never takes the rest of the file with it.
        EXPECT_TRUE(hive.Value(kKey, QStringLiteral("After")).has_value());
    }
}

// The same text is parsed in three encodings and every check must hold for each of them.
TEST(RegistryHive, KeysAndEncodings) {
    const QByteArray text =
        "; a comment\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
        "Corvane.exe]\n"
        "@=\"/opt/c/Corvane.exe\"\n"
        "[HKCU\\Software\\Short]\n"
        "\"V\"=\"short root name\"\n";
    struct Encoding {
        const char* name;
        QByteArray bytes;
    };
    const Encoding encodings[] = {
        {"utf-8 without a byte order mark", text},
        {"utf-8 with a byte order mark", "\xEF\xBB\xBF" + text},
        {"utf-16le with a byte order mark", "\xFF\xFE" + Utf16(QString::fromUtf8(text), false)},
    };
    for (const Encoding& encoding : encodings) {
        SCOPED_TRACE(encoding.name);
        const RegistryHive hive = Parse(encoding.bytes);
        // Ancestors of a written key count as keys, a trailing backslash is ignored, and a mere
        // prefix of a path component ("Micro") does not match.
        EXPECT_TRUE(hive.HasKey(QStringLiteral("HKEY_LOCAL_MACHINE")));
        EXPECT_TRUE(hive.HasKey(QStringLiteral("hkey_local_machine\\software\\MICROSOFT")));
        EXPECT_TRUE(hive.HasKey(QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\")));
        EXPECT_FALSE(hive.HasKey(QStringLiteral("HKLM\\SOFTWARE\\Micro")));
        EXPECT_FALSE(hive.HasKey(QStringLiteral("HKEY_NOWHERE\\SOFTWARE")));
        // An empty value name reads the "@" default value.
        const auto path = hive.Value(
            QStringLiteral("HKEY_LOCAL_MACHINE\\software\\microsoft\\windows\\currentversion\\"
                           "app paths\\CORVANE.EXE"),
            {});
        ASSERT_TRUE(path.has_value());
        // Utf16Text keeps the terminating NUL, hence the QChar(0) on the expected text.
        EXPECT_EQ(path->Utf16Text(), QStringLiteral("/opt/c/Corvane.exe") + QChar(0));
        // The key was written under "HKCU" and is read here through the long root name with a
        // lowercase value name.
        EXPECT_TRUE(
            hive.Value(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Short"), QStringLiteral("v")));
    }

    // A byte order mark we do not read makes the whole file unreadable.
    RegistryHive hive;
    const auto problems = hive.AddFileContents("\xFE\xFF" + text);
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_EQ(problems[0].line, 0);
    EXPECT_FALSE(hive.HasKey(QStringLiteral("HKCU\\Software\\Short")));
}

// The second file reaches key "a", the same key as A in another case, overwrites x, deletes y with
// "=-" and deletes the subkey with a leading "-" in brackets.
TEST(RegistryHive, LaterFilesWinAndDelete) {
    RegistryHive hive;
    hive.AddFileContents(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"x\"=\"1\"\n\"y\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\Sub]\n\"z\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\AB]\n\"w\"=\"1\"\n");
    hive.AddFileContents(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\a]\n\"X\"=\"2\"\n\"y\"=-\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\SUB]\n");
    EXPECT_EQ(hive.Value(QStringLiteral("HKLM\\SOFTWARE\\A"), QStringLiteral("x"))->Utf16Text(),
              QStringLiteral("2") + QChar(0));
    EXPECT_FALSE(hive.Value(QStringLiteral("HKLM\\SOFTWARE\\A"), QStringLiteral("y")));
    EXPECT_FALSE(hive.HasKey(QStringLiteral("HKLM\\SOFTWARE\\A\\Sub")));

    // Deleting a key takes its subkeys with it, and matching goes by whole components.
    hive.AddFileContents("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n");
    EXPECT_FALSE(hive.HasKey(QStringLiteral("HKLM\\SOFTWARE\\A")));
    EXPECT_TRUE(hive.HasKey(QStringLiteral("HKLM\\SOFTWARE\\AB")));  // a sibling, not a subkey
}

// Damaged input may come before or after the good part, but it must never hide it; only empty
// input has nothing to read.
TEST(RegistryHive, BadInputLeavesWhatCanBeRead) {
    const QByteArray good = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n\"After\"=\"ok\"\n";
    QByteArray binary;
    for (int i = 0; i < 4096; ++i) {
        // The multiply and mask fill the buffer with varied, repeatable bytes.
        binary.append(char((i * 7919) & 0xFF));
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        bool goodPartReadable;
    };
    const Case cases[] = {
        {"truncated in a key line", good + "[HKEY_LOCAL_MACHINE\\SOFT", true},
        {"truncated in a continued hex value", good + "\"H\"=hex:01,\\", true},
        {"binary", binary + "\n" + good, true},
        {"megabyte line", QByteArray(4 << 20, 'x') + "\n" + good, true},
        {"megabyte string value", good + "\"Big\"=\"" + QByteArray(2 << 20, 'a') + "\"\n", true},
        {"megabyte key path", "[HKLM\\" + QByteArray(1 << 20, '\\') + "]\n" + good, true},
        {"unbalanced brackets", "[HKLM\\x\n]\n[[[\n" + good, true},
        {"value before any key", "\"v\"=\"x\"\n" + good, true},
        {"nul bytes", QByteArray(100, '\0') + "\n" + good, true},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistryHive hive = Parse(c.bytes);
        EXPECT_EQ(hive.Value(kKey, QStringLiteral("After")).has_value(), c.goodPartReadable);
    }
}

class RegistryFiles : public ::testing::Test {
  protected:
    // Uses EXPECT rather than ASSERT because a fatal assertion can only be used in a function that
    // returns void.
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

// The missing file in the list is skipped. "v" comes from the second file, but "w" survives from
// the first, so files merge value by value and not key by key.
TEST_F(RegistryFiles, FilesAreReadInOrderAndShellFoldersFallBackToXdg) {
    const QString first = Write("first.reg", "[HKLM\\SOFTWARE\\T]\n\"v\"=\"first\"\n\"w\"=\"1\"\n");
    const QString second = Write("second.reg", "[HKLM\\SOFTWARE\\T]\n\"v\"=\"second\"\n");
    m_environment.Set("GLEANWELL_REGISTRY",
                      first + ":" + m_dir.filePath("missing.reg") + ":" + second);
    m_environment.Set("HOME", m_dir.path());
    m_environment.Set("XDG_CONFIG_HOME", m_dir.filePath("config"));
    m_environment.Set("XDG_DATA_HOME", m_dir.filePath("data"));

    RegistryHive hive = LoadSystemRegistry();
    EXPECT_EQ(hive.Value(QStringLiteral("HKLM\\SOFTWARE\\T"), QStringLiteral("v"))->Utf16Text(),
              QStringLiteral("second") + QChar(0));
    EXPECT_TRUE(hive.Value(QStringLiteral("HKLM\\SOFTWARE\\T"), QStringLiteral("w")));
    const QString shellFolders = QStringLiteral(
        "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    // No file defines the shell folder key, so Personal falls back to HOME/Documents and AppData
    // to XDG_DATA_HOME.
    EXPECT_EQ(hive.Value(shellFolders, QStringLiteral("Personal"))->Utf16Text(),
              m_dir.filePath("Documents") + QChar(0));
    EXPECT_EQ(hive.Value(shellFolders, QStringLiteral("AppData"))->Utf16Text(),
              m_dir.filePath("data") + QChar(0));

    // A hive with the key wins, even without the values.
    const QString third = Write("third.reg", "[" + shellFolders.toUtf8() + "]\n");
    m_environment.Set("GLEANWELL_REGISTRY", third);
    hive = LoadSystemRegistry();
    EXPECT_TRUE(hive.HasKey(shellFolders));
    EXPECT_FALSE(hive.Value(shellFolders, QStringLiteral("Personal")));
}

TEST_F(RegistryFiles, HivesAreReadAgainOnlyWhenTheirFilesChange) {
    const QString path = m_dir.filePath("cached.reg");
    m_environment.Set("GLEANWELL_REGISTRY", path);
    const auto hiveText = [](const char* value) {
        return QByteArray("[HKLM\\SOFTWARE\\T]\n\"v\"=\"") + value + "\"\n";
    };
    // Writes the file in place (same inode) or through a new file renamed over it, and sets its
    // modification time.
    const auto put = [&](const char* value, bool inPlace, timespec modified) {
        // Writing to ".new" and renaming it over the path gives the file a new inode while keeping
        // its size and time.
        const QString written = inPlace ? path : path + ".new";
        QFile file(written);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(hiveText(value));
        file.close();
        // Sets the access and modification times alike, to the nanosecond.
        const timespec times[2] = {modified, modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(written).constData(), times, 0), 0);
        if (!inPlace) {
            ASSERT_EQ(::rename(QFile::encodeName(written).constData(),
                               QFile::encodeName(path).constData()),
                      0);
        }
    };
    const auto value = [] {
        const auto found =
            SystemRegistry()->Value(QStringLiteral("HKLM\\SOFTWARE\\T"), QStringLiteral("v"));
        // chopped(1) drops the stored NUL, and a missing value gives an empty string.
        return found ? found->Utf16Text().chopped(1) : QString();
    };
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The 500 ns part leaves room for the case that is one nanosecond later.
    const timespec hourAgo{now.tv_sec - 3600, 500};
    put("aaaa", true, hourAgo);
    ASSERT_EQ(value(), "aaaa");
    struct Case {
        const char* what;
        const char* value;
        bool inPlace;
        timespec modified;
        const char* seen;
    };
    // Each case writes new text, and "seen" is what the registry must then return: a change of
    // inode, size or nanosecond time forces a reread, while identical stat data keeps the cached
    // "aaaa".
    const Case cases[] = {
        // Nothing a stat can see changed: the file is not read again.
        {"same inode, size and time", "bbbb", true, hourAgo, "aaaa"},
        {"one nanosecond later", "cccc", true, {hourAgo.tv_sec, hourAgo.tv_nsec + 1}, "cccc"},
        {"a new file in its place", "dddd", false, hourAgo, "dddd"},
        {"a different size", "eeeee", true, hourAgo, "eeeee"},
        // Written just now: read again at the next call even when nothing a stat sees changed.
        {"modified just now", "ffff", true, now, "ffff"},
        {"again within the same tick", "gggg", true, now, "gggg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put(c.value, c.inPlace, c.modified);
        EXPECT_EQ(value(), c.seen);
    }
    // Another list of files is another registry.
    m_environment.Set("GLEANWELL_REGISTRY", m_dir.filePath("missing.reg"));
    // Changing GLEANWELL_REGISTRY selects another registry, and its only file is missing, so the
    // value is gone.
    EXPECT_EQ(value(), "");
}

TEST_F(RegistryFiles, KeyHandles) {
    m_environment.Set("GLEANWELL_REGISTRY",
                      Write("h.reg", "[HKLM\\SOFTWARE\\T\\Sub]\n@=\"deflt\"\n\"v\"=\"abc\"\n"));
    RegistryHandle parent = 0;
    // The subkey path is relative to the root handle and matched without regard to case.
    ASSERT_EQ(RegOpenKey(kHkeyLocalMachine, QStringLiteral("software\\t"), parent), kErrorSuccess);
    RegistryHandle child = 0;
    ASSERT_EQ(RegOpenKey(parent, QStringLiteral("SUB"), child), kErrorSuccess);
    EXPECT_NE(parent, child);

    std::uint32_t kind = 0;
    std::uint32_t size = 0;
    // A null data pointer asks only for the kind and size: 8 bytes, being three UTF-16 characters
    // of two bytes each plus a two-byte NUL.
    ASSERT_EQ(RegQueryValueEx(child, QStringLiteral("V"), &kind, nullptr, size), kErrorSuccess);
    EXPECT_EQ(kind, 1U);
    EXPECT_EQ(size, 8U);  // three UTF-16 characters and the NUL
    QByteArray data;
    std::uint32_t small = 4;
    // A buffer that is too small gives kErrorMoreData, sets the size to the 8 bytes needed and
    // leaves the data untouched.
    EXPECT_EQ(RegQueryValueEx(child, QStringLiteral("v"), nullptr, &data, small), kErrorMoreData);
    EXPECT_EQ(small, 8U);
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(RegQueryValueEx(child, QStringLiteral("v"), nullptr, &data, size), kErrorSuccess);
    EXPECT_EQ(data, Utf16(QStringLiteral("abc")));
    EXPECT_EQ(RegQueryValueEx(child, QStringLiteral("none"), &kind, nullptr, size),
              kErrorFileNotFound);

    // An open key is a snapshot: the file changing does not change it.
    m_environment.Set("GLEANWELL_REGISTRY", m_dir.filePath("missing.reg"));
    // The open child still reads its default value, but opening Sub from the older parent handle
    // fails, so opening a key consults the current registry.
    EXPECT_EQ(RegQueryValueEx(child, {}, &kind, nullptr, size), kErrorSuccess);
    RegistryHandle gone = 0;
    EXPECT_EQ(RegOpenKey(parent, QStringLiteral("Sub"), gone), kErrorFileNotFound);

    EXPECT_EQ(RegCloseKey(child), kErrorSuccess);
    // A closed handle is refused by every call, including a second close.
    EXPECT_EQ(RegCloseKey(child), kErrorInvalidHandle);
    EXPECT_EQ(RegQueryValueEx(child, {}, &kind, nullptr, size), kErrorInvalidHandle);
    EXPECT_EQ(RegOpenKey(child, {}, gone), kErrorInvalidHandle);
    EXPECT_EQ(RegCloseKey(parent), kErrorSuccess);
    // Closing a predefined root handle succeeds.
    EXPECT_EQ(RegCloseKey(kHkeyLocalMachine), kErrorSuccess);
}

}  // namespace
}  // namespace gleanwell
