// The Word 97-2003, PDF, DOCX and ODT converters: the sample documents, then documents built
// here (compound files through libgsf, ZIP containers through libzip) that show one behaviour
// each, then damaged and hostile input.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "document_checks.h"
#include "rendax/component/resume_processor.h"
#include "rendax/formats/converter.h"
#include "rendax/formats/encoding.h"

namespace gleanwell::rendax {
namespace {

using checks::ExpectConversion;
using checks::ExpectShape;
using checks::Normalise;
using checks::ReadBytes;
using checks::ReadExpectedStrings;

// Root of the sample documents; RENDAX_FIXTURES must be defined at build time, and the converters
// are expected to read every file that this folder's expected.tsv lists.
const std::filesystem::path kOffice = std::filesystem::path(RENDAX_FIXTURES) / "office";
// Documents made for these tests, each holding text that an earlier version lost.
const std::filesystem::path kMade = std::filesystem::path(RENDAX_FIXTURES) / "made";

// Runs a conversion on in-memory bytes and returns the ConversionError message; any other
// exception type is not caught here and reaches the test itself.
std::string ErrorOf(const std::string& document) {
    try {
        ConvertDocument(document);
    } catch (const ConversionError& error) {
        return error.what();
    }
    // This sentinel holds none of the reasons the tests search for, so a document that converts
    // when it should fail makes each find() miss and the expectation fail.
    return "(converted)";
}

// ---- sample documents --------------------------------------------------------------------

// Converts every document of a folder's expected.tsv and looks for its expected strings;
// `noReplacement` also holds the text free of U+FFFD.
void ExpectDocumentsHoldTheirStrings(const std::filesystem::path& folder, std::size_t minimum,
                                     bool noReplacement) {
    // Maps each file named in the folder's expected.tsv to the strings its text must contain.
    const auto expected = ReadExpectedStrings(folder);
    // Stops the test when the table has fewer rows than `minimum`, so a missing or empty
    // expected.tsv cannot pass by checking nothing.
    ASSERT_GE(expected.size(), minimum);
    for (const auto& [file, strings] : expected) {
        SCOPED_TRACE(file);
        std::string text;
        // A throw here ends the whole function through ASSERT, so the files after a failing one
        // are not checked.
        ASSERT_NO_THROW(text = ConvertFile((folder / file).string()));
        ExpectShape(text);
        // Both the converted text and each wanted string go through Normalise, so the comparison
        // ignores whatever differences Normalise folds away.
        const std::string normalised = Normalise(text);
        for (const std::string& wanted : strings) {
            EXPECT_NE(normalised.find(Normalise(wanted)), std::string::npos) << wanted;
        }
        if (noReplacement) {
            // These three bytes are U+FFFD in UTF-8; they appear when a converter meets a
            // character it could not map.
            EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << "a replacement character";
        }
    }
}

TEST(OfficeConverters, SampleDocumentsHoldTheirExpectedStrings) {
    // The sample folder must list at least nine documents, and replacement characters are
    // tolerated there.
    ExpectDocumentsHoldTheirStrings(kOffice, 9, false);
}

TEST(OfficeConverters, MadeDocumentsHoldTheirExpectedStrings) {
    // The made documents are held to the stricter rule: not a single U+FFFD may appear in their
    // text.
    ExpectDocumentsHoldTheirStrings(kMade, 1, true);
}

TEST(OfficeConverters, SampleDocumentsDetails) {
    // Each text box once, though the file holds each twice (DrawingML and its VML fallback).
    const std::string boxes = ConvertFile((kOffice / "tika_testWORD_text_box.docx").string());
    // The first and last occurrence coincide only when the phrase appears no more than once, which
    // is what rules out the VML copy.
    EXPECT_EQ(boxes.find("text box in the body"), boxes.rfind("text box in the body"));
    // Columns read one after the other, not line by line across.
    const std::string columns = ConvertFile((kOffice / "tika_testPDFTwoTextBoxes.pdf").string());
    EXPECT_LT(columns.find("Left column line 2"), columns.find("Right column line 1"));
    // Ligatures spelled out.
    const std::string resume = ConvertFile((kOffice / "openresume_openresume-resume.pdf").string());
    EXPECT_EQ(resume.find("\xEF\xAC\x81"), std::string::npos);  // U+FB01
    EXPECT_NE(resume.find("fixed 5 bugs"), std::string::npos);
    // Header before the body, footer after it, in a .doc.
    const std::string various = ConvertFile((kOffice / "tika_testWORD_various.doc").string());
    // Paragraphs are joined with "\r\n", so these offsets also compare line order within the one
    // converted string.
    EXPECT_LT(various.find("This is the header text."), various.find("Here is a list:"));
    EXPECT_GT(various.find("This is the footer text."), various.find("Here is a list:"));
    // List items with their markers, numbered as Word numbers them.
    EXPECT_NE(various.find("Here is a list:\r\n• Bullet 1\r\n• Bullet 2"), std::string::npos);
    // The numbers come from the document's own list format, "1)" and so on, not from a fixed style
    // chosen by the converter.
    EXPECT_NE(various.find("1) Number bullet 1\r\n2) Number bullet 2\r\n3) Number bullet 3"),
              std::string::npos);
    // Table cells separated by tabs.
    EXPECT_NE(various.find("Row 1 Col 1\tRow 1 Col 2\tRow 1 Col 3\r\nRow 2 Col 1"),
              std::string::npos);
}

TEST(OfficeConverters, SampleDocumentsThatFailSayWhy) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"tika_testWORD_protected_passtika.doc", "password-protected"},
        // A scan, with reading scans switched off (ocr_test.cpp has scans read).
        {"tika_testOCR.pdf", "no text layer (scanned document)"},
    };
    ::setenv("RENDAX_OCR", "off", 1);
    // RENDAX_OCR is set to "off" just above and cleared after the loop; EXPECT failures do not
    // leave the loop early, so the unset runs after every row.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        // In gtest, the streamed message is evaluated only when the expectation fails, so the
        // document is converted a second time only to show the actual message.
        EXPECT_NE(ErrorOf(ReadBytes(kOffice / row.file)).find(row.reason), std::string::npos)
            << ErrorOf(ReadBytes(kOffice / row.file));
    }
    ::unsetenv("RENDAX_OCR");
}

// ---- Word 97-2003 built here -------------------------------------------------------------

struct WordSpec {
    // Stories in Word's characters; headers cut by `headerLimits` (six separators first).
    std::u16string main;
    // Each story is given without its own closing mark; WordStreams appends one final "\r" after
    // the last story.
    std::u16string footnotes;
    std::u16string headers;
    std::u16string comments;
    std::u16string endnotes;
    std::u16string textBoxes;
    // Character positions relative to the start of the header story: six separator limits first,
    // then six per section, then one final end; stays empty to write no header table.
    std::vector<std::uint32_t> headerLimits;
    std::uint16_t flags = 0x0200;  // table stream "1Table"
    // Written at FIB offset 2; a lower value makes the document count as older than the versions
    // the converter supports.
    std::uint16_t version = 0xC1;
    // When set, each character is written as its low byte only, so only characters up to 0xFF
    // survive, as in the Windows-1252 case.
    bool eightBit = false;  // store the text as a compressed (Windows-1252) piece
    // Every paragraph of this style (one formatting run over all the text), from `styleSheet`
    // (the STSH bytes); `bulletList` adds list format 1, a bulleted list.
    std::uint16_t paragraphStyle = 0;
    // Raw STSH bytes, usually built by StyleSheet(); when non-empty they are appended to the table
    // stream and located through fc/lcb pair 1.
    std::string styleSheet;
    // Adds one list and one list override, tied together by the same lsid, 77.
    bool bulletList = false;
};

// In WordSpec texts: a row end mark, written as 0x07 with paragraph properties saying so.
constexpr char16_t kRowEnd = u'\xE007';

// A spec with only body text; every other field keeps its default: 16-bit text, the "1Table"
// stream, and no styles or lists.
WordSpec Body(std::u16string main) {
    WordSpec spec;
    spec.main = std::move(main);
    return spec;
}

// Little-endian write that grows `bytes` with zeros when `at` lies past the end, so fields can be
// set at any offset without sizing the buffer first.
void Put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    if (bytes.size() < at + 2)
        bytes.resize(at + 2, '\0');
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Two little-endian 16-bit writes, low half first; growth follows Put16.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Builds an OLE2 compound file in memory holding one stream per (name, content) pair, in the given
// order.
std::string CompoundFile(const std::vector<std::pair<std::string, std::string>>& streams) {
    // gsf_init may be called again on each use; libgsf needs it before any of its objects are
    // created.
    gsf_init();
    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* container = gsf_outfile_msole_new(memory);
    for (const auto& [name, content] : streams) {
        // FALSE asks for a plain stream rather than a storage, so every entry lands directly under
        // the root.
        GsfOutput* child = gsf_outfile_new_child(container, name.c_str(), FALSE);
        gsf_output_write(child, content.size(), reinterpret_cast<const guint8*>(content.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    // Closing the container is what writes the compound file's directory and allocation tables
    // into the memory output, so the bytes are read only after this.
    gsf_output_close(GSF_OUTPUT(container));
    g_object_unref(container);
    // Copies the bytes into a std::string, because the memory output owns its buffer and is
    // released just below.
    const std::string bytes(
        reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory))),
        static_cast<std::size_t>(gsf_output_size(memory)));
    // The string already holds its own copy, so releasing the last reference here leaves the
    // returned value intact.
    g_object_unref(memory);
    return bytes;
}

// The "WordDocument" and "1Table" streams of the document `spec` describes.
std::pair<std::string, std::string> WordStreams(const WordSpec& spec) {
    // The text begins at byte 1024 of the WordDocument stream; the FIB fields written before it
    // all fit below that offset.
    constexpr std::size_t kText = 1024;
    std::string document(kText, '\0');
    Put16(document, 0, 0xA5EC);
    Put16(document, 2, spec.version);
    Put16(document, 0x0A, spec.flags);
    Put16(document, 32, 14);               // csw
    Put16(document, 62, 22);               // cslw
    constexpr std::size_t kRgLw = 64;      // fibRgLw
    Put16(document, 152, 93);              // cbRgFcLcb
    constexpr std::size_t kRgFcLcb = 154;  // fibRgFcLcb
    // The seven story lengths in the order the FIB stores them; the fourth is always written as
    // zero here.
    const std::u16string stories[] = {spec.main,     spec.footnotes, spec.headers,  u"",
                                      spec.comments, spec.endnotes,  spec.textBoxes};
    std::u16string all;
    for (std::size_t i = 0; i < 7; ++i) {
        // The counts start at index 3 of fibRgLw, 4 bytes each. For example, the main story lands
        // at 64 + 12 = 76 and the text boxes at 64 + 36 = 100.
        Put32(document, kRgLw + (3 + i) * 4, static_cast<std::uint32_t>(stories[i].size()));
        all += stories[i];
    }
    // This mark is counted in the piece's length but in no story's count.
    all += u"\r";                        // the final paragraph mark after the last story
    std::vector<std::uint32_t> rowEnds;  // byte offsets of the row end marks
    for (char16_t c : all) {
        if (c == kRowEnd) {
            // document.size() at this moment is the byte offset where this character is about to
            // be written, which is the offset the formatting runs need.
            rowEnds.push_back(static_cast<std::uint32_t>(document.size()));
            // Changing the copy `c` writes a plain 0x07 into the stream; `all` itself keeps
            // 0xE007, which matters only for its length.
            c = 0x07;
        }
        if (spec.eightBit) {
            document.push_back(static_cast<char>(c));
        } else {
            // UTF-16 code units, little-endian; surrogate pairs pass through as two units.
            document.push_back(static_cast<char>(c & 0xFF));
            document.push_back(static_cast<char>(c >> 8));
        }
    }
    std::string table;
    table += '\x01';  // a property run before the piece table, to be skipped
    // The skipped run's size field, 2, covers exactly the two bytes "ab" that follow it.
    Put16(table, 1, 2);
    table += "ab";
    // The piece table begins after the 4-byte run: a 0x02 byte, then its 32-bit length, then its
    // body.
    const std::size_t pcdt = table.size();
    table += '\x02';
    // 16 = two 4-byte character positions plus one 8-byte piece descriptor: a single piece that
    // covers all the text.
    Put32(table, pcdt + 1, 16);
    Put32(table, pcdt + 5, 0);
    // The piece ends at all.size(), the length of every story plus the final mark, so all the
    // stories share one piece.
    Put32(table, pcdt + 9, static_cast<std::uint32_t>(all.size()));
    Put16(table, pcdt + 13, 0);
    // For a compressed piece, the offset is doubled and bit 30 is set, because a reader halves it
    // again. For example, 1024 becomes 2048 | 0x40000000 = 0x40000800, which points back at byte
    // 1024.
    Put32(table, pcdt + 15, spec.eightBit ? (kText * 2) | 0x40000000u : kText);
    Put16(table, pcdt + 19, 0);
    // Pair 33 starts at table offset 0 and covers everything written so far, both the skipped run
    // and the piece table; it must be set before anything else is appended.
    Put32(document, kRgFcLcb + 33 * 8, 0);
    Put32(document, kRgFcLcb + 33 * 8 + 4, static_cast<std::uint32_t>(table.size()));
    // The header limits go right after the piece table, and pair 11 records where they start and
    // their size, 4 bytes per limit.
    if (!spec.headerLimits.empty()) {
        const std::size_t hdd = table.size();
        for (std::size_t i = 0; i < spec.headerLimits.size(); ++i)
            Put32(table, hdd + i * 4, spec.headerLimits[i]);
        Put32(document, kRgFcLcb + 11 * 8, static_cast<std::uint32_t>(hdd));
        Put32(document, kRgFcLcb + 11 * 8 + 4,
              static_cast<std::uint32_t>(spec.headerLimits.size() * 4));
    }
    if (!spec.styleSheet.empty()) {
        // The style sheet's offset is taken before it is appended, so pair 1 points at its first
        // byte.
        Put32(document, kRgFcLcb + 1 * 8, static_cast<std::uint32_t>(table.size()));
        Put32(document, kRgFcLcb + 1 * 8 + 4, static_cast<std::uint32_t>(spec.styleSheet.size()));
        table += spec.styleSheet;
    }
    if (spec.bulletList) {
        // PlfLst: one simple list (its LSTF, then its one level: LVLF with the bullet format,
        // then the level text), and PlfLfo: one override pointing at it.
        std::string lists;
        // One list is counted here; its 28-byte entry follows, with the lsid in its first four
        // bytes.
        Put16(lists, 0, 1);
        Put32(lists, 2, 77);  // lsid
        // Extends the list to the 2-byte count plus the 28-byte entry, so byte 28 of `lists` is
        // byte 26 of the entry.
        lists.resize(2 + 28, '\0');
        lists[2 + 26] = '\x01';  // fSimpleList
        std::string level(28, '\0');
        // The level starts counting at 1, and byte 4 picks the number format, given here as the
        // bullet.
        Put32(level, 0, 1);
        level[4] = '\x17';  // bullet
        // The level text is one character long, stored at offset 30.
        Put16(level, 28, 1);
        Put16(level, 30, 0xF0B7);
        lists += level;
        Put32(document, kRgFcLcb + 73 * 8, static_cast<std::uint32_t>(table.size()));
        // The recorded size, 30, covers only the count and the one 28-byte entry; the level's
        // bytes follow straight after within the same table.
        Put32(document, kRgFcLcb + 73 * 8 + 4, 30);
        table += lists;
        std::string formats;
        Put32(formats, 0, 1);
        // The override names lsid 77, the same value written into the list, which is what links
        // paragraphs using format 1 to that list.
        Put32(formats, 4, 77);
        formats.resize(4 + 16, '\0');
        Put32(document, kRgFcLcb + 74 * 8, static_cast<std::uint32_t>(table.size()));
        Put32(document, kRgFcLcb + 74 * 8 + 4, static_cast<std::uint32_t>(formats.size()));
        table += formats;
    }
    // This branch and the row-end branch both write fc/lcb pair 13, so only one of them may run;
    // row ends take precedence.
    if (rowEnds.empty() && spec.paragraphStyle != 0) {
        // One formatting page with one run: the style index, no properties of its own.
        const std::uint32_t textEnd = static_cast<std::uint32_t>(document.size());
        // Pads to the next 512-byte boundary, adding a full page even when the size is already
        // aligned. For example, "one\rtwo\r" plus the final mark is 9 characters, or 18 bytes: the
        // text ends at 1042, padding reaches 1536, and the page sits in page number 3.
        document.resize((document.size() / 512 + 1) * 512, '\0');
        const std::size_t pageAt = document.size();
        std::string page(512, '\0');
        Put32(page, 0, kText);
        // The page's one run spans the text, from 1024 to the end of the text.
        Put32(page, 4, textEnd);
        // The run's entry holds a word offset: 400 / 2 = 200, so its properties start at byte 400
        // of the page.
        page[8] = static_cast<char>(400 / 2);
        page[400] = '\x02';
        // A length byte of 2, then the style index; no property bytes follow.
        Put16(page, 401, spec.paragraphStyle);
        // The last byte of the page is the run count.
        page[511] = '\x01';
        document += page;
        const std::size_t plc = table.size();
        Put32(table, plc, kText);
        Put32(table, plc + 4, textEnd);
        // The page is located by its 512-byte page number, not by its byte offset.
        Put32(table, plc + 8, static_cast<std::uint32_t>(pageAt / 512));
        Put32(document, kRgFcLcb + 13 * 8, static_cast<std::uint32_t>(plc));
        // 12 bytes: two file positions and one page number.
        Put32(document, kRgFcLcb + 13 * 8 + 4, 12);
    }
    if (!rowEnds.empty()) {
        // One formatting page: a run for each row end mark, whose paragraph properties hold
        // "ends a row" (sprmPFTtp), and runs without properties between them.
        const std::uint32_t textEnd = static_cast<std::uint32_t>(document.size());
        document.resize((document.size() / 512 + 1) * 512, '\0');
        const std::size_t pageAt = document.size();
        std::string page(512, '\0');
        std::vector<std::uint32_t> limits = {kText};
        std::vector<bool> ends;
        // Each row end gets its own run, and any gap before it becomes a run without properties.
        // For example, "a\x07\x07c\x07", then a row end, then "d\x07", a row end, and "\r": the
        // marks fall at 1034 and 1040 and the text ends at 1046. That gives limits {1024, 1034,
        // 1036, 1040, 1042, 1046} and ends {false, true, false, true, false}.
        for (const std::uint32_t at : rowEnds) {
            if (at > limits.back()) {
                limits.push_back(at);
                ends.push_back(false);
            }
            // A mark takes one byte in a compressed piece and two in a 16-bit one.
            limits.push_back(at + (spec.eightBit ? 1 : 2));
            ends.push_back(true);
        }
        if (textEnd > limits.back()) {
            limits.push_back(textEnd);
            ends.push_back(false);
        }
        const std::size_t runs = ends.size();
        // The runs + 1 limits fill the start of the page, and the 13-byte run entries follow them.
        for (std::size_t i = 0; i < limits.size(); ++i)
            Put32(page, i * 4, limits[i]);
        for (std::size_t i = 0; i < runs; ++i)
            page[(runs + 1) * 4 + i * 13] = ends[i] ? static_cast<char>(400 / 2) : '\0';
        // A length byte of 3, style index 0, then the single property marking the paragraph as a
        // row end, with operand 1.
        page.replace(400, 6, std::string("\x03\x00\x00\x17\x24\x01", 6));
        page[511] = static_cast<char>(runs);
        document += page;
        const std::size_t plc = table.size();
        Put32(table, plc, kText);
        Put32(table, plc + 4, textEnd);
        Put32(table, plc + 8, static_cast<std::uint32_t>(pageAt / 512));
        Put32(document, kRgFcLcb + 13 * 8, static_cast<std::uint32_t>(plc));
        Put32(document, kRgFcLcb + 13 * 8 + 4, 12);
    }
    return {document, table};
}

// Wraps the two streams under the names the converter looks for; "1Table" matches the default
// flags.
std::string WordDocument(const WordSpec& spec) {
    const auto [document, table] = WordStreams(spec);
    return CompoundFile({{"WordDocument", document}, {"1Table", table}});
}

// A style sheet (STSH) of paragraph styles, each given as (based on, property list bytes);
// index 0 is "Normal".
std::string StyleSheet(const std::vector<std::pair<std::uint16_t, std::string>>& styles) {
    // Every style in the sheet gets the same one-character name and an index of 0; only its base
    // and its paragraph properties differ.
    std::string sheet;
    Put16(sheet, 0, 4);  // the header's size: the style count and the fixed part's size
    Put16(sheet, 2, static_cast<std::uint16_t>(styles.size()));
    Put16(sheet, 4, 10);
    for (const auto& [base, properties] : styles) {
        std::string style(10, '\0');
        // The low bits mark a paragraph style, and the base index goes in the upper twelve bits.
        Put16(style, 2, static_cast<std::uint16_t>(1 | base << 4));  // a paragraph style
        Put16(style, 4, 2);                                          // two property lists
        Put16(style, 10, 1);                                         // the name: "S"
        Put16(style, 12, u'S');
        Put16(style, 14, 0);
        // Worked example: 4 property bytes give a length of 6, and the style grows to 24 bytes,
        // then 26 with the empty character list. With no properties it comes to 22.
        Put16(style, 16, static_cast<std::uint16_t>(2 + properties.size()));
        Put16(style, 18, 0);  // the style index
        style += properties;
        // Padded to even length before the character property list.
        if (style.size() % 2 != 0)
            style.push_back('\0');
        Put16(style, style.size(), 0);  // no character properties
        // Each style is prefixed with its own 16-bit size.
        const std::size_t at = sheet.size();
        Put16(sheet, at, static_cast<std::uint16_t>(style.size()));
        sheet += style;
    }
    return sheet;
}

TEST(WordConverter, ListNumberingFromTheParagraphStyle) {
    // Both spellings are the same property; the last two bytes hold the list format index, and 0
    // means no list.
    const std::string listFormatOne("\x0B\x46\x01\x00", 4);  // sprmPIlfo 1
    const std::string noList("\x0B\x46\x00\x00", 4);         // sprmPIlfo 0
    // Style 4 names itself as its base, so resolving "based on" must stop rather than loop
    // forever.
    const std::string sheet = StyleSheet({{0x0FFF, ""},
                                          {0, listFormatOne},  // 1: "List Bullet"
                                          {1, ""},             // 2: based on it
                                          {2, noList},         // 3: based on that, no list
                                          {4, ""}});           // 4: based on itself
    const struct {
        const char* name;
        std::uint16_t style;
        std::string text;
    } cases[] = {
        {"the style's own list", 1, "\xE2\x80\xA2 one\r\n\xE2\x80\xA2 two"},
        {"the list of the style it is based on", 2, "\xE2\x80\xA2 one\r\n\xE2\x80\xA2 two"},
        {"a style that cancels its base's list", 3, "one\r\ntwo"},
        {"a style based on itself", 4, "one\r\ntwo"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Two paragraphs, each closed by "\r"; both take the style under test, so both show a
        // marker or neither does.
        WordSpec spec = Body(u"one\rtwo\r");
        spec.styleSheet = sheet;
        spec.bulletList = true;
        spec.paragraphStyle = row.style;
        ExpectConversion(WordDocument(spec), row.text);
    }
}

TEST(WordConverter, CharactersStoriesAndFields) {
    WordSpec full;
    // The field's instruction sits between 0x13 and 0x14 and is dropped, while the result between
    // 0x14 and 0x15 is kept; 0x05 marks a comment reference.
    full.main =
        u"Body \x13 HYPERLINK \"mailto:a@b.c\" \x14"
        u"a@b.c\x15 end\x05\r";
    // The comment story must not appear anywhere in the expected text.
    full.comments = u"\x05Secret reviewer remark\r";
    full.footnotes = u"\x02 A footnote\r";
    full.endnotes = u"\x02 An endnote\r";
    full.textBoxes = u"Boxed phone 555\r";
    // Separators (empty), then section 1: even header (empty), odd header, even footer (empty),
    // odd footer, first-page header repeating the odd one, first-page footer (empty).
    full.headers = u"Head line\rFoot line\rHead line\r";
    // Six zero separator limits, then even header [0,0), odd header [0,10), even footer [10,10),
    // odd footer [10,20), first-page header [20,30) and first-page footer [30,30); each header
    // line is 10 characters. "Head line" is stored twice but appears once in the expected text.
    full.headerLimits = {0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 20, 30, 30};
    WordSpec eightBit;
    // 0xE9, 0x93 and 0x94 are written as single bytes, and the expected text shows them decoded as
    // Windows-1252.
    eightBit.main = u"Caf\xE9 \x93quoted\x94\r";
    eightBit.eightBit = true;
    const struct {
        const char* name;
        WordSpec spec;
        std::string text;
    } cases[] = {
        {"stories in reading order, comments left out, field result kept", full,
         "Head line\r\nBody a@b.c end\r\nA footnote\r\nAn endnote\r\nBoxed phone 555\r\n"
         "Foot line"},
        {"special characters",
         Body(u"a\x1E"
              u"b\x1F"
              u"c\xA0"
              u"d\x0B"
              u"e\x0C"
              u"f\x0E"
              u"g\x09h\r"),
         "a-bc d\r\ne\r\nf\r\ng\th"},
        {"field without a result and nested fields",
         Body(u"x\x13 PAGE \x15y\x13 IF \x13 DATE \x14"
              u"1\x15 \x14outer\x15z\r"),
         "xyouterz"},
        {"table cells and rows",
         Body(u"a\x07"
              u"b\x07\x07"
              u"c\x07"
              u"d\x07\x07\r"),
         "a\tb\r\nc\td"},
        {"row ends told apart by their paragraph properties (an empty cell in between)",
         Body(std::u16string(u"a\x07\x07"
                             u"c\x07") +
              kRowEnd + u"d\x07" + kRowEnd + u"\r"),
         "a\t\tc\r\nd"},
        {"surrogate pairs in a 16-bit piece", Body(u"\xD800\xDF32!\r"), "\xF0\x90\x8C\xB2!"},
        {"compressed 8-bit piece in Windows-1252", eightBit, "Café “quoted”"},
        {"phonetic guides (EQ fields): the base text is kept, the reading is not",
         Body(u"\x6C0F\x540D \x13 EQ \\* jc2 \\* \"Font:MS Mincho\" \\* hps10 "
              u"\\o\\ad(\\s\\up 9(\x3084\x307E\x3060),\x5C71\x7530)\x15"
              u"\x13 EQ \\o\\ad(\\s\\up 9(\x305F\x308D\x3046),\x592A\x90CE)\x15 C++\r"),
         "\xE6\xB0\x8F\xE5\x90\x8D \xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E C++"},
        {"EQ fields of other kinds: enclosed character, escaped comma, list, lower case",
         Body(u"[\x13 EQ \\o\\ac(\x25CB,\x5370)\x15] [\x13 eq \\s\\up 5(a\\,b)\x15] "
              u"[\x13"
              u"EQ \\l(1;2)\x15] [\x13 EQ \\o(\\s\\up(\\s\\up(\\s\\up(deep))),x)\x15]\r"),
         "[\xE5\x8D\xB0] [a,b] [12] [x]"},
        {"an EQ field inside another field's instruction shows nothing",
         Body(u"a\x13 IF \x13 EQ \\o(b,c)\x15 \x14r\x15\r"), "ar"},
    };
    // Each case builds its own compound file, so the cases do not depend on one another.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectConversion(WordDocument(row.spec), row.text);
    }
}

TEST(WordConverter, DocumentsThatCannotBeReadSayWhy) {
    WordSpec encrypted = Body(u"x\r");
    // Only the flag bit changes; the text itself stays plain and readable, so the refusal must
    // come from the flag alone.
    encrypted.flags |= 0x0100;
    WordSpec obfuscated = Body(u"x\r");
    obfuscated.flags |= 0x8000;
    WordSpec word2 = Body(u"x\r");
    // A version below the supported range, with everything else intact.
    word2.version = 45;
    WordSpec body = Body(u"x\r");
    const struct {
        const char* name;
        std::string document;
        const char* reason;
    } cases[] = {
        {"encrypted", WordDocument(encrypted), "password-protected"},
        {"obfuscated", WordDocument(obfuscated), "password-protected"},
        {"older than Word 6", WordDocument(word2), "unsupported Word version"},
        {"encrypted OOXML package",
         CompoundFile({{"EncryptionInfo", "x"}, {"EncryptedPackage", "y"}}), "password-protected"},
        {"another Office format", CompoundFile({{"Workbook", "x"}}), "no Word document"},
        {"short FIB", CompoundFile({{"WordDocument", "\xEC\xA5"}}), "damaged"},
        {"missing table stream", CompoundFile({{"WordDocument", WordStreams(body).first}}),
         "damaged"},
        {"not a compound file", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(600, 'x'),
         "damaged"},
        {"characters, but none that reads as text",
         WordDocument(Body(u"\x13 SYMBOL 183 \\f \"Symbol\" \x15\r")), "could not be read"},
    };
    // The reason is matched as a substring, so the messages may carry more detail around it.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(ErrorOf(row.document).find(row.reason), std::string::npos)
            << ErrorOf(row.document);
    }
}

// ---- ZIP containers built here -----------------------------------------------------------

struct Entry {
    std::string name;
    std::string content;
    // Set for the ODF mimetype entry, which the standard requires to be stored without
    // compression.
    bool stored = false;
};

// Builds a ZIP archive in memory; entries keep their order and are deflated unless marked
// `stored`.
std::string Zip(const std::vector<Entry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    // An empty buffer source that the archive writes into.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // Without this extra reference, zip_close would free the buffer, and the finished archive
    // could not be read back.
    zip_source_keep(buffer);
    for (const Entry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, 0);
        // zip_file_add returns the new entry's index, and compression is set per entry through it.
        if (entry.stored)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The archive is written into `buffer` only at this point.
    zip_close(archive);
    // The buffer is reopened as a source and read from the start, using its stat size.
    zip_source_open(buffer);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    std::string bytes(stat.size, '\0');
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

const char* const kWordNamespaces =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// The smallest package the DOCX reader is given here: content types, a root relationship to
// word/document.xml, the document, and its relationships.
std::string Docx(const std::string& body, std::vector<Entry> extra = {},
                 const std::string& relationships = "") {
    // `extra` parts follow the four fixed ones, and `relationships` become the children of the
    // document's relationship list.
    std::vector<Entry> entries = {
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels",
         R"(<Relationships><Relationship Id="r1" Type="http://schemas.openxmlformats.org/)"
         R"(officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
         R"(</Relationships>)"},
        {"word/document.xml", std::string("<w:document ") + kWordNamespaces + "><w:body>" + body +
                                  "</w:body></w:document>"},
        {"word/_rels/document.xml.rels", "<Relationships>" + relationships + "</Relationships>"},
    };
    for (Entry& entry : extra)
        entries.push_back(std::move(entry));
    return Zip(entries);
}

// Every relationship gets the same Id "x"; the cases rely only on Type and Target.
std::string Relationship(const std::string& type, const std::string& target) {
    return R"(<Relationship Id="x" Type="http://schemas.openxmlformats.org/officeDocument/)"
           R"(2006/relationships/)" +
           type + R"(" Target=")" + target + R"("/>)";
}

// Wraps part content in a w: root element that declares the same namespaces as the document.
std::string Part(const std::string& root, const std::string& inner) {
    return "<w:" + root + " " + kWordNamespaces + ">" + inner + "</w:" + root + ">";
}

TEST(DocxConverter, Layout) {
    // List 5 is a bullet list. List 6 starts at 3 with "%1)", and its level 1 writes "%1.%2" in
    // lower Roman numerals and names the SubStep style.
    const std::string numbering =
        Part("numbering",
             R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/>)"
             R"(</w:lvl></w:abstractNum><w:abstractNum w:abstractNumId="2"><w:lvl w:ilvl="0">)"
             R"x(<w:start w:val="3"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1)"/></w:lvl>)x"
             R"(<w:lvl w:ilvl="1"><w:pStyle w:val="SubStep"/><w:numFmt w:val="lowerRoman"/>)"
             R"(<w:lvlText w:val="%1.%2"/>)"
             R"(</w:lvl></w:abstractNum>)"
             R"(<w:num w:numId="5"><w:abstractNumId w:val="1"/></w:num>)"
             R"(<w:num w:numId="6"><w:abstractNumId w:val="2"/></w:num>)");
    // A paragraph numbered directly by list id and level, with no style.
    const auto item = [](const char* numId, const char* level, const char* text) {
        return std::string(R"(<w:p><w:pPr><w:numPr><w:ilvl w:val=")") + level +
               R"("/><w:numId w:val=")" + numId + R"("/></w:numPr></w:pPr><w:r><w:t>)" + text +
               "</w:t></w:r></w:p>";
    };
    // Styles that number their paragraphs: by list and level, by list with the level from the
    // list level that names the style, and through "based on".
    const std::string styles =
        Part("styles",
             R"(<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>)"
             R"(<w:style w:type="paragraph" w:styleId="ListBullet"><w:basedOn w:val="Normal"/>)"
             R"(<w:pPr><w:numPr><w:numId w:val="5"/></w:numPr></w:pPr></w:style>)"
             R"(<w:style w:type="paragraph" w:styleId="ListNumber"><w:pPr><w:numPr>)"
             R"(<w:ilvl w:val="0"/><w:numId w:val="6"/></w:numPr></w:pPr></w:style>)"
             R"(<w:style w:type="paragraph" w:styleId="Steps"><w:basedOn w:val="ListNumber"/>)"
             R"(</w:style><w:style w:type="paragraph" w:styleId="SubStep"><w:pPr><w:numPr>)"
             R"(<w:numId w:val="6"/></w:numPr></w:pPr></w:style>)"
             R"(<w:style w:type="character" w:styleId="ListBullet"><w:pPr><w:numPr>)"
             R"(<w:numId w:val="6"/></w:numPr></w:pPr></w:style>)");
    // A paragraph that takes its numbering, if any, only from its style.
    const auto styled = [](const char* style, const char* text) {
        return std::string(R"(<w:p><w:pPr><w:pStyle w:val=")") + style +
               R"("/></w:pPr><w:r><w:t>)" + text + "</w:t></w:r></w:p>";
    };
    const struct {
        const char* name;
        std::string document;
        std::string text;
    } cases[] = {
        {"runs, tabs, breaks, hyphens, spaces kept",
         Docx(R"(<w:p><w:r><w:t xml:space="preserve">a </w:t><w:tab/><w:t>b</w:t><w:br/>)"
              R"(<w:t>c</w:t><w:noBreakHyphen/><w:softHyphen/><w:t>d</w:t></w:r></w:p>)"),
         "a \tb\r\nc-d"},
        {"field instruction dropped, result kept; simple field",
         Docx(R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>)"
              R"( HYPERLINK "x" </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/>)"
              R"(</w:r><w:r><w:t>link</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)"
              R"(<w:fldSimple w:instr="PAGE"><w:r><w:t>7</w:t></w:r></w:fldSimple></w:p>)"),
         "link7"},
        {"tracked insertion kept, deletion dropped",
         Docx(R"(<w:p><w:ins><w:r><w:t>new</w:t></w:r></w:ins><w:del><w:r><w:delText>old)"
              R"(</w:delText></w:r></w:del></w:p>)"),
         "new"},
        {"symbol characters",
         Docx(R"(<w:p><w:r><w:sym w:font="Symbol" w:char="F0B7"/><w:sym w:char="263A"/>)"
              R"(</w:r></w:p>)"),
         "•☺"},
        {"table with two paragraphs in a cell",
         Docx(R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>a2)"
              R"(</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc>)"
              R"(</w:tr><w:tr><w:tc><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
              R"(<w:p><w:r><w:t>after</w:t></w:r></w:p>)"),
         "a a2\tb\r\nc\r\nafter"},
        {"bullets and numbers",
         Docx(item("5", "0", "x") + item("6", "0", "one") + item("6", "1", "sub") +
                  item("6", "1", "sub2") + item("6", "0", "two") + item("6", "1", "again"),
              {{"word/numbering.xml", numbering}}, Relationship("numbering", "numbering.xml")),
         "• x\r\n3) one\r\n3.i sub\r\n3.ii sub2\r\n4) two\r\n4.i again"},
        {"numbering from the paragraph's style, through its \"based on\" chain",
         Docx(styled("ListBullet", "x") + styled("Steps", "one") + styled("SubStep", "sub") +
                  styled("Steps", "two") +
                  R"(<w:p><w:pPr><w:pStyle w:val="Steps"/><w:numPr>)"
                  R"(<w:numId w:val="0"/></w:numPr></w:pPr><w:r><w:t>plain</w:t></w:r></w:p>)" +
                  item("5", "0", "direct") + styled("Normal", "body"),
              {{"word/numbering.xml", numbering}, {"word/styles.xml", styles}},
              Relationship("numbering", "numbering.xml") + Relationship("styles", "styles.xml")),
         "• x\r\n3) one\r\n3.i sub\r\n4) two\r\nplain\r\n• direct\r\nbody"},
        {"text box once, from the first choice",
         Docx(R"(<w:p><w:r><w:t>before</w:t></w:r><w:r><mc:AlternateContent><mc:Choice>)"
              R"(<w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent>)"
              R"(</mc:Choice><mc:Fallback><w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r>)"
              R"(</w:p></w:txbxContent></mc:Fallback></mc:AlternateContent></w:r></w:p>)"),
         "before\r\nboxed"},
        {"header, footnotes and footer in order; comments never read",
         Docx(R"(<w:p><w:r><w:t>body</w:t></w:r><w:commentReference w:id="1"/></w:p>)",
              {{"word/header1.xml", Part("hdr", "<w:p><w:r><w:t>head</w:t></w:r></w:p>")},
               {"word/header2.xml", Part("hdr", "<w:p><w:r><w:t>head</w:t></w:r></w:p>")},
               {"word/footer1.xml", Part("ftr", "<w:p><w:r><w:t>foot</w:t></w:r></w:p>")},
               {"word/footnotes.xml",
                Part("footnotes", R"(<w:footnote w:type="separator" w:id="0"><w:p><w:r>)"
                                  R"(<w:separator/></w:r></w:p></w:footnote><w:footnote )"
                                  R"(w:id="1"><w:p><w:r><w:t>note</w:t></w:r></w:p>)"
                                  R"(</w:footnote>)")},
               {"word/comments.xml",
                Part("comments", R"(<w:comment w:id="1"><w:p><w:r><w:t>secret</w:t></w:r>)"
                                 R"(</w:p></w:comment>)")}},
              Relationship("footer", "footer1.xml") + Relationship("header", "header1.xml") +
                  Relationship("header", "/word/header2.xml") +
                  Relationship("footnotes", "footnotes.xml") +
                  Relationship("comments", "comments.xml")),
         "head\r\nbody\r\nnote\r\nfoot"},
    };
    // The expected text shows the level-1 count starting over each time level 0 advances: "3.ii
    // sub2" is followed by "4.i again".
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectConversion(row.document, row.text);
    }
}

const char* const kOdfNamespaces =
    R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
    R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0")";

// Builds an ODT whose content.xml and styles.xml each hold one slot; `withMimetype` = false leaves
// the stored mimetype entry out.
std::string Odt(const std::string& body, const std::string& masterStyles = "",
                bool withMimetype = true, const std::string& automaticStyles = "",
                const std::string& commonStyles = "") {
    std::vector<Entry> entries;
    if (withMimetype)
        entries.push_back({"mimetype", "application/vnd.oasis.opendocument.text", true});
    // The automatic styles go into content.xml, while the common styles and master pages go into
    // styles.xml, so style lookups must span both parts.
    entries.push_back({"content.xml", std::string("<office:document-content ") + kOdfNamespaces +
                                          "><office:automatic-styles>" + automaticStyles +
                                          "</office:automatic-styles><office:body><office:text>" +
                                          body +
                                          "</office:text></office:body>"
                                          "</office:document-content>"});
    entries.push_back({"styles.xml", std::string("<office:document-styles ") + kOdfNamespaces +
                                         "><office:styles>" + commonStyles +
                                         "</office:styles><office:master-styles>" + masterStyles +
                                         "</office:master-styles></office:document-styles>"});
    return Zip(entries);
}

TEST(OdtConverter, Layout) {
    // Paragraph styles that number their paragraphs through a list style of their own or of
    // the style they inherit from; "Plain" takes the inherited one away.
    const std::string numberingStyles =
        R"(<text:list-style style:name="Bullets"><text:list-level-style-bullet text:level="1" )"
        R"(text:bullet-char="-"/></text:list-style><text:list-style style:name="Numbers">)"
        R"(<text:list-level-style-number text:level="1" style:num-format="1" )"
        R"(style:num-suffix="."/><text:list-level-style-number text:level="2" )"
        R"x(style:num-format="a" style:num-suffix=")"/></text:list-style>)x"
        R"(<style:style style:name="List_20_Bullet" style:family="paragraph" )"
        R"(style:list-style-name="Bullets"/><style:style style:name="List_20_Number" )"
        R"(style:family="paragraph" style:list-style-name="Numbers"/><style:style )"
        R"(style:name="Steps" style:family="paragraph" style:parent-style-name="List_20_Number"/>)"
        R"(<style:style style:name="Plain" style:family="paragraph" )"
        R"(style:parent-style-name="Steps" style:list-style-name=""/>)"
        R"(<style:style style:name="Bullets" style:family="text" style:list-style-name="Numbers"/>)";
    // A paragraph that takes its numbering, if any, only from its style.
    const auto styled = [](const char* style, const char* text) {
        return std::string(R"(<text:p text:style-name=")") + style + R"(">)" + text + "</text:p>";
    };
    const struct {
        const char* name;
        std::string document;
        std::string text;
    } cases[] = {
        {"paragraphs, headings, spaces, tabs, line breaks",
         Odt(R"(<text:h>Title</text:h><text:p>a<text:s text:c="3"/>b<text:tab/>c)"
             R"(<text:line-break/>d <text:span>e</text:span></text:p>)"),
         "Title\r\na   b\tc\r\nd e"},
        {"lists",
         Odt(R"(<text:list><text:list-item><text:p>x</text:p></text:list-item>)"
             R"(<text:list-item><text:p>y</text:p><text:p>y2</text:p></text:list-item>)"
             R"(</text:list>)"),
         "• x\r\n• y\r\ny2"},
        {"numbered lists as their style writes them",
         Odt(R"(<text:list text:style-name="N"><text:list-item><text:p>one</text:p><text:list>)"
             R"(<text:list-item><text:p>sub</text:p></text:list-item></text:list>)"
             R"(</text:list-item><text:list-item><text:p>two</text:p></text:list-item></text:list>)",
             "", true,
             R"(<text:list-style style:name="N"><text:list-level-style-number text:level="1" )"
             R"(style:num-format="1" style:num-suffix="."/><text:list-level-style-number )"
             R"x(text:level="2" style:num-format="a" style:num-prefix="(" style:num-suffix=")"/>)x"
             R"(</text:list-style>)"),
         "1. one\r\n(a) sub\r\n2. two"},
        {"tables",
         Odt(R"(<table:table><table:table-header-rows><table:table-row><table:table-cell>)"
             R"(<text:p>h1</text:p></table:table-cell><table:table-cell><text:p>h2</text:p>)"
             R"(</table:table-cell></table:table-row></table:table-header-rows><table:table-row>)"
             R"(<table:table-cell><text:p>a</text:p><text:p>b</text:p></table:table-cell>)"
             R"(</table:table-row></table:table>)"),
         "h1\th2\r\na b"},
        {"frames, notes; comments and tracked deletions left out",
         Odt(R"(<text:tracked-changes><text:changed-region><text:deletion><text:p>gone)"
             R"(</text:p></text:deletion></text:changed-region></text:tracked-changes>)"
             R"(<text:p>see<text:note><text:note-citation>1</text:note-citation>)"
             R"(<text:note-body><text:p>the note</text:p></text:note-body></text:note>)"
             R"(<office:annotation><text:p>secret</text:p></office:annotation></text:p>)"
             R"(<text:p><draw:frame><draw:text-box><text:p>boxed</text:p></draw:text-box>)"
             R"(</draw:frame></text:p>)"),
         "see the note\r\nboxed"},
        {"page header and footer from the styles, each once",
         Odt("<text:p>body</text:p>",
             R"(<style:master-page><style:header><text:p>head</text:p></style:header>)"
             R"(<style:footer><text:p>foot</text:p></style:footer></style:master-page>)"
             R"(<style:master-page><style:header><text:p>head</text:p></style:header>)"
             R"(</style:master-page>)"),
         "head\r\nbody\r\nfoot"},
        {"recognised without its mimetype entry", Odt("<text:p>plain</text:p>", "", false),
         "plain"},
        {"numbering from the paragraph's style, through the styles it inherits from",
         Odt(styled("List_20_Bullet", "x") + styled("P1", "one") + styled("Steps", "two") +
                 styled("Plain", "plain") + styled("Bullets", "text style") +
                 // A list without a style numbers by its paragraphs' style, anew.
                 "<text:list><text:list-item>" + styled("Steps", "three") +
                 "<text:list><text:list-item>" + styled("Steps", "sub") +
                 "</text:list-item></text:list></text:list-item></text:list>"
                 // A list's own style wins.
                 R"(<text:list text:style-name="Bullets"><text:list-item>)" +
                 styled("Steps", "listed") + styled("Steps", "same item") +
                 "</text:list-item></text:list>" + styled("Steps", "four"),
             "", true,
             R"(<style:style style:name="P1" style:family="paragraph" )"
             R"(style:parent-style-name="Steps"/>)",
             numberingStyles),
         "- x\r\n1. one\r\n2. two\r\nplain\r\ntext style\r\n1. three\r\na) sub\r\n- listed\r\n"
         "same item\r\n2. four"},
        {"a header numbered by its style",
         Odt("<text:p>body</text:p>",
             R"(<style:master-page><style:header><text:p text:style-name="Steps">head</text:p>)"
             R"(</style:header></style:master-page>)",
             true, "", numberingStyles),
         "1. head\r\nbody"},
    };
    // ODT text uses the same "\r\n" paragraph separator as the other formats.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectConversion(row.document, row.text);
    }
}

// ---- PDF built here ----------------------------------------------------------------------

// A PDF of pages of lines in Helvetica (WinAnsi); poppler rebuilds the missing cross-reference.
std::string Pdf(const std::vector<std::vector<std::string>>& pages) {
    // Object 1 is the catalog, 2 the page tree, 3 the one font; page i takes object 10 + 2i and
    // its content takes 11 + 2i.
    std::string pdf = "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n";
    std::string kids;
    // For two pages the kids are "10 0 R 12 0 R".
    for (std::size_t i = 0; i < pages.size(); ++i)
        kids += std::to_string(10 + 2 * i) + " 0 R ";
    pdf += "2 0 obj <</Type/Pages/Kids[" + kids + "]/Count " + std::to_string(pages.size()) +
           ">> endobj\n";
    pdf +=
        "3 0 obj <</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>> "
        "endobj\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Text starts at x 20, y 180, and each line moves 14 units down.
        std::string content = "BT /F1 12 Tf 20 180 Td";
        // Lines go into a PDF string literal unchanged, so a backslash in a line acts as a PDF
        // escape, as the "\\223" octal case relies on.
        for (const std::string& line : pages[i])
            content += " (" + line + ") Tj 0 -14 Td";
        content += " ET";
        const std::string page = std::to_string(10 + 2 * i);
        const std::string stream = std::to_string(11 + 2 * i);
        pdf += page + " 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Contents " + stream +
               " 0 R/Resources<</Font<</F1 3 0 R>>>>>> endobj\n";
        // The length counts only the content, not the newlines around it.
        pdf += stream + " 0 obj <</Length " + std::to_string(content.size()) + ">> stream\n" +
               content + "\nendstream endobj\n";
    }
    // There is no cross-reference table, and the trailer names only the root.
    return pdf + "trailer <</Root 1 0 R>>\n%%EOF\n";
}

// ---- WordPerfect built here -------------------------------------------------------------

// A WordPerfect 5.1 document: the 16-byte header, then `body` (text, 0x0A hard returns,
// 0xC0 char set 0xC0 for characters of WordPerfect's character sets).
std::string WordPerfect5(const std::string& body, std::uint16_t encryption = 0) {
    // The document starts at byte 16, right after this header.
    std::string document = "\xFFWPC";
    Put32(document, 4, 16);
    document += std::string("\x01\x0A\x00\x01", 4);
    // A non-zero value here is the only thing that changes in the password-protected case.
    Put16(document, 12, encryption);
    Put16(document, 14, 0);
    // The body is appended raw, so its bytes are the WordPerfect codes themselves.
    return document + body;
}

TEST(WordPerfectConverter, TextAndReasons) {
    const std::string text =
        "Jane\x0A"
        "Bj\xC0\x3F\x01\xC0rn N\xC0\x43\x01\xC0\xC0\x39\x01\xC0"
        "ez\x0A\x0A"
        "end\x0A";
    // Each accented letter takes four bytes bracketed by 0xC0; the expected text shows 0x3F with
    // 0x01 becoming ö, 0x43 becoming ú and 0x39 becoming ñ. Hard returns become "\r\n", and the
    // trailing one leaves no empty line.
    ExpectConversion(WordPerfect5(text),
                     "Jane\r\nBj\xC3\xB6rn N\xC3\xBA\xC3\xB1"
                     "ez\r\n\r\nend");
    const struct {
        const char* name;
        std::string document;
        const char* reason;
    } cases[] = {
        {"password-protected", WordPerfect5("secret\x0A", 0x1234), "password-protected"},
        {"header cut short", std::string("\xFFWPC\x10\x01\x0A", 7), "not supported"},
        {"a WordPerfect graphic, not a document",
         [] {
             std::string graphic = WordPerfect5("x");
             // Index 9 is the second of the four bytes written after the start offset; only that
             // byte differs from a readable document.
             graphic[9] = '\x16';
             return graphic;
         }(),
         "not supported"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(ErrorOf(row.document).find(row.reason), std::string::npos)
            << ErrorOf(row.document);
    }
}

// Both files are read from kMade and must convert to exactly these four lines, with no surrounding
// text.
TEST(PdfConverter, TurnedPagesAndTurnedText) {
    // The same four lines, once on a page shown turned a quarter (/Rotate 90), once drawn
    // running upwards on an upright page: both read line by line.
    const std::string lines =
        "Jane Q. Candidate\r\nSenior Software Engineer since 2019\r\n"
        "Skills: C++, PostgreSQL, Kubernetes\r\nEducation: Master of Science in Physics";
    for (const char* file : {"pdf_page_rotate_90.pdf", "pdf_rotated_text.pdf"}) {
        SCOPED_TRACE(file);
        std::string text;
        ASSERT_NO_THROW(text = ConvertFile((kMade / file).string()));
        EXPECT_EQ(text, lines);
    }
}

// The first three cases differ only in whether the rest of the document spells the word whole,
// hyphenated, or not at all.
TEST(PdfConverter, LineEndsAndPages) {
    const struct {
        const char* name;
        std::string document;
        std::string text;
    } cases[] = {
        {"hyphen dropped where the document spells the word whole",
         Pdf({{"Hello exam-", "ple and an example"}}), "Hello example and an example"},
        {"hyphen kept where the document spells the word hyphenated",
         Pdf({{"a self-", "made man, self-made"}}), "a self-made man, self-made"},
        {"line end kept where nothing shows which", Pdf({{"the exam-", "ple"}}),
         "the exam-\r\nple"},
        {"pages on lines of their own", Pdf({{"one"}, {"two"}}), "one\r\ntwo"},
        {"Windows-1252 quotes", Pdf({{"\\223q\\224"}}), "\u201Cq\u201D"},
    };
    // Each case is a one- or two-page PDF built by Pdf().
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectConversion(row.document, row.text);
    }
    // Two pages with empty content streams give no text at all.
    EXPECT_NE(ErrorOf(Pdf({{}, {}})).find("no text layer"), std::string::npos);
    // Standard security with a user password: the empty password does not open it.
    std::string locked = Pdf({{"secret"}});
    // 64 hex digits, or 32 bytes, for each of the two password entries.
    const std::string hex32(64, 'A');
    // Replaces the ten characters "trailer <<" with an encryption object and a trailer that opens
    // by naming it; the rest of the old trailer, "/Root 1 0 R>>", closes the new one.
    locked.replace(
        locked.find("trailer <<"), 10,
        "9 0 obj <</Filter/Standard/V 1/R 2/O <" + hex32 + "> /U <" + hex32 +
            "> /P -4>> endobj\ntrailer <</Encrypt 9 0 R/ID[<00112233445566778899AABBCCDDEEFF>"
            "<00112233445566778899AABBCCDDEEFF>]");
    EXPECT_NE(ErrorOf(locked).find("password-protected"), std::string::npos) << ErrorOf(locked);
}

// ---- through the component ---------------------------------------------------------------

class DoneRecorder : public ProcessorEvents {
  public:
    // Records each completion event in the order it arrives; the test expects exactly one per
    // Convert call.
    void Done(const std::string& what, bool ok, const std::string& message, bool lasting) override {
        dones.push_back({what, ok, message, lasting});
    }
    // Progress messages are ignored; only the outcomes are checked.
    void Message(const std::string& /*message*/) override {}
    struct Outcome {
        std::string what;
        bool ok;
        std::string message;
        bool lasting;
    };
    // Read by the test after CallMethod returns.
    std::vector<Outcome> dones;
};

// What the app sees: one Done per Convert, OK with the text, or not OK with the reason.
TEST(OfficeConverters, ComponentConvertReportsTextOrReason) {
    const struct {
        const char* file;
        bool ok;
        const char* contains;  // in ResumeContent when OK, in the message otherwise
    } cases[] = {
        {"nwe_test04.doc", true, "GBP - \xC2\xA3"},
        {"tika_testWORD_text_box.docx", true, "text box in the footer"},
        {"tika_testFooter.odt", true, "Here is footer text"},
        {"openresume_openresume-resume.pdf", true, "hello@openresume.com"},
        {"tika_testWORD_protected_passtika.doc", false, "password-protected"},
        {"tika_testOCR.pdf", true, "Happy New Year 2003!"},  // a scan, read by OCR
    };
    // A new recorder and processor for each file, so one file's events cannot leak into the next.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        DoneRecorder events;
        ResumeProcessor processor(events);
        // The properties are set before Prepare, and Convert is called after it.
        processor.SetProperty("ClientType", "1");
        processor.SetProperty("ResumeFileName", (kOffice / row.file).string());
        processor.SetProperty("DataBaseEngine", "MSAccess");
        processor.CallMethod("Prepare");
        processor.CallMethod("Convert");
        // Exactly one event, whether the conversion succeeds or fails.
        ASSERT_EQ(events.dones.size(), 1u);
        EXPECT_EQ(events.dones[0].what, "Convert");
        EXPECT_EQ(events.dones[0].ok, row.ok) << events.dones[0].message;
        // A document the converters refuse is refused again on any retry.
        EXPECT_EQ(events.dones[0].lasting, !row.ok);
        // On success the text is read back through the ResumeContent property; on failure the
        // reason is in the event's message.
        const std::string where =
            row.ok ? processor.GetProperty("ResumeContent") : events.dones[0].message;
        EXPECT_NE(where.find(row.contains), std::string::npos) << where;
    }
}

// A document that gives no text fails in every format, saying so: success would blank the
// candidate's record. The made documents that outcomes.tsv names as errors fail too.
TEST(OfficeConverters, DocumentsWithoutTextFailSayingSo) {
    // Each reason names its format, so the check also confirms which converter handled the bytes.
    const struct {
        const char* name;
        std::string document;
        const char* reason;
    } cases[] = {
        {"Word, an empty paragraph", WordDocument(Body(u"\r")),
         "Word document holds no readable text"},
        {"Word, blank paragraphs and a page break", WordDocument(Body(u" \r\x0C\r")),
         "Word document holds no readable text"},
        {"DOCX, no paragraphs", Docx(""), "DOCX document holds no readable text"},
        {"DOCX, empty paragraphs and a blank run",
         Docx(R"(<w:p/><w:p><w:r><w:t xml:space="preserve">  </w:t></w:r></w:p>)"),
         "DOCX document holds no readable text"},
        {"ODT, empty paragraphs and a blank header",
         Odt("<text:p/><text:h/>",
             "<style:master-page><style:header><text:p/></style:header>"
             "</style:master-page>"),
         "ODT document holds no readable text"},
        {"WordPerfect, hard returns only", WordPerfect5(std::string(20, '\x0A')),
         "WordPerfect document holds no readable text"},
        {"made: an RTF of properties, a picture and hidden text",
         ReadBytes(kMade / "rtf_nothing_readable.rtf"), "RTF document holds no readable text"},
    };
    // A document that converts here returns "(converted)", and the find() fails.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(ErrorOf(row.document).find(row.reason), std::string::npos)
            << ErrorOf(row.document);
    }
    // outcomes.tsv has a header line, then one line per file: the file name before the first tab,
    // followed by its outcome.
    std::istringstream outcomes(ReadBytes(kMade / "outcomes.tsv"));
    std::string line;
    std::getline(outcomes, line);  // header
    while (std::getline(outcomes, line)) {
        // A line without a tab is taken whole as the file name.
        const std::string file = line.substr(0, line.find('\t'));
        SCOPED_TRACE(file);
        // Only rows marked "clean error" are checked here; every other row is skipped.
        if (line.find("\tclean error") != std::string::npos) {
            EXPECT_THROW(ConvertFile((kMade / file).string()), ConversionError);
        }
    }
}

// ---- damaged and hostile input -----------------------------------------------------------

TEST(OfficeConverters, DamagedContainersAndBombsFailClearly) {
    std::vector<Entry> many;
    // 10001 empty entries, which the expected reason marks as too many parts.
    for (int i = 0; i < 10001; ++i)
        many.push_back({"word/p" + std::to_string(i), ""});
    // Each case is broken at the container level, before any document text is reached.
    const struct {
        const char* name;
        std::string document;
        const char* reason;
    } cases[] = {
        {"too many entries", Zip(many), "too many parts"},
        {"DOCX without its document", Zip({{"word/styles.xml", "<x/>"}}), "no main document"},
        {"DOCX whose document is not XML", Docx("<w:p>unclosed"), "damaged"},
        {"truncated ZIP", Docx("<w:p/>").substr(0, 100), "damaged"},
        {"ODT without content",
         Zip({{"mimetype", "application/vnd.oasis.opendocument.text", true}}), "no content"},
        {"PDF header only", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", "damaged"},
    };
    // The reason is matched as a substring of the ConversionError message.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(ErrorOf(row.document).find(row.reason), std::string::npos)
            << ErrorOf(row.document);
    }
    // Nesting far beyond any real document is not walked, and ends cleanly.
    std::string deep;
    // 20000 nested content controls after a normal paragraph; the expected text is only "top".
    for (int i = 0; i < 20000; ++i)
        deep += "<w:sdt><w:sdtContent>";
    for (int i = 0; i < 20000; ++i)
        deep += "</w:sdtContent></w:sdt>";
    // This call is outside ErrorOf, so any exception fails the test.
    const std::string deepText =
        ConvertDocument(Docx("<w:p><w:r><w:t>top</w:t></w:r></w:p>" + deep));
    EXPECT_EQ(deepText, "top");
    std::string deepOdf;
    for (int i = 0; i < 20000; ++i)
        deepOdf += "<text:section>";
    for (int i = 0; i < 20000; ++i)
        deepOdf += "</text:section>";
    // The same depth of nested sections in ODT, placed after the one readable paragraph.
    EXPECT_EQ(ConvertDocument(Odt("<text:p>top</text:p>" + deepOdf)), "top");
    // 2 << 20 = 2,097,152 spaces in document.xml; the archive has no relationships, so the size
    // limit must fire before any part is looked up.
    const std::string bomb =
        Zip({{"[Content_Types].xml", "<Types/>"},
             {"word/document.xml", "<w:document>" + std::string(2 << 20, ' ') + "</w:document>"}});
    // Spaces compress well, so the archive stays small while its content expands past the limit.
    EXPECT_LT(bomb.size(), 100000u);
    EXPECT_NE(ErrorOf(bomb).find("too large once uncompressed"), std::string::npos)
        << ErrorOf(bomb);
}

// Truncations and byte flips of each sample: a clean text or a clean error, never a crash (the
// fuzz targets go further; this runs in every test build, under the sanitizers).
TEST(OfficeConverters, CorruptedSamplesNeverCrash) {
    // A fixed seed, so every run damages the samples in the same way.
    std::mt19937 random(12345);
    for (const char* file :
         {"nwe_test04.doc", "tika_testWORD_various.doc", "tika_testWORD6.doc",
          "tika_testWORD_text_box.docx", "tika_testFooter.odt", "tika_testPDFTwoTextBoxes.pdf"}) {
        SCOPED_TRACE(file);
        const std::string original = ReadBytes(kOffice / file);
        for (int round = 0; round < 40; ++round) {
            std::string damaged = original;
            // Rounds 0, 4, …, 36 (ten of the forty) truncate to a random length below the
            // original, possibly to nothing.
            if (round % 4 == 0) {
                damaged.resize(random() % damaged.size());
            } else {
                // Round r overwrites 1 + r random bytes: 2 in round 1, up to 40 in round 39. A
                // position can be hit twice.
                for (int flip = 0; flip < 1 + round; ++flip)
                    damaged[random() % damaged.size()] = static_cast<char>(random());
            }
            // Only ConversionError is an accepted failure; any other exception escapes and fails
            // the test, and any text that is returned must still pass ExpectShape.
            try {
                ExpectShape(ConvertDocument(damaged));
            } catch (const ConversionError&) {
            }
        }
    }
}

}  // namespace
}  // namespace gleanwell::rendax
