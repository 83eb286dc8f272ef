/*
 * Tests CaselessText, which finds a pattern in text under full case folding and reports the match
 * as a start and length in the original text's UTF-16 units. Composed and decomposed letters
 * compare equal, ß matches "ss", and accents are never dropped. ReplaceCaseless, MaskAll and
 * SetAsciiAt build on the same search, and the later searches must see their edits.
 */
#include "shell/caseless_text.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace gleanwell {
namespace {

TEST(CaselessText, Find) {
    struct Case {
        const char* name;
        QString text;
        QString pattern;
        // The search starts at index from; a start of -1 means no match, and the length is then
        // left unchecked.
        qsizetype from;
        qsizetype start;
        qsizetype length;
    };
    const QString decomposedMuller = QStringLiteral("Mu\u0308ller");  // "u" + combining diaeresis
    // The lengths follow the text, not the pattern. The decomposed "Müller" spans 7 units against
    // a 6-letter pattern, "Straße" spans 6 for the 7-letter "STRASSE", and the non-BMP letter
    // spans 2. A lone surrogate is stepped over, so "a" still matches at index 1.
    const Case cases[] = {
        {"ascii", "Select NOW()", "now(", 0, 7, 4},
        {"from skips earlier", "abcABC", "abc", 1, 3, 3},
        {"from past end", "abc", "abc", 3, -1, 0},
        {"empty pattern", "abc", "", 0, -1, 0},
        {"empty text", "", "a", 0, -1, 0},
        {"latin-1", QStringLiteral("JOSÉ"), QStringLiteral("josé"), 0, 0, 4},
        {"composed vs decomposed", decomposedMuller, QStringLiteral("MÜLLER"), 0, 0, 7},
        {"decomposed pattern", QStringLiteral("müller"), decomposedMuller, 0, 0, 6},
        {"sharp s expands", QStringLiteral("Straße 5"), QStringLiteral("STRASSE"), 0, 0, 6},
        {"half of an expansion", QStringLiteral("ß"), QStringLiteral("s"), 0, -1, 0},
        {"accent not split off", QStringLiteral("José"), QStringLiteral("jose"), 0, -1, 0},
        {"decomposed accent not split off", QStringLiteral("Jose\u0301"), QStringLiteral("jose"), 0,
         -1, 0},
        {"greek final sigma", QStringLiteral("ΟΔΥΣΣΕΥΣ"), QStringLiteral("οδυσσευς"), 0, 0, 8},
        {"cyrillic", QStringLiteral("Пётр Иванов"), QStringLiteral("ИВАНОВ"), 0, 5, 6},
        {"non-BMP", QStringLiteral("x\U00010400y"), QStringLiteral("\U00010428"), 0, 1, 2},
        {"lone surrogate", QString(QChar(0xD800)) + u'a', QStringLiteral("A"), 0, 1, 1},
        {"dotted capital I", QStringLiteral("İstanbul"), QStringLiteral("i\u0307stanbul"), 0, 0, 8},
        {"dotted capital I, plain pattern", QStringLiteral("İstanbul"), QStringLiteral("ISTANBUL"),
         0, 0, 8},
        {"plain text, dotted pattern", QStringLiteral("at INCE."), QStringLiteral("İnce"), 0, 3, 4},
        {"decomposed dotted I", QStringLiteral("I\u0307nce"), QStringLiteral("ince"), 0, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CaselessText::Span span = CaselessText(c.text).Find(c.pattern, c.from);
        EXPECT_EQ(span.start, c.start);
        if (c.start >= 0) {
            EXPECT_EQ(span.length, c.length);
        }
    }
}

// "aaa" with "aa" gives "ba": the match at 0 uses the first two letters, and the remaining "a"
// cannot match. An empty pattern replaces nothing.
TEST(CaselessText, ReplaceAllIsLeftToRightWithoutRescanning) {
    EXPECT_EQ(ReplaceCaseless("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceCaseless("Date( DATE( date(", "date(", "GetDate("),
              "GetDate( GetDate( GetDate(");
    // The replacement is not searched again.
    EXPECT_EQ(ReplaceCaseless("trim(x)", "trim(", "dbo.TrimVBA("), "dbo.TrimVBA(x)");
    // Both words match because ß folds to the same letters as "SS".
    EXPECT_EQ(ReplaceCaseless(QStringLiteral("Größe GRÖSSE"), QStringLiteral("größe"), "x"), "x x");
    EXPECT_EQ(ReplaceCaseless("abc", "", "x"), "abc");
}

// Each match is overwritten unit by unit, so "Straße" becomes 6 stars and "STRASSE" 7 and the
// length never changes. The second mask of "strasse" finds 0, because the text now holds stars.
TEST(CaselessText, MaskKeepsLengthAndLaterSearchesSeeTheMask) {
    CaselessText text(QStringLiteral("Straße / STRASSE / Mu\u0308ller"));
    const qsizetype length = text.Text().size();
    EXPECT_EQ(text.MaskAll(QStringLiteral("strasse"), u'*'), 2);
    EXPECT_EQ(text.MaskAll(QStringLiteral("MÜLLER"), u'*'), 1);
    EXPECT_EQ(text.Text(), QStringLiteral("****** / ******* / *******"));
    EXPECT_EQ(text.Text().size(), length);
    EXPECT_EQ(text.MaskAll(QStringLiteral("strasse"), u'*'), 0);
    EXPECT_EQ(text.Find(QStringLiteral("***")).start, 0);
    // From index 2 the first "/ *" is at 7: six stars, a space, then the slash.
    EXPECT_EQ(text.Find(QStringLiteral("/ *"), 2).start, 7);
}

// Index 1 ('#') is ASCII and takes the quote. Index 0 holds 'é' and index 9 is out of range, so
// both are refused. The finds that follow show the folded form changed along with the text: "É'"
// now matches at 0.
TEST(CaselessText, SetAsciiAtPatchesTheFoldedForm) {
    CaselessText text(QStringLiteral("é#1#"));
    EXPECT_TRUE(text.SetAsciiAt(1, '\''));
    EXPECT_FALSE(text.SetAsciiAt(0, 'x'));  // not ASCII
    EXPECT_FALSE(text.SetAsciiAt(9, 'x'));
    EXPECT_EQ(text.Text(), QStringLiteral("é'1#"));
    EXPECT_EQ(text.Find("#").start, 3);
    EXPECT_EQ(text.Find("'1").start, 1);
    EXPECT_EQ(text.Find("É'").start, 0);
}

}  // namespace
}  // namespace gleanwell
