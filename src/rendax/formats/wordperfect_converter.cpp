// WordPerfect (5.x to X-versions, the "\xFFWPC" files, often saved as ".doc") through libwpd,
// which calls back with the document's structure; we keep the text: paragraphs as lines,
// table cells separated by tabs, list items with a bullet or their number, headers and footers
// where the document defines them, footnotes and endnotes after the main text, comments never.
// A password-protected document fails with that reason; the signature's other files (graphics,
// macros) and unknown versions are named as not supported. libwpd reads the bytes in place, and
// stops reading once the text collected reaches the output limit (notes and main text together).
#include <librevenge-stream/librevenge-stream.h>
#include <librevenge/librevenge.h>
#include <libwpd/libwpd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter.h"
#include "format_signatures.h"
#include "text_builder.h"

namespace gleanwell::rendax {

namespace {

using librevenge::RVNGPropertyList;

// The document's bytes as libwpd reads them, in place (a string stream would copy them). Once
// `stop` is set it reads as ended, which brings libwpd's parse to a close.
class ByteStream final : public librevenge::RVNGInputStream {
  public:
    ByteStream(std::string_view bytes, const bool& stop) : m_bytes(bytes), m_stop(stop) {}

    bool isStructured() override { return false; }
    unsigned subStreamCount() override { return 0; }
    const char* subStreamName(unsigned /*id*/) override { return nullptr; }
    bool existsSubStream(const char* /*name*/) override { return false; }
    librevenge::RVNGInputStream* getSubStreamByName(const char* /*name*/) override {
        return nullptr;
    }
    librevenge::RVNGInputStream* getSubStreamById(unsigned /*id*/) override { return nullptr; }

    const unsigned char* read(unsigned long numBytes, unsigned long& numBytesRead) override {
        numBytesRead = 0;
        if (m_stop || numBytes == 0 || m_at >= m_bytes.size()) {
            return nullptr;
        }
        numBytesRead = std::min<unsigned long>(numBytes, m_bytes.size() - m_at);
        const auto* data = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_at);
        m_at += numBytesRead;
        return data;
    }

    int seek(long offset, librevenge::RVNG_SEEK_TYPE seekType) override {
        const long size = static_cast<long>(m_bytes.size());
        long base = 0;
        if (seekType == librevenge::RVNG_SEEK_CUR) {
            base = static_cast<long>(m_at);
        } else if (seekType == librevenge::RVNG_SEEK_END) {
            base = size;
        }
        // Offsets come from the document: an absurd one must not overflow.
        if (offset < -size - 1 || offset > size + 1) {
            m_at = offset < 0 ? 0 : m_bytes.size();
            return -1;
        }
        const long target = base + offset;
        m_at = static_cast<std::size_t>(std::clamp(target, 0L, size));
        return target < 0 || target > size ? -1 : 0;
    }

    long tell() override { return static_cast<long>(m_at); }
    bool isEnd() override { return m_stop || m_at >= m_bytes.size(); }

  private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
    const bool& m_stop;
};

// Collects the text of libwpd's callbacks. Every callback that draws or styles is empty.
class TextCollector final : public librevenge::RVNGTextInterface {
  public:
    // Set once the main text and the notes together reach the output limit.
    const bool& Full() const { return m_full; }

    std::string Finish() {
        const std::string notes = m_notes.Finish();
        if (!notes.empty()) {
            m_main.EnsureLineStart();
            m_main.Append(notes);
        }
        return m_main.Finish();
    }

    void setDocumentMetaData(const RVNGPropertyList& /*propList*/) override {}
    void startDocument(const RVNGPropertyList& /*propList*/) override {}
    void endDocument() override {}
    void definePageStyle(const RVNGPropertyList& /*propList*/) override {}
    void defineEmbeddedFont(const RVNGPropertyList& /*propList*/) override {}
    void openPageSpan(const RVNGPropertyList& /*propList*/) override {}
    void closePageSpan() override {}
    void openHeader(const RVNGPropertyList& /*propList*/) override { Begin(Target::Main); }
    void closeHeader() override { End(); }
    void openFooter(const RVNGPropertyList& /*propList*/) override { Begin(Target::Main); }
    void closeFooter() override { End(); }
    void defineParagraphStyle(const RVNGPropertyList& /*propList*/) override {}
    void openParagraph(const RVNGPropertyList& /*propList*/) override { LineStart(); }
    void closeParagraph() override {
        // An empty paragraph is a blank line, as in the other formats.
        if (TextBuilder* out = Out(); out != nullptr && !m_inCell) {
            out->LineBreak();
        } else {
            LineStart();
        }
    }
    void defineCharacterStyle(const RVNGPropertyList& /*propList*/) override {}
    void openSpan(const RVNGPropertyList& /*propList*/) override {}
    void closeSpan() override {}
    void openLink(const RVNGPropertyList& /*propList*/) override {}
    void closeLink() override {}
    void defineSectionStyle(const RVNGPropertyList& /*propList*/) override {}
    void openSection(const RVNGPropertyList& /*propList*/) override {}
    void closeSection() override {}
    void insertTab() override {
        if (TextBuilder* out = Out()) {
            out->Tab();
        }
    }
    void insertSpace() override { Text(" "); }
    void insertText(const librevenge::RVNGString& text) override { Text(text.cstr()); }
    void insertLineBreak() override {
        if (TextBuilder* out = Out()) {
            out->LineBreak();
        }
    }
    void insertField(const RVNGPropertyList& /*propList*/) override {}
    void openOrderedListLevel(const RVNGPropertyList& /*propList*/) override {
        m_lists.push_back(0);
    }
    void openUnorderedListLevel(const RVNGPropertyList& /*propList*/) override {
        m_lists.push_back(-1);
    }
    void closeOrderedListLevel() override { CloseList(); }
    void closeUnorderedListLevel() override { CloseList(); }
    void openListElement(const RVNGPropertyList& /*propList*/) override {
        TextBuilder* out = Out();
        if (out == nullptr) {
            return;
        }
        if (m_lists.empty() || m_lists.back() < 0) {
            out->StartListItem();
        } else {
            out->StartListItem(std::to_string(++m_lists.back()) + ".");
        }
    }
    void closeListElement() override { LineStart(); }
    void openFootnote(const RVNGPropertyList& /*propList*/) override { Begin(Target::Notes); }
    void closeFootnote() override { End(); }
    void openEndnote(const RVNGPropertyList& /*propList*/) override { Begin(Target::Notes); }
    void closeEndnote() override { End(); }
    void openComment(const RVNGPropertyList& /*propList*/) override { Begin(Target::None); }
    void closeComment() override { End(); }
    void openTextBox(const RVNGPropertyList& /*propList*/) override {}
    void closeTextBox() override {}
    void openTable(const RVNGPropertyList& /*propList*/) override { LineStart(); }
    void openTableRow(const RVNGPropertyList& /*propList*/) override {}
    void closeTableRow() override {
        if (TextBuilder* out = Out()) {
            out->EndRow();
        }
    }
    void openTableCell(const RVNGPropertyList& /*propList*/) override { m_inCell = true; }
    void closeTableCell() override {
        m_inCell = false;
        if (TextBuilder* out = Out()) {
            out->Tab();
        }
    }
    void insertCoveredTableCell(const RVNGPropertyList& /*propList*/) override {}
    void closeTable() override { LineStart(); }
    void openFrame(const RVNGPropertyList& /*propList*/) override {}
    void closeFrame() override {}
    void insertBinaryObject(const RVNGPropertyList& /*propList*/) override {}
    void insertEquation(const RVNGPropertyList& /*propList*/) override {}
    void openGroup(const RVNGPropertyList& /*propList*/) override {}
    void closeGroup() override {}
    void defineGraphicStyle(const RVNGPropertyList& /*propList*/) override {}
    void drawRectangle(const RVNGPropertyList& /*propList*/) override {}
    void drawEllipse(const RVNGPropertyList& /*propList*/) override {}
    void drawPolygon(const RVNGPropertyList& /*propList*/) override {}
    void drawPolyline(const RVNGPropertyList& /*propList*/) override {}
    void drawPath(const RVNGPropertyList& /*propList*/) override {}
    void drawConnector(const RVNGPropertyList& /*propList*/) override {}

  private:
    enum class Target : std::uint8_t { Main, Notes, None };

    // Where text goes now; nullptr when it is left out, or when the output is full.
    TextBuilder* Out() {
        m_full = m_full || m_main.Full() || m_notes.Full() ||
                 m_main.Size() + m_notes.Size() >= kMaxOutputBytes;
        if (m_full) {
            return nullptr;
        }
        switch (m_targets.empty() ? Target::Main : m_targets.back()) {
            case Target::Main:
                return &m_main;
            case Target::Notes:
                return &m_notes;
            case Target::None:
                break;
        }
        return nullptr;
    }

    void Begin(Target target) {
        // Inside a comment everything stays hidden, notes included.
        const bool hidden = !m_targets.empty() && m_targets.back() == Target::None;
        m_targets.push_back(hidden ? Target::None : target);
        LineStart();
    }

    void End() {
        LineStart();
        if (!m_targets.empty()) {
            m_targets.pop_back();
        }
    }

    void LineStart() {
        // Paragraphs inside a table cell stay on the row's line.
        if (TextBuilder* out = Out(); out != nullptr && !m_inCell) {
            out->EnsureLineStart();
        } else if (out != nullptr && !out->AtLineStart()) {
            out->Append(" ");
        }
    }

    void Text(const char* utf8) {
        if (TextBuilder* out = Out()) {
            out->Append(utf8);
        }
    }

    void CloseList() {
        if (!m_lists.empty()) {
            m_lists.pop_back();
        }
    }

    TextBuilder m_main;
    TextBuilder m_notes;
    std::vector<Target> m_targets;
    std::vector<int> m_lists;  // per open list level: the last number given, -1 for bullets
    bool m_inCell = false;
    bool m_full = false;
};

class WordPerfectConverter final : public Converter {
  public:
    std::string_view Name() const override { return "WordPerfect"; }

    int Sniff(std::string_view bytes) const override { return SniffWordPerfect(bytes); }

    std::string Convert(std::string_view bytes) const override {
        libwpd::WPDResult result = libwpd::WPD_UNKNOWN_ERROR;
        TextCollector collector;
        ByteStream input(bytes, collector.Full());
        try {
            const libwpd::WPDConfidence confidence =
                libwpd::WPDocument::isFileFormatSupported(&input);
            if (confidence == libwpd::WPD_CONFIDENCE_SUPPORTED_ENCRYPTION ||
                confidence == libwpd::WPD_CONFIDENCE_UNSUPPORTED_ENCRYPTION) {
                throw ConversionError("The WordPerfect document is password-protected");
            }
            if (confidence != libwpd::WPD_CONFIDENCE_EXCELLENT) {
                // The signature is shared by WordPerfect's graphics, macros and other files.
                throw ConversionError(
                    "The document's format (WordPerfect, but not a text document of a version "
                    "that can be read) is not supported");
            }
            input.seek(0, librevenge::RVNG_SEEK_SET);
            result = libwpd::WPDocument::parse(&input, &collector, nullptr);
        } catch (const ConversionError&) {
            throw;
        } catch (...) {
            result = libwpd::WPD_PARSE_ERROR;
        }
        if (collector.Full()) {
            result = libwpd::WPD_OK;  // the parse was cut short on purpose
        }
        switch (result) {
            case libwpd::WPD_OK:
                break;
            case libwpd::WPD_UNSUPPORTED_ENCRYPTION_ERROR:
            case libwpd::WPD_PASSWORD_MISSMATCH_ERROR:
                throw ConversionError("The WordPerfect document is password-protected");
            default:
                throw ConversionError("The WordPerfect document is damaged and cannot be read");
        }
        std::string text = collector.Finish();
        if (text.empty()) {
            // Success with no text would blank a candidate's record.
            throw ConversionError("The WordPerfect document holds no readable text");
        }
        return text;
    }
};

}  // namespace

std::unique_ptr<Converter> MakeWordPerfectConverter() {
    return std::make_unique<WordPerfectConverter>();
}

}  // namespace gleanwell::rendax
