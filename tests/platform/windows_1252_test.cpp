/*
 * Checks the Windows-1252 conversions in both directions. Every byte must round-trip, including
 * the five the code page leaves undefined, which decode to the C1 control of the same value.
 */
#include "platform/windows_1252.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace gleanwell {
namespace {

TEST(Windows1252, EveryByteSurvivesARoundTrip) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        all.append(char(b));
    }
    EXPECT_EQ(ToWindows1252(FromWindows1252(all)), all);
}

TEST(Windows1252, MapsTheHighControlsAsWindowsDoes) {
    struct Case {
        unsigned char byte;
        char16_t character;
    };
    for (const Case& c : {Case{0x80, u'\u20AC'}, Case{0x81, u'\u0081'}, Case{0x8D, u'\u008D'},
                          Case{0x8F, u'\u008F'}, Case{0x90, u'\u0090'}, Case{0x9D, u'\u009D'},
                          Case{0x93, u'\u201C'}, Case{0xE9, u'\u00E9'}}) {
        SCOPED_TRACE(int(c.byte));
        EXPECT_EQ(FromWindows1252(QByteArray(1, char(c.byte))), QString(QChar(c.character)));
    }
}

TEST(Windows1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // The character beyond the Basic Multilingual Plane is two UTF-16 units in a QString, so it
    // becomes two question marks.
    EXPECT_EQ(ToWindows1252(QStringLiteral("a\u0416b\U0001F600")), QByteArray("a?b??"));
}

}  // namespace
}  // namespace gleanwell
