/*
 * Checks the shell's text helpers against fixed inputs: blank detection, splitting a path into
 * file name and extension, adding a trailing backslash, stripping enclosing and trailing marks,
 * counting occurrences, and splitting text into tokens. The table-driven tests use SCOPED_TRACE so
 * a failure names the input that caused it. The GetTokens tests pass a ScriptedPrompts and then
 * read its History(). A clean split shows nothing. An unpaired quote either throws an Error or
 * shows exactly one message, depending on the raise flag.
 */
#include "shell/text_routines.h"
#include "shell/error.h"
#include "shell/prompts.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace gleanwell {
namespace {

// Blank means a null variant, a null or empty string, all spaces, or all NUL characters. Tabs,
// line breaks, any other character, and a variant that holds a number are not blank.
TEST(IsBlank, Cases) {
    EXPECT_TRUE(IsBlank(QVariant()));
    EXPECT_TRUE(IsBlank(QVariant(QMetaType::fromType<QString>())));  // Null text
    EXPECT_TRUE(IsBlank(QString()));
    EXPECT_TRUE(IsBlank(QStringLiteral("   ")));
    // Two NUL characters and nothing else count as blank, just as all spaces do.
    EXPECT_TRUE(IsBlank(QString(2, QChar(0))));
    EXPECT_FALSE(IsBlank(QStringLiteral("\t")));
    EXPECT_FALSE(IsBlank(QStringLiteral("\r\n")));
    EXPECT_FALSE(IsBlank(QStringLiteral(" a")));
    EXPECT_FALSE(IsBlank(QString(QChar(0)) + u'a'));
    // The string must be made of a single kind of filler. One NUL followed by one space fails both
    // the all-spaces and the all-NULs tests.
    EXPECT_FALSE(IsBlank(QString(QChar(0)) + u' '));  // neither all blanks nor all NULs
    EXPECT_FALSE(IsBlank(QVariant(0)));
}

// When the path has a backslash, the file name is everything after the last one, even if it
// contains a slash ("C:\a/b.doc" gives "a/b.doc"). Only when there is no backslash does the last
// slash split the path. The extension is taken after the last dot in the whole path, not just in
// the file name, so "C:\my.dir\cv" gives "dir\cv". A trailing dot gives no extension.
TEST(PathPieces, Cases) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* extension;
        const char* extensionWithDot;
    };
    const Case cases[] = {
        {"C:\\a/b.doc", "a/b.doc", "doc", ".doc"},
        {"a/b.doc", "b.doc", "doc", ".doc"},
        {"C:\\Docs\\", "", "", ""},
        {"", "", "", ""},
        {"cv.", "cv.", "", ""},
        {".doc", ".doc", "doc", ".doc"},  // all extension
        {".", ".", "", ""},
        {"x.doc", "x.doc", "doc", ".doc"},
        {"C:\\my.dir\\cv", "cv", "dir\\cv", ".dir\\cv"},
        {"name", "name", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each path is checked three ways: the file name, the extension without its dot, and the
        // extension with it.
        EXPECT_EQ(GetFileNameFromPath(c.path), c.fileName);
        EXPECT_EQ(GetExtension(c.path, false), c.extension);
        EXPECT_EQ(GetExtension(c.path, true), c.extensionWithDot);
    }
}

// Surrounding spaces are trimmed first. A backslash is then added unless the text already ends in
// a backslash or a slash, so "/tmp/x" becomes "/tmp/x\". Blank or empty text gives an empty result
// rather than a lone backslash.
TEST(AddBackslash, Cases) {
    EXPECT_EQ(AddBackslash(" C:\\Data "), "C:\\Data\\");
    EXPECT_EQ(AddBackslash("C:/Data/"), "C:/Data/");
    EXPECT_EQ(AddBackslash("/tmp/x"), "/tmp/x\\");
    EXPECT_EQ(AddBackslash("   "), "");
    EXPECT_EQ(AddBackslash(""), "");
}

// The text must be at least twice a mark's length before that mark is tried, so a lone quote is
// left as it is. Once the length check passes, a leading mark is removed even when no closing mark
// follows, as in "\"C:\P\".
TEST(StripEnclosing, Cases) {
    EXPECT_EQ(StripEnclosing("\"", "\""), "\"");
    EXPECT_EQ(StripEnclosing("\"\"", "\""), "");
    EXPECT_EQ(StripEnclosing("\"C:\\P F\\\"", "\""), "C:\\P F\\");
    EXPECT_EQ(StripEnclosing("\"C:\\P\\", "\""), "C:\\P\\");
    // Each mark is removed from the start, and from the end only where the end matches. Trace: "["
    // takes "[(x)]" to "(x)]" (the trailing "]" stays). Then "(" takes it to "x)]".
    EXPECT_EQ(StripEnclosing("[(x)]", "[", "("), "x)]");  // "]" is not "[": only the start goes
    // Trace: "'" removes both quotes to give "(x)". Then "(" removes only the leading bracket,
    // giving "x)".
    EXPECT_EQ(StripEnclosing("'(x)'", "'", "("), "x)");
    EXPECT_EQ(StripEnclosing("ab", "A"), "ab");  // case matters
    // Too short for the first part: unchanged, the second part untried.
    EXPECT_EQ(StripEnclosing("'ab'", "xxx", "'"), "'ab'");
    // The text has six characters, which meets twice the length of "xxx", so the first mark is
    // tried and does not match. Then "'" strips one quote from each end of "'abc''", leaving
    // "abc'".
    EXPECT_EQ(StripEnclosing("'abc''", "xxx", "'"), "abc'");
    // "x" strips the leading x, leaving "'". That single character is shorter than twice "'", so
    // the quote stays.
    EXPECT_EQ(StripEnclosing("x'", "x", "'"), "'");  // the second part needs twice its length
}

// Only an exact, case-sensitive match at the end is removed. A mark of two backslashes does not
// match the single backslash at the end. An empty mark leaves the text unchanged, and so does text
// made only of the mark, as "   " with " " shows.
TEST(StripTrailing, Cases) {
    EXPECT_EQ(StripTrailing("C:\\Data\\", "\\"), "C:\\Data");
    EXPECT_EQ(StripTrailing("C:\\Data\\", "\\\\"), "C:\\Data\\");
    EXPECT_EQ(StripTrailing("   ", " "), "   ");
    EXPECT_EQ(StripTrailing("abc", ""), "abc");
    EXPECT_EQ(StripTrailing("abC", "c"), "abC");
}

// Matches may overlap: "aa" is found at positions 0, 1 and 2 of "aaaa", giving 3. An empty pattern
// counts as zero.
TEST(CountOccurrences, CountsOverlaps) {
    EXPECT_EQ(CountOccurrences("aaaa", "aa"), 3);
    EXPECT_EQ(CountOccurrences("a,b,c", ","), 2);
    EXPECT_EQ(CountOccurrences("abc", "x"), 0);
    EXPECT_EQ(CountOccurrences("abc", ""), 0);
}

// The return value is the token count. A single trailing separator adds no empty token ("a,b,"
// gives two), but a leading or doubled separator does, and a lone "," gives one empty token.
// Separators inside a pair of quote characters do not split, and the quotes stay in the token.
TEST(GetTokens, Splits) {
    struct Case {
        const char* text;
        const char* quote;
        QStringList tokens;
    };
    const Case cases[] = {
        {"a,b", "", {"a", "b"}},
        {"a,b,", "", {"a", "b"}},
        {",a", "", {"", "a"}},
        {"a,,b", "", {"a", "", "b"}},
        {"", "", {}},
        {",", "", {""}},
        {"x,'a,b',y", "'", {"x", "'a,b'", "y"}},
        {"x,'a,b',y", " ", {"x", "'a", "b'", "y"}},  // a blank quote character is no quote
        {"ResumeText,Blinded", "", {"ResumeText", "Blinded"}},
    };
    ScriptedPrompts prompts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with a stale entry, which proves GetTokens replaces the caller's list
        // rather than appending to it.
        QStringList tokens{"stale"};
        EXPECT_EQ(GetTokens(c.text, ",", tokens, c.quote, true, prompts), c.tokens.size());
        EXPECT_EQ(tokens, c.tokens);
    }
    // Successful splits never show a message.
    EXPECT_TRUE(prompts.History().empty());
}

// With raise set, an unpaired quote throws Error number 5 with a description and shows nothing.
// With raise cleared, one Exclamation message titled "Gleanwell" is shown instead.
TEST(GetTokens, UnpairedQuoteRaisesOrShowsAMessage) {
    ScriptedPrompts prompts;
    QStringList tokens;
    try {
        GetTokens("x,'a,b", ",", tokens, "'", true, prompts);
        FAIL() << "expected an error";
    } catch (const Error& error) {
        EXPECT_EQ(error.Number(), 5);
        EXPECT_FALSE(error.Description().isEmpty());
    }
    EXPECT_TRUE(prompts.History().empty());

    // The count returned is 0, yet the list keeps the "x" read before the open quote.
    EXPECT_EQ(GetTokens("x,'a,b", ",", tokens, "'", false, prompts), 0);
    EXPECT_EQ(tokens, QStringList{"x"});
    ASSERT_EQ(prompts.History().size(), 1u);
    const auto& shown = prompts.History().front();
    EXPECT_EQ(shown.icon, MessageIcon::Exclamation);
    EXPECT_EQ(shown.title, "Gleanwell");
    EXPECT_TRUE(shown.text.startsWith("(GetTokens) Error: "));
    // The message ends with CRLF, then "Line: " and the text wrapped in a separator on each side.
    EXPECT_TRUE(shown.text.endsWith("\r\nLine: ,x,'a,b,"));
}

}  // namespace
}  // namespace gleanwell
