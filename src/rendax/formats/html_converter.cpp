// HTML and Word-saved HTML. The bytes are decoded to UTF-8 first (the BOM, the declared charset
// when the bytes fit it, otherwise detection), because libxml2 2.9 silently stops at the first
// byte that a declared single-byte charset cannot hold. libxml2's tolerant HTML parser reads the
// page and reports its elements and text as it goes (no tree is built, so memory stays a small
// multiple of the page's size however many elements it holds); the layout follows those events:
// blocks, line breaks, lists and tables, and drops scripts, styles, the head and comments
// (conditional comments included).
#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "converter.h"
#include "encoding.h"
#include "format_signatures.h"
#include "text_builder.h"

namespace gleanwell::rendax {

namespace {

struct ParserDeleter {
    void operator()(htmlParserCtxt* parser) const { htmlFreeParserCtxt(parser); }
};
using ParserPtr = std::unique_ptr<htmlParserCtxt, ParserDeleter>;

void IgnoreParserMessage(void*, const char*, ...) {}

// The charset named by a <meta> tag or an XML declaration near the top, or "".
std::string DeclaredCharset(std::string_view bytes) {
    const std::string head = LowerAscii(bytes.substr(0, 8192));
    std::size_t at = 0;
    while ((at = head.find("charset", at)) != std::string::npos) {
        // Only inside a tag that is a <meta> (or the XML declaration's "encoding" below).
        const std::size_t tagStart = head.rfind('<', at);
        const std::size_t tagEnd = head.rfind('>', at);
        at += 7;
        if (tagStart == std::string::npos || (tagEnd != std::string::npos && tagEnd > tagStart) ||
            head.compare(tagStart, 5, "<meta") != 0) {
            continue;
        }
        while (at < head.size() &&
               (head[at] == ' ' || head[at] == '=' || head[at] == '"' || head[at] == '\'')) {
            ++at;
        }
        std::string name;
        while (at < head.size() &&
               (std::isalnum(static_cast<unsigned char>(head[at])) || head[at] == '-' ||
                head[at] == '_' || head[at] == '.' || head[at] == ':')) {
            name.push_back(head[at++]);
        }
        if (!name.empty()) {
            return name;
        }
    }
    if (head.compare(0, 5, "<?xml") == 0) {
        const std::size_t encoding = head.find("encoding=");
        const std::size_t close = head.find("?>");
        if (encoding != std::string::npos && encoding < close && encoding + 10 < head.size()) {
            const char quote = head[encoding + 9];
            const std::size_t end = head.find(quote, encoding + 10);
            if (end != std::string::npos) {
                return head.substr(encoding + 10, end - encoding - 10);
            }
        }
    }
    return {};
}

bool HasMultiByteUtf8(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return IsValidUtf8(bytes);
        }
    }
    return false;
}

std::string DecodeHtmlBytes(std::string_view bytes) {
    if (std::optional<std::string> text = DecodeAfterByteOrderMark(bytes)) {
        return std::move(*text);
    }
    // Valid multi-byte UTF-8 is UTF-8 whatever the page declares: text in another encoding
    // almost never forms valid sequences by chance.
    if (HasMultiByteUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string declared = DeclaredCharset(bytes);
    if (declared.compare(0, 6, "utf-16") == 0 || declared.compare(0, 6, "utf-32") == 0) {
        // Without a BOM the bytes are not UTF-16: a page that says so was saved otherwise.
        declared = "utf-8";
    }
    if (!declared.empty() && FitsCharset(bytes, declared)) {
        return DecodeCharset(bytes, declared);
    }
    const std::string detected = DetectCharset(bytes);
    if (!detected.empty() && LowerAscii(detected) != "ascii") {
        return DecodeCharset(bytes, detected);
    }
    return DecodeCharset(bytes, declared.empty() ? "windows-1252" : declared);
}

// Word's HTML marks what only it renders with "<![if ...]>" and "<![endif]>", which libxml2
// reads as text. The markers go; a list item's bullet ("<![if !supportLists]>" around a Symbol
// font character and blanks) becomes our own bullet element, a number stays as text.
std::string RemoveWordConditionals(const std::string& html) {
    if (html.find("<![") == std::string::npos) {
        return html;
    }
    std::string out;
    out.reserve(html.size());
    std::size_t at = 0;
    bool noMoreEnd = false;
    while (at < html.size()) {
        const std::size_t open = html.find("<![", at);
        if (open == std::string::npos) {
            out.append(html, at, std::string::npos);
            break;
        }
        out.append(html, at, open - at);
        const std::size_t close = html.find("]>", open);
        if (close == std::string::npos) {
            out.append(html, open, std::string::npos);
            break;
        }
        const std::string marker =
            LowerAscii(std::string_view(html).substr(open, close + 2 - open));
        at = close + 2;
        if (marker.compare(0, 5, "<![if") != 0) {
            if (marker.compare(0, 9, "<![cdata[") == 0) {
                out.append(html, open, close + 2 - open);  // not Word's: leave it to libxml2
            }
            continue;
        }
        if (marker.find("supportlists") == std::string::npos) {
            continue;
        }
        // Once no end marker follows, none follows any later marker either: searching again
        // for each of many unclosed markers would take quadratic time.
        const std::size_t end = noMoreEnd ? std::string::npos : html.find("<![endif]>", at);
        if (end == std::string::npos) {
            noMoreEnd = true;
            continue;
        }
        // The item's marker as text: tags, entities and blanks removed.
        std::string label;
        bool inTag = false;
        for (std::size_t i = at; i < end; ++i) {
            const char c = html[i];
            if (c == '<')
                inTag = true;
            if (!inTag && c != ' ' && c != '\t' && c != '\r' && c != '\n')
                label.push_back(c);
            if (c == '>')
                inTag = false;
        }
        for (std::size_t entity; (entity = label.find("&nbsp;")) != std::string::npos;) {
            label.erase(entity, 6);
        }
        bool numbered = false;
        for (char c : label) {
            if (c >= '0' && c <= '9')
                numbered = true;
        }
        if (numbered || (label.size() >= 2 && label.back() == '.')) {
            out.append(html, at, end - at);
        } else {
            out += "<rendax-bullet></rendax-bullet>";
        }
        at = end + 10;
    }
    return out;
}

enum class Kind {
    Inline,
    Bullet,
    Skip,
    Block,
    LineBreak,
    ListItem,
    List,
    OrderedList,
    Row,
    Cell,
    Pre,
    Table
};

Kind KindOf(const char* name) {
    struct Entry {
        const char* name;
        Kind kind;
    };
    static constexpr Entry kEntries[] = {{"rendax-bullet", Kind::Bullet},
                                         {"script", Kind::Skip},
                                         {"style", Kind::Skip},
                                         {"head", Kind::Skip},
                                         {"title", Kind::Skip},
                                         {"template", Kind::Skip},
                                         {"svg", Kind::Skip},
                                         {"math", Kind::Skip},
                                         {"select", Kind::Skip},
                                         {"object", Kind::Skip},
                                         {"iframe", Kind::Skip},
                                         {"br", Kind::LineBreak},
                                         {"li", Kind::ListItem},
                                         {"ul", Kind::List},
                                         {"ol", Kind::OrderedList},
                                         {"menu", Kind::List},
                                         {"dir", Kind::List},
                                         {"tr", Kind::Row},
                                         {"td", Kind::Cell},
                                         {"th", Kind::Cell},
                                         {"pre", Kind::Pre},
                                         {"xmp", Kind::Pre},
                                         {"listing", Kind::Pre},
                                         {"plaintext", Kind::Pre},
                                         {"table", Kind::Table},
                                         {"p", Kind::Block},
                                         {"div", Kind::Block},
                                         {"h1", Kind::Block},
                                         {"h2", Kind::Block},
                                         {"h3", Kind::Block},
                                         {"h4", Kind::Block},
                                         {"h5", Kind::Block},
                                         {"h6", Kind::Block},
                                         {"hr", Kind::Block},
                                         {"blockquote", Kind::Block},
                                         {"section", Kind::Block},
                                         {"article", Kind::Block},
                                         {"header", Kind::Block},
                                         {"footer", Kind::Block},
                                         {"nav", Kind::Block},
                                         {"aside", Kind::Block},
                                         {"main", Kind::Block},
                                         {"address", Kind::Block},
                                         {"dl", Kind::Block},
                                         {"dt", Kind::Block},
                                         {"dd", Kind::Block},
                                         {"form", Kind::Block},
                                         {"fieldset", Kind::Block},
                                         {"legend", Kind::Block},
                                         {"center", Kind::Block},
                                         {"figure", Kind::Block},
                                         {"figcaption", Kind::Block},
                                         {"caption", Kind::Block},
                                         {"thead", Kind::Block},
                                         {"tbody", Kind::Block},
                                         {"tfoot", Kind::Block},
                                         {"body", Kind::Block},
                                         {"details", Kind::Block},
                                         {"summary", Kind::Block},
                                         {"option", Kind::Block},
                                         {"textarea", Kind::Block}};
    for (const Entry& entry : kEntries) {
        if (std::strcmp(name, entry.name) == 0) {
            return entry.kind;
        }
    }
    return Kind::Inline;
}

class HtmlLayout {
  public:
    // Parses `utf8` with libxml2's HTML parser and lays out what it reports.
    std::string Run(const std::string& utf8) {
        ParserPtr parser(htmlCreateMemoryParserCtxt(utf8.data(), static_cast<int>(utf8.size())));
        if (!parser) {
            throw ConversionError("The HTML document cannot be read");
        }
        htmlSAXHandler handler{};
        handler.startElement = OnStartElement;
        handler.endElement = OnEndElement;
        handler.characters = OnCharacters;
        handler.cdataBlock = OnCharacters;
        *parser->sax = handler;
        parser->userData = this;
        htmlCtxtUseOptions(parser.get(), HTML_PARSE_RECOVER | HTML_PARSE_NOERROR |
                                             HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                             HTML_PARSE_NOIMPLIED | HTML_PARSE_IGNORE_ENC);
        xmlSwitchEncoding(parser.get(), XML_CHAR_ENCODING_UTF8);
        htmlParseDocument(parser.get());
        return m_out.Finish();
    }

  private:
    static void OnStartElement(void* context, const xmlChar* name, const xmlChar** /*atts*/) {
        static_cast<HtmlLayout*>(context)->StartElement(reinterpret_cast<const char*>(name));
    }
    static void OnEndElement(void* context, const xmlChar* name) {
        static_cast<HtmlLayout*>(context)->EndElement(reinterpret_cast<const char*>(name));
    }
    static void OnCharacters(void* context, const xmlChar* text, int length) {
        auto* layout = static_cast<HtmlLayout*>(context);
        if (layout->m_skipped == 0 && length > 0 && !layout->m_out.Full()) {
            layout->Text(std::string_view(reinterpret_cast<const char*>(text),
                                          static_cast<std::size_t>(length)));
        }
    }

    // An element whose content is not read (a script, or a bullet or line break that stands
    // for its content) counts its nested elements until it ends.
    void StartElement(const char* name) {
        if (m_skipped > 0) {
            ++m_skipped;
            return;
        }
        if (!Enter(KindOf(name))) {
            m_skipped = 1;
        }
    }

    void EndElement(const char* name) {
        if (m_skipped > 0 && --m_skipped > 0) {
            return;
        }
        Leave(KindOf(name));
    }

    void Text(std::string_view text) {
        // Numeric references to C1 controls mean Windows-1252 characters in practice (&#150;).
        std::string mapped;
        if (text.find('\xC2') != std::string_view::npos) {
            std::size_t at = 0;
            while (at < text.size()) {
                char32_t c = NextCodePoint(text, at);
                if (c >= 0x80 && c < 0xA0) {
                    c = Windows1252ToCodePoint(static_cast<unsigned char>(c));
                }
                AppendUtf8(mapped, c);
            }
            text = mapped;
        }
        if (m_pre > 0) {
            Visible();
            m_out.Append(text);
            return;
        }
        if (text.find_first_not_of(" \t\r\n\f") == std::string_view::npos) {
            if (!m_pendingBreak && !m_fresh) {
                m_out.AppendCollapsed(" ");
            }
            return;
        }
        Visible();
        m_out.AppendCollapsed(text);
    }

    // Visible text follows: a pending block break happens now.
    void Visible() {
        if (m_pendingBreak) {
            m_out.EnsureLineStart();
            m_pendingBreak = false;
        }
        m_fresh = false;
    }

    void Boundary() {
        if (!m_fresh) {
            m_pendingBreak = true;
        }
    }

    // An element begins; false when its content is not to be read.
    bool Enter(Kind kind) {
        switch (kind) {
            case Kind::Skip:
                return false;
            case Kind::Bullet:
                m_pendingBreak = false;
                m_out.StartListItem();
                m_fresh = true;
                return false;
            case Kind::LineBreak:
                m_pendingBreak = false;
                m_out.LineBreak();
                m_fresh = false;
                return false;
            case Kind::Block:
            case Kind::Table:
                Boundary();
                return true;
            case Kind::Pre:
                Boundary();
                ++m_pre;
                return true;
            case Kind::List:
                Boundary();
                m_lists.push_back(-1);
                return true;
            case Kind::OrderedList:
                Boundary();
                m_lists.push_back(0);
                return true;
            case Kind::ListItem: {
                m_pendingBreak = false;
                if (!m_lists.empty() && m_lists.back() >= 0) {
                    m_out.StartListItem(std::to_string(++m_lists.back()) + ".");
                } else {
                    m_out.StartListItem();
                }
                m_fresh = true;
                return true;
            }
            case Kind::Row:
                m_pendingBreak = false;
                m_out.EnsureLineStart();
                m_cells.push_back(0);
                m_fresh = true;
                return true;
            case Kind::Cell:
                m_pendingBreak = false;
                if (!m_cells.empty() && m_cells.back()++ > 0) {
                    m_out.Tab();
                }
                m_fresh = true;
                return true;
            case Kind::Inline:
                return true;
        }
        return true;
    }

    void Leave(Kind kind) {
        switch (kind) {
            case Kind::Block:
            case Kind::Table:
            case Kind::ListItem:
                Boundary();
                break;
            case Kind::Pre:
                --m_pre;
                Boundary();
                break;
            case Kind::List:
            case Kind::OrderedList:
                if (!m_lists.empty())
                    m_lists.pop_back();
                Boundary();
                break;
            case Kind::Row:
                if (!m_cells.empty())
                    m_cells.pop_back();
                m_pendingBreak = false;
                m_out.EndRow();
                m_fresh = false;
                break;
            default:
                break;
        }
    }

    TextBuilder m_out;
    int m_skipped = 0;            // open elements whose content is not read
    bool m_pendingBreak = false;  // a block ended or began: break before the next text
    bool m_fresh = true;          // nothing visible since a line, item or cell began
    int m_pre = 0;
    std::vector<int> m_lists;  // -1 for a bulleted list, else the last item number
    std::vector<int> m_cells;  // cells seen in each open row
};

class HtmlConverter final : public Converter {
  public:
    std::string_view Name() const override { return "HTML"; }

    int Sniff(std::string_view bytes) const override { return SniffHtml(bytes); }

    std::string Convert(std::string_view bytes) const override {
        // libxml2 reports recoverable faults through a global handler; a document's faults
        // are no one's business here, and standard output carries the protocol.
        xmlSetGenericErrorFunc(nullptr, IgnoreParserMessage);
        std::string utf8 = RemoveWordConditionals(DecodeHtmlBytes(bytes));
        if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) {
            throw ConversionError("The document is too large");
        }
        std::string text = HtmlLayout().Run(utf8);
        if (text.empty()) {
            // Success with no text would blank a candidate's record.
            throw ConversionError("The HTML document holds no readable text");
        }
        return text;
    }
};

}  // namespace

std::unique_ptr<Converter> MakeHtmlConverter() {
    return std::make_unique<HtmlConverter>();
}

}  // namespace gleanwell::rendax
