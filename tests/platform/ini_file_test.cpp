/*
 * Checks the INI reader and the GetPrivateProfileString lookup built on it. IniDocument::FromBytes
 * turns raw bytes into sections and keys, and Value returns the text for a section and key, or no
 * value when either is absent. The IniDocument tests pin down the parsing rules, how the encoding
 * is chosen and how the reader copes with huge or binary input. The IniFiles fixture writes real
 * files into a temporary folder so that lookups by path, by bare name, on missing files and with
 * small buffers can be checked.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

// The input mixes CRLF line ends, blanks, quotes, duplicates and repeated sections, and each case
// below names one section and key and the value Value must return for it.
TEST(IniDocument, WindowsRules) {
    const IniDocument ini = IniDocument::FromBytes(
        "Orphan=before any section\r\n"
        "[General]\r\n"
        "IniPath = D:\\Shared\\Cfg\\   \r\n"
        "\tTabbed\t=\tvalue\t\r\n"
        "Quoted=\"  spaced  \"\r\n"
        "Single='x'\r\n"
        "OneQuote=\"x\r\n"
        "Mismatched=\"x'\r\n"
        "Inner=a \"b\" c\r\n"
        "Empty=\r\n"
        "Dup=first\r\n"
        "dup=second\r\n"
        "Equals=a=b\r\n"
        "; Comment=yes\r\n"
        "no equals sign\r\n"
        "[ other ]\r\n"
        "Key=other\r\n"
        "[General]\r\n"
        "Dup=third\r\n"
        "Later=from the second General\r\n"
        "[Broken\r\n"
        "Lost=after an unreadable section line\r\n");
    struct Case {
        const char* section;
        const char* key;
        // No value means the key is absent, while an empty QString means it is present with
        // nothing after the equals sign, so the "Empty" case must not read as missing.
        std::optional<QString> expected;
    };
    // Blanks and tabs around keys and values are trimmed, but a value's backslashes are kept, and
    // only a matching pair of quotes at both ends is removed ("OneQuote" and "Mismatched" keep
    // theirs). Within a section the first duplicate wins regardless of key case, a value may
    // contain further equals signs, and lines after the unreadable "[Broken" line belong to no
    // section.
    const Case cases[] = {
        {"General", "IniPath", QStringLiteral("D:\\Shared\\Cfg\\")},
        {"GENERAL", "inipath", QStringLiteral("D:\\Shared\\Cfg\\")},
        {"General", "Tabbed", QStringLiteral("value")},
        {"General", "Quoted", QStringLiteral("  spaced  ")},
        {"General", "Single", QStringLiteral("x")},
        {"General", "OneQuote", QStringLiteral("\"x")},
        {"General", "Mismatched", QStringLiteral("\"x'")},
        {"General", "Inner", QStringLiteral("a \"b\" c")},
        {"General", "Empty", QString()},
        {"General", "Dup", QStringLiteral("first")},
        {"General", "Equals", QStringLiteral("a=b")},
        // Only the first section of a name is read, as Windows reads it.
        {"General", "Later", std::nullopt},
        {"Other", "Key", QStringLiteral("other")},
        {"General", "; Comment", std::nullopt},
        {"General", "no equals sign", std::nullopt},
        {"General", "Orphan", std::nullopt},
        {"General", "Lost", std::nullopt},
        {"Broken", "Lost", std::nullopt},
        {"Missing", "Key", std::nullopt},
    };
    for (const Case& c : cases) {
        // Labels any failure with the section and key, since all cases share one assertion.
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ini.Value(QString::fromUtf8(c.section), QString::fromUtf8(c.key)), c.expected);
    }
}

// Each case encodes the same [General] Path value differently, and the lookup uses lowercase
// names, so case-insensitive matching is exercised in every encoding as well.
TEST(IniDocument, Encodings) {
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    const QString mueller = QStringLiteral("/srv/M\u00fcller");
    // Builds UTF-16LE by hand: the FF FE mark, then each code unit low byte first, so U+00FC
    // becomes FC 00.
    QByteArray utf16 = "\xFF\xFE";
    for (QChar c : QStringLiteral("[General]\r\nPath=") + mueller + QStringLiteral("\r\n")) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    // Bytes that are not valid UTF-8 are read as windows-1252, so a lone 0xFC is read as the same
    // character as C3 BC in UTF-8. The UTF-32LE mark begins with the same FF FE as UTF-16LE, yet
    // it must yield no value rather than be misread as UTF-16.
    const Case cases[] = {
        {"windows-1252", "[General]\nPath=/srv/M\xfcller\n", mueller},
        {"valid utf-8 without a mark", "[General]\nPath=/srv/M\xc3\xbcller\n", mueller},
        {"utf-8 with a mark", "\xEF\xBB\xBF[General]\nPath=/srv/M\xc3\xbcller\n", mueller},
        {"utf-16le with a mark", utf16, mueller},
        {"utf-16be: unknown", "\xFE\xFF\0[\0G", std::nullopt},
        {"utf-32le: unknown", QByteArray("\xFF\xFE\0\0[\0\0\0", 8), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IniDocument::FromBytes(c.bytes).Value(QStringLiteral("general"),
                                                        QStringLiteral("path")),
                  c.expected);
    }
}

// Feeds pathological inputs and only requires parsing to finish, plus a correct "ok" wherever the
// input ends with the good section.
TEST(IniDocument, BadInputNeverFails) {
    QByteArray binary;
    for (int i = 0; i < 8192; ++i) {
        // The multiply and shift give a repeatable spread of byte values with no random seed.
        binary.append(char((i * 2654435761U) >> 24));
    }
    // The leading newline makes the good section start on its own line after whatever junk comes
    // before it.
    const QByteArray good = "\n[General]\nKey=ok\n";
    const QByteArray inputs[] = {
        binary + good,
        QByteArray(3 << 20, '[') + good,
        "[General]\nKey=" + QByteArray(2 << 20, '"') + "\n",
        QByteArray(1 << 20, '=') + good,
        QByteArray(1000, '\0') + good,
        "[Gen",
        "[General]\nKey",
    };
    for (const QByteArray& input : inputs) {
        const IniDocument ini = IniDocument::FromBytes(input);
        const auto value = ini.Value(QStringLiteral("General"), QStringLiteral("Key"));
        // The truncated inputs "[Gen" and "[General]\nKey" do not end with the good section, so
        // for them only the absence of a crash is tested.
        if (input.endsWith(good)) {
            EXPECT_EQ(value, QStringLiteral("ok"));
        }
    }
}

class IniFiles : public ::testing::Test {
  protected:
    // Bare file names are looked up in the folder named by GLEANWELL_SYSTEM_DIR, which is the
    // "system" subfolder created here.
    void SetUp() override {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("system")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Cfg")));
        m_environment.Set("GLEANWELL_SYSTEM_DIR", m_dir.filePath("system"));
    }

    void Write(const QString& relativePath, const QByteArray& bytes) {
        QFile file(m_dir.filePath(relativePath));
        // A failed ASSERT inside this void helper returns only from the helper, so the calling
        // test still runs on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

TEST_F(IniFiles, GetPrivateProfileString) {
    const QString v254(254, u'x');
    const QString v255(255, u'y');
    Write("Cfg/Host.ini", "[General]\nA=value\nE=\nL254=" + v254.toLatin1() + "\nL255=" +
                              v255.toLatin1() + "\nL300=" + QByteArray(300, 'z') + "\n");
    Write("system/Bare.ini", "[General]\nA=from the system folder\n");
    const QString host = m_dir.filePath("Cfg/Host.ini");
    // This path differs from the real one only in case ("cfg/HOST.INI"), so the lookup must match
    // path components without regard to case.
    const QString hostOtherCase = m_dir.filePath("cfg/HOST.INI");
    const QString hostWindows = QString(host).replace(u'/', u'\\');
    struct Case {
        const char* name;
        QString file;
        const char* key;
        const char* defaultValue;
        int bufferSize;
        QString expected;
    };
    // Results are cut to bufferSize - 1 characters: a buffer of 255 gives at most 254, a buffer of
    // 4 turns "abcdef" into "abc" and a buffer of 0 gives an empty string. A default has its
    // trailing blanks and tabs removed first, and a folder, a missing file or an empty name all
    // give the default.
    const Case cases[] = {
        {"value", host, "A", "d", 255, QStringLiteral("value")},
        {"path in another case", hostOtherCase, "a", "d", 255, QStringLiteral("value")},
        {"path with backslashes", hostWindows, "A", "d", 255, QStringLiteral("value")},
        {"empty value is not missing", host, "E", "d", 255, QString()},
        {"missing key", host, "None", "dflt", 255, QStringLiteral("dflt")},
        {"default without trailing blanks", host, "None", "dflt \t ", 255, QStringLiteral("dflt")},
        {"missing file", m_dir.filePath("none.ini"), "A", "dflt", 255, QStringLiteral("dflt")},
        {"folder, not a file", m_dir.filePath("Cfg"), "A", "dflt", 255, QStringLiteral("dflt")},
        {"empty file name", QString(), "A", "dflt", 255, QStringLiteral("dflt")},
        {"bare name in the system folder", QStringLiteral("bare.ini"), "A", "d", 255,
         QStringLiteral("from the system folder")},
        {"254 characters fit", host, "L254", "", 255, v254},
        {"255 characters are cut to 254", host, "L255", "", 255, v255.left(254)},
        {"300 characters are cut to 254", host, "L300", "", 255, QString(254, u'z')},
        {"a long default is cut too", host, "None", "abcdef", 4, QStringLiteral("abc")},
        {"no buffer", host, "A", "d", 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The section is asked for as "general" although the file says "[General]".
        EXPECT_EQ(GetPrivateProfileString(QStringLiteral("general"), QString::fromUtf8(c.key),
                                          QString::fromUtf8(c.defaultValue), c.bufferSize, c.file),
                  c.expected);
    }
}

}  // namespace
}  // namespace gleanwell
