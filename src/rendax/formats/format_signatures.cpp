/*
 * Each test looks only at the leading bytes and answers 0 or a fixed score, so any buffer can be
 * tested, including an empty or short one, where the prefix comparisons fail and give 0. The two
 * ZIP tests share one signature and tell DOCX from ODT by the entry names that ZipNamesContain
 * finds: a ZIP with a word/ entry scores 100 as DOCX, while one with only content.xml scores 20 as
 * DOCX and 60 as ODT.
 */
#include "format_signatures.h"

#include <string>

#include "encoding.h"
#include "xml_text.h"

namespace gleanwell::rendax {

namespace {

constexpr std::string_view kZipSignature("PK\x03\x04", 4);

}  // namespace

int SniffWord(std::string_view bytes) {
    constexpr std::string_view kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    return bytes.substr(0, kCompoundSignature.size()) == kCompoundSignature ? 100 : 0;
}

int SniffPdf(std::string_view bytes) {
    // The header may follow some junk; readers look in the first kilobyte.
    return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos ? 100 : 0;
}

int SniffWordPerfect(std::string_view bytes) {
    constexpr std::string_view kWordPerfectSignature = "\xFFWPC";
    return bytes.substr(0, kWordPerfectSignature.size()) == kWordPerfectSignature ? 100 : 0;
}

int SniffDocx(std::string_view bytes) {
    if (bytes.substr(0, 4) != kZipSignature) {
        return 0;
    }
    // Any other ZIP container is taken too, to be refused with a clear reason.
    return ZipNamesContain(bytes, "word/") ? 100 : 20;
}

int SniffOdt(std::string_view bytes) {
    if (bytes.substr(0, 4) != kZipSignature) {
        return 0;
    }
    // The first entry is the uncompressed "mimetype".
    if (bytes.substr(0, 200).find("application/vnd.oasis.opendocument.text") !=
        std::string_view::npos) {
        return 100;
    }
    return ZipNamesContain(bytes, "content.xml") && !ZipNamesContain(bytes, "word/") ? 60 : 0;
}

int SniffHtml(std::string_view bytes) {
    std::string head;
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        // A two-byte BOM means UTF-16: up to 4096 bytes after it are turned into UTF-8, with the
        // byte order chosen by whether the first BOM byte is 0xFE.
        head = LowerAscii(Utf16ToUtf8(bytes.substr(2, 4096), bytes[0] == '\xFE'));
    } else {
        head = LowerAscii(bytes.substr(bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0, 4096));
    }
    const std::size_t start = head.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return 0;
    }
    const std::string_view view = std::string_view(head).substr(start);
    if (view.substr(0, 14) == "<!doctype html" || view.substr(0, 5) == "<html") {
        return 90;
    }
    static constexpr std::string_view kTags[] = {"<html", "<body", "<head", "<meta ", "<table",
                                                 "<div",  "<p>",   "<p ",   "<br"};
    for (std::string_view tag : kTags) {
        if (view.find(tag) != std::string_view::npos) {
            // The score depends on whether the page opens with a tag: "Hello <br>" scores 20,
            // while "<p>Hi" scores 80.
            return view.front() == '<' ? 80 : 20;
        }
    }
    return 0;
}

}  // namespace gleanwell::rendax
