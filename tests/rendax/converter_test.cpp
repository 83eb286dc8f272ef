/*
 * Tests the rendax converters from the outside: whole documents go in through ConvertDocument,
 * ConvertFile or ReadDocumentFile, and only the text or the ConversionError that comes back is
 * checked. Most cases are tables of rows run through the shared checks in a loop. ExpectConversion
 * demands the exact text, and ExpectShape demands valid UTF-8, CR LF line ends, no control
 * characters but tab, no double blank lines and no blank line at either end. Fixture files come
 * from the documents folder, and their expected strings are read from its expected.tsv.
 * TextBuilder is tested directly for its byte limit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document_checks.h"
#include "rendax/formats/converter.h"
#include "rendax/formats/encoding.h"
#include "rendax/formats/text_builder.h"

namespace gleanwell::rendax {
namespace {

using checks::ExpectConversion;
using checks::ExpectShape;
using checks::Normalise;
using checks::ReadBytes;
using checks::ReadExpectedStrings;

// RENDAX_FIXTURES must be defined when this file is compiled; the folder holds the sample files
// and the expected.tsv that lists them.
const std::filesystem::path kDocuments = std::filesystem::path(RENDAX_FIXTURES) / "documents";

// A file with several rows in expected.tsv is converted only once, because ReadExpectedStrings
// groups the rows by file. Both sides go through Normalise, so line wrapping, spacing and soft
// hyphens in the converted text cannot make a wanted string go missing.
TEST(Converters, SampleDocumentsHoldTheirExpectedStrings) {
    const auto expected = ReadExpectedStrings(kDocuments);
    // Guards against an empty or misplaced expected.tsv, which would otherwise make the loop below
    // pass without checking anything.
    ASSERT_GE(expected.size(), 10u);
    for (const auto& [file, strings] : expected) {
        SCOPED_TRACE(file);
        // Converts by path, so file reading is covered as well as conversion. Any exception here
        // fails the test, since a sample is expected to convert.
        const std::string text = ConvertFile((kDocuments / file).string());
        ExpectShape(text);
        const std::string normalised = Normalise(text);
        for (const std::string& wanted : strings) {
            EXPECT_NE(normalised.find(Normalise(wanted)), std::string::npos) << wanted;
        }
    }
}

// Each row is a whole document and the exact text it must become. The rows show the common output
// rules: any line end becomes CR LF, runs of blank lines become one, and bytes in legacy encodings
// come out as UTF-8.
TEST(Converters, LayoutOfEachFormat) {
    const struct {
        const char* name;
        std::string document;
        std::string text;
    } cases[] = {
        // plain text
        {"text: line ends of every kind", "one\r\ntwo\rthree\nfour", "one\r\ntwo\r\nthree\r\nfour"},
        {"text: blank runs collapse, ends trimmed", "\n\n  \na\n\n\n\nb  \n\n", "a\r\n\r\nb"},
        {"text: control characters dropped, tab kept",
         "control\x01 characters\tdropped\x7F, tab kept", "control characters\tdropped, tab kept"},
        {"text: UTF-8 with BOM", "\xEF\xBB\xBFza\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "zażółć"},
        {"text: UTF-16LE with BOM", std::string("\xFF\xFEh\0i\0\x3D\xD8\x00\xDE", 10), "hi😀"},
        {"text: Windows-1252 and its unassigned bytes", "\x93q\x94 \x80 \x81\x8D", "“q” €"},
        // RTF
        {"rtf: paragraphs, tabs, special characters",
         R"({\rtf1\ansi a\tab b\par c\line d\emdash e\~f\-g\_h})", "a\tb\r\nc\r\nd—e fg-h"},
        {"rtf: skipped destinations, field result kept",
         R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1;}{\*\generator W;}{\info{\title T}})"
         R"({\field{\*\fldinst HYPERLINK "x"}{\fldrslt shown}}{\pict 0a0b}{\*\unknown u}z})",
         "shownz"},
        {"rtf: \\uN with \\ucN fallbacks and surrogates",
         R"({\rtf1\uc2 \u268\'c8\'c8 x\uc1\u-10240?\u-8398?})", "Č x𐌲"},
        {"rtf: code page of the font",
         R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f1\fcharset204 X;}})"
         R"(\'e9{\f1\'e9}})",
         "éй"},
        {"rtf: table cells and rows", R"({\rtf1 a\cell b\cell\row c\cell d\cell\row})",
         "a\tb\r\nc\td"},
        {"rtf: list numbering becomes bullet or number",
         R"({\rtf1{\listtext\f1\'b7\tab}x\par{\listtext 2.\tab}y\par})", "• x\r\n2. y"},
        {"rtf: hidden text and \\bin data skipped", R"({\rtf1 a{\v hid}\bin2 {}b})", "ab"},
        {"rtf: text boxes of shapes and drawing objects, not their properties",
         R"({\rtf1 a{\shp{\*\shpinst{\sp{\sn t}{\sv 1}}{\shptxt box}}}{\shprslt box}\par)"
         R"({\*\do\dobxpage{\dptxbxtext old}}})",
         "abox\r\nold"},
        {"rtf: escaped braces and backslash", R"({\rtf1 \{x\}\\})", "{x}\\"},
        // HTML
        {"html: blocks, breaks, collapsed blanks",
         "<html><head><title>t</title><style>p{}</style></head><body><h1>Title</h1>"
         "<p>one   two\n three</p><div>a<br>b</div><script>x()</script><!-- c --></body></html>",
         "Title\r\none two three\r\na\r\nb"},
        {"html: lists",
         "<html><body><ul><li>x</li><li><p>y</p></li></ul><ol><li>p</li><li>q</li>"
         "</ol></body></html>",
         "• x\r\n• y\r\n1. p\r\n2. q"},
        {"html: table cells with paragraphs inside",
         "<html><body><table><tr><td><p>a</p></td><td><p>b</p></td></tr><tr><td>c</td>"
         "<td></td></tr></table></body></html>",
         "a\tb\r\nc"},
        {"html: entities and Windows-1252 references",
         "<html><body>&amp;&lt;&eacute;&#150;&nbsp;x"
         "</body></html>",
         "&<é– x"},
        {"html: conditional comments dropped",
         "<html><body><!--[if gte mso 9]><xml>junk</xml><![endif]-->kept</body></html>", "kept"},
        {"html: declared charset that fits",
         "<html><head><meta charset=\"windows-1251\"></head><body>\xcf\xf0\xe8</body></html>",
         "При"},
        {"html: declared charset that does not fit the UTF-8 bytes",
         "<html><head><meta charset=\"iso-8859-1\"></head><body>\xc3\xa9t\xc3\xa9</body></html>",
         "été"},
        {"html: Word's list markers",
         "<html><body><p class=MsoListParagraph><![if !supportLists]><span>\xc2\xb7<span>&nbsp;"
         "&nbsp; </span></span><![endif]>Item</p><p><![if !supportLists]>2.&nbsp;<![endif]>Next"
         "</p></body></html>",
         "• Item\r\n2. Next"},
        {"html: UTF-16 declared, single bytes saved",
         "<html><head><meta charset=\"utf-16\"></head><body>caf\xc3\xa9</body></html>", "café"},
        {"html: a .doc that is HTML (sniffed by content)", "<!DOCTYPE html><p>resume</p>",
         "resume"},
    };
    // SCOPED_TRACE adds the row's name to any failure, so one failing case is identified without
    // stopping the others.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectConversion(row.document, row.text);
    }
}

// Every converter keeps the same contract, whatever bytes it is handed: a shaped text or a
// ConversionError, and a sniff that never claims an empty document.
TEST(Converters, EveryConverterKeepsTheContract) {
    // The inputs are empty, truncated, unbalanced or mislabelled by a lone byte order mark. The
    // loop feeds each of them to every converter, not just the one a sniff would pick.
    const std::string inputs[] = {"",
                                  "plain words",
                                  std::string("\0\xFF\xFE\x01", 4),
                                  "{\\rtf1 x",
                                  "<html><p>x",
                                  std::string(1000, '{'),
                                  std::string(1000, '<'),
                                  "\xEF\xBB\xBF",
                                  "\xFF\xFE<\0h\0"};
    // Converters() is walked in full, so a converter added to it comes under this contract with no
    // change here.
    for (const auto& converter : Converters()) {
        SCOPED_TRACE(std::string(converter->Name()));
        EXPECT_FALSE(converter->Name().empty());
        // A sniff must score the empty input as 0, so an empty document is never claimed by any
        // converter.
        EXPECT_EQ(converter->Sniff(""), 0);
        for (const std::string& input : inputs) {
            try {
                // A ConversionError is an allowed outcome and is swallowed. Any other exception
                // escapes the try and fails the test, and any returned text must pass ExpectShape.
                ExpectShape(converter->Convert(input));
            } catch (const ConversionError&) {
            }
        }
    }
    // Each sample document is claimed by the converter of its format, whatever its name.
    EXPECT_EQ(FindConverter(ReadBytes(kDocuments / "tika_testRTFUnicodeGothic.rtf"))->Name(),
              "RTF");
    // This sample is picked by its content, not its name; the line above and the one below pick
    // theirs the same way.
    EXPECT_EQ(FindConverter(ReadBytes(kDocuments / "tika_testHTML_utf8.html"))->Name(), "HTML");
    // This fixture is named as an .odt, but it must fall through to the plain-text converter.
    EXPECT_EQ(FindConverter(ReadBytes(kDocuments / "tika_testODTnotaZipFile.odt"))->Name(),
              "plain text");
}

// The last row checks the other side: under a single-byte code page, a byte that would be a lead
// byte elsewhere is a character of its own.
TEST(RtfConverter, DoubleByteCodePages) {
    // The byte after a lead byte is the character's second half, whatever it is: given as
    // "\'hh", escaped, or as it stands, even a backslash or a brace.
    const struct {
        const char* name;
        std::string document;
        std::string text;
    } cases[] = {
        {"Shift-JIS document, trail bytes given as \\'hh",
         R"({\rtf1\ansi\ansicpg932 \'8e\'52\'93\'63\'83\'5c})", "山田ソ"},
        {"Shift-JIS, escaped backslash trail", R"({\rtf1\ansi\ansicpg932 \'83\\\'95\\ x})",
         "ソ表 x"},
        {"Shift-JIS, raw braces as trail bytes", R"({\rtf1\ansi\ansicpg932 \'83{\'83}\'83t})",
         "ボマフ"},
        {"Shift-JIS, raw backslash trail before a space and before \\'hh",
         R"({\rtf1\ansi\ansicpg932 \'94\\'97\'cd\'95\ x})", "能力表 x"},
        {"trail byte on the next line of the file", "{\\rtf1\\ansi\\ansicpg932 \\'8e\r\n\\'52}",
         "山"},
        {"font charset 128 in a Windows-1252 document",
         R"({\rtf1\ansi{\fonttbl{\f1\fcharset128 \'82l\'82r;}}\f1 \'83{ \f0 caf\'e9})", "ボ café"},
        {"charset 134 (GBK), 136 (Big5), 129 (Korean)",
         R"({\rtf1\ansi{\fonttbl{\f1\fcharset134 A;}{\f2\fcharset136 B;}{\f3\fcharset129 C;}})"
         R"(\f1\'cb\'df \f2\'b3\\\'a5\\ \f3\'b0\'a1})",
         "诉 許功 가"},
        {"\\uN with a double-byte fallback of two bytes (\\uc2)",
         R"({\rtf1\ansi\ansicpg932\uc2 \u12477\'83\\\u34920\'95{x})", "ソ表x"},
        {"\\uN with a double-byte fallback counted as one (\\uc1)",
         R"({\rtf1\ansi\ansicpg932\uc1 \u33021\'94\\\u21313\'8f} end})", "能十 end"},
        {"a single-byte code page has no lead bytes", R"({\rtf1\ansi\ansicpg1251 \'cf{\'f0}})",
         "Пр"},
    };
    // Each row goes through the whole ConvertDocument path, so RTF sniffing and code-page handling
    // are tested together.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectConversion(row.document, row.text);
    }
}

// Each row gives legacy single-byte text with no byte order mark and no declared charset. The
// expected UTF-8 shows which code page the plain-text converter must settle on.
TEST(PlainTextConverter, Windows1252WinsOverWeakGuessesOfOtherCodePages) {
    const struct {
        const char* name;
        std::string document;
        std::string text;
    } cases[] = {
        {"one accented capital", "CHLO\xC9 B. MITCHELL\r\n", "CHLO\xC3\x89 B. MITCHELL"},
        {"a few accented capitals", "BJ\xD6RN N\xDA\xD1\x45Z\r\n",
         "BJ\xC3\x96RN N\xC3\x9A\xC3\x91\x45Z"},
        {"accents and smart quotes",
         "Jos\xE9 Mar\xED"
         "a, \x93S\xE3o Paulo\x94 \x96 caf\xE9",
         "José María, “São Paulo” – café"},
        // Strong guesses of other scripts hold, however short the text.
        {"Cyrillic, Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0", "Привет мир"},
        {"Cyrillic, KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4 \xCD\xC9\xD2", "Привет мир"},
        {"Greek, Windows-1253", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xEA\xFC\xF3\xEC\xE5",
         "Καλημέρα κόσμε"},
        {"UTF-8 stays UTF-8", "BJ\xC3\x96RN", "BJ\xC3\x96RN"},
        // As do guesses of other Windows and ISO code pages for Latin text that reads as well.
        {"Czech, Windows-1250", "Ji\xF8\xED Nov\xE1k, Praha", "Jiří Novák, Praha"},
        {"Polish, Windows-1250", "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1",
         "Zażółć gęślą jaźń"},
        {"Turkish, ISO-8859-9", "\xDDstanbul \xDCniversitesi, \xDE\x69\xFEli",
         "İstanbul Üniversitesi, Şişli"},
        // Short Polish lines in Windows-1250 that uchardet takes for ISO-8859-2, Baltic
        // ISO-8859-13, Maltese ISO-8859-3 or DOS Latin 2: the reading that is plainly right
        // wins ("£ódŸ", "Wroc³aw", "Micha³ WoŸniak" in Windows-1252, "Łód" and a control code
        // in ISO-8859-2).
        {"Polish, Windows-1250 taken for ISO-8859-2", "\xA3\xF3\x64\x9F", "Łódź"},
        {"Polish, Windows-1250, a street", "Krak\xF3w, ul. \xAF\xF3\xB3kiewskiego",
         "Kraków, ul. Żółkiewskiego"},
        {"Polish, Windows-1250, city and street", "\xA3\xF3\x64\x9F, ul. Piotrkowska 104",
         "Łódź, ul. Piotrkowska 104"},
        {"Polish, Windows-1250, a capital only in 0x80-0x9F", "\x8Fr\xF3\x64\xB3o", "Źródło"},
        {"Polish, Windows-1250 taken for ISO-8859-13", "Wroc\xB3\x61w, Pozna\xF1",
         "Wrocław, Poznań"},
        {"Polish, Windows-1250 taken for DOS Latin 2", "Micha\xB3 Wo\x9Fniak", "Michał Woźniak"},
        {"Polish, Windows-1250, ą read as ı in ISO-8859-3", "Tomasz D\xB9\x62rowski",
         "Tomasz Dąbrowski"},
        // ISO-8859-2 stays itself where it differs from Windows-1250, even when uchardet takes
        // it for Windows-1252.
        {"Polish, ISO-8859-2", "\xA6wi\xEAtokrzyska 12, Gda\xF1sk", "Świętokrzyska 12, Gdańsk"},
        {"Polish, ISO-8859-2 taken for Windows-1252",
         "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1", "Zażółć gęślą jaźń"},
        {"Slovak, ISO-8859-2 taken for ISO-8859-4", "Bratislava, Ko\xB9ice", "Bratislava, Košice"},
        {"Slovak, ISO-8859-2", "\xA5ubom\xEDr \xA9\xBB\x61stn\xFD", "Ľubomír Šťastný"},
        // Western text stays Windows-1252, also where uchardet takes it for a Nordic or Baltic
        // page.
        {"German", "M\xFCller, Stra\xDF\x65 5, M\xFCnchen", "Müller, Straße 5, München"},
        {"French", "Fran\xE7oise Lef\xE8vre, Gen\xE8ve", "Françoise Lefèvre, Genève"},
        {"Spanish, Latin-1 taken for ISO-8859-13",
         "Ingenier\xED"
         "a de Software",
         "Ingeniería de Software"},
        {"Spanish, Latin-1 taken for ISO-8859-10", "Pi\xF1\x61 colada", "Piña colada"},
    };
    // Rows are converted as documents, not files, so only the bytes decide the encoding.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectConversion(row.document, row.text);
    }
    // This fixture is checked only for one word, which is enough to show that a DOS code page was
    // read as such and not as a Windows one.
    const std::string russian = ConvertFile((kDocuments / "tika_russian.cp866.txt").string());
    EXPECT_NE(russian.find("Однажды"), std::string::npos);
}

// Each "a\n" costs 3 bytes once written as "a\r\n". The two checks keep the output at most the
// limit and at most 3 bytes short of it. With a limit of 10, an output of 7 bytes ("a\r\na\r\na")
// passes, but 6 would not.
TEST(TextBuilder, TheLimitCountsTheBytesWritten) {
    // Short lines: every line break is two bytes once written.
    for (const std::size_t limit :
         {std::size_t{1}, std::size_t{2}, std::size_t{10}, std::size_t{101}}) {
        SCOPED_TRACE(limit);
        TextBuilder lines(limit);
        // Full() ends the loop once the builder takes no more. The cap of 1000 appends only bounds
        // the loop if Full() never turns true.
        for (int i = 0; i < 1000 && !lines.Full(); ++i) {
            lines.Append("a\n");
        }
        // Finish is where the trailing line break is dropped; ExpectShape below would fail if it
        // were kept.
        const std::string text = lines.Finish();
        EXPECT_LE(text.size(), limit);
        EXPECT_GE(text.size() + 3, limit);
        ExpectShape(text);
    }
    // "ab" is 2 bytes and each euro sign is 3. Two euro signs reach 8 bytes, and a third would
    // reach 11, which is past the limit of 10. So that sign is left out whole rather than cut into
    // invalid UTF-8.
    TextBuilder wide(10);
    wide.Append("ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");  // the last euro sign overruns
    EXPECT_EQ(wide.Finish(), "ab\xE2\x82\xAC\xE2\x82\xAC");
}

// 48 << 20 bytes is 50,331,648 bytes, or 25,165,824 lines of "a\n". Written with CR LF, they would
// take 75,497,472 bytes, so the limit must cut the text.
TEST(Converters, AFileOfShortLinesStaysWithinTheOutputLimit) {
    // 48 MB of one-letter lines would be 72 MB written with CR LF, beyond what can be read back.
    std::string lines;
    lines.reserve(48u << 20);
    while (lines.size() < (48u << 20)) {
        lines += "a\n";
    }
    const std::string text = ConvertDocument(lines);
    EXPECT_LE(text.size(), kMaxOutputBytes);
    // The output must stop within 16 bytes of kMaxOutputBytes and end on a whole line, "\r\na". So
    // the cut neither wastes much room nor leaves a trailing line break or half a line.
    EXPECT_GT(text.size(), kMaxOutputBytes - 16);
    EXPECT_EQ(text.substr(text.size() - 3), "\r\na");
}

// These paths must be refused by their file type alone: reading a FIFO with no writer blocks, and
// /dev/zero never ends.
TEST(Converters, PipesDevicesAndFoldersAreRefusedUnopened) {
    // The process id keeps the folder apart from other runs of this test at the same time.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("rendax-special-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // ASSERT stops the test if the FIFO cannot be made, since the checks below would then test a
    // missing file instead.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    for (const std::filesystem::path& path :
         {folder / "pipe", std::filesystem::path("/dev/zero"), folder}) {
        SCOPED_TRACE(path.string());
        try {
            ReadDocumentFile(path.string());
            // Reached only if no exception was thrown; a different exception type is not caught
            // here and fails the test.
            ADD_FAILURE() << "read";
        } catch (const ConversionError& error) {
            EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
                << error.what();
        }
    }
    // Removes the FIFO and its folder once every path has been tried.
    std::filesystem::remove_all(folder);
}

// Each reason only has to appear in the error text, so a message can carry more detail without
// breaking these rows.
TEST(Converters, DocumentsThatCannotBeConvertedSayWhy) {
    const struct {
        const char* name;
        std::string document;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty"},
        {"binary of no known kind", std::string("\x00\x01\x02\x03garbage", 11), "not recognised"},
        {"compound file", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", "damaged"},
        {"PDF", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "PDF"},
        // A document that gives no text fails: success would blank the candidate's record.
        {"RTF header only", "{\\rtf1", "RTF document holds no readable text"},
        {"RTF closed at once", "{\\rtf1}", "RTF document holds no readable text"},
        {"RTF of tables, properties and a picture only",
         R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\colortbl;\red0\green0\blue0;}{\info{\title CV}})"
         R"({\*\generator W;}{\pict\wmetafile8 0a0b0c}\pard\plain\par\par})",
         "RTF document holds no readable text"},
        {"RTF whose only text is hidden", R"({\rtf1 {\v hidden}\par})",
         "RTF document holds no readable text"},
        {"RTF whose text lies 300,000 groups deep",
         "{\\rtf1" + std::string(300000, '{') + "deep" + std::string(300000, '}') + "}",
         "nested too deeply"},
        {"HTML without text",
         "<html><head><title>CV</title><style>p{}</style></head><body><p> </p>"
         "<script>x()</script></body></html>",
         "HTML document holds no readable text"},
        {"text of blank space only", "  \r\n\t\r\n \r\n", "text document holds no readable text"},
    };
    // Each row must throw a ConversionError; reaching ADD_FAILURE means the document was wrongly
    // converted.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            ConvertDocument(row.document);
            ADD_FAILURE() << "converted";
        } catch (const ConversionError& error) {
            EXPECT_NE(std::string(error.what()).find(row.reason), std::string::npos)
                << error.what();
        }
    }
    // A missing path and a directory both fail as conversion errors, not as other exceptions.
    EXPECT_THROW(ConvertFile("/nonexistent/resume.doc"), ConversionError);
    EXPECT_THROW(ConvertFile(std::filesystem::temp_directory_path().string()), ConversionError);
}

// Each row must convert without throwing, keep the marker text and pass ExpectShape. The inputs
// include unbalanced braces, a \bin longer than the file, very large numeric parameters and deep
// nesting.
TEST(Converters, HostileNestingAndLengthsStayBounded) {
    const struct {
        const char* name;
        std::string document;
        const char* contains;
    } cases[] = {
        {"rtf: 200,000 open groups", "{\\rtf1 a" + std::string(200000, '{') + "deep", "a"},
        {"rtf: closing braces without opening", "{\\rtf1 a}}}}}}b", "ab"},
        {"rtf: \\bin longer than the file", "{\\rtf1 a\\bin999999999 xyz", "a"},
        {"rtf: huge parameters and long words",
         "{\\rtf1 \\uc99999999999999999\\u99999999999 " + std::string(1000, 'z') + " ok}", "ok"},
        {"rtf: \\' at the very end", "{\\rtf1 x\\'", "x"},
        {"rtf: 300,000 groups closed again",
         "{\\rtf1 a" + std::string(300000, '{') + "deep" + std::string(300000, '}') + "b}", "ab"},
        {"html: comment never closed", "<html><body>a<!-- never closed", "a"},
        {"html: 300,000 list markers never closed",
         [] {
             // The page holds 300,000 opening Word list markers that are never closed, about 6.3
             // MB of markup after the text "a".
             std::string page = "<html><body>a";
             for (int i = 0; i < 300000; ++i)
                 page += "<![if !supportLists]>";
             return page;
         }(),
         "a"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::string text;
        // ASSERT, not EXPECT: if conversion throws, text is empty, and the checks after it would
        // report misleading failures.
        ASSERT_NO_THROW(text = ConvertDocument(row.document));
        EXPECT_NE(text.find(row.contains), std::string::npos);
        ExpectShape(text);
    }
    // Text within the nesting bound is read, text beyond it is not.
    const std::string deep = "{\\rtf1 " + std::string(500, '{') + "within" +
                             std::string(300000, '{') + "beyond" + std::string(300500, '}') + "}";
    // In this document, "within" sits 501 groups deep and "beyond" sits 300,501 deep. The exact
    // result "within" puts the nesting bound between those two depths. Unlike the "nested too
    // deeply" row of the test above, some text lies within the bound, so conversion succeeds
    // instead of failing.
    std::string withinBound;
    ASSERT_NO_THROW(withinBound = ConvertDocument(deep));
    EXPECT_EQ(withinBound, "within");
    // The 100,000 divs are never closed. Only a clean result is required here, not that "deep"
    // survives.
    std::string nested = "<html><body>";
    for (int i = 0; i < 100000; ++i)
        nested += "<div>";
    nested += "deep";
    // libxml2 stops reading beyond its depth limit; what matters is a clean end.
    std::string text;
    ASSERT_NO_THROW(text = ConvertDocument(nested));
    ExpectShape(text);
}

}  // namespace
}  // namespace gleanwell::rendax
