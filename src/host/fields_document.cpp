#include "fields_document.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_1252.h"
#include "platform/windows_paths.h"
#include "shell/error.h"

namespace gleanwell {

namespace {

const QString kSource = QStringLiteral("FieldsDocument");
constexpr qint64 kMaxFileSize = qint64{64} * 1024 * 1024;

// Everything the file holds is kept: comments, processing instructions, the declaration, the
// doctype and the whitespace between elements. Line ends are left as they are (no parse_eol),
// so a CR LF file stays CR LF.
constexpr unsigned kParseOptions = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

[[noreturn]] void RaiseNoField(const QString& what) {
    throw Error(kFieldsNoSuchField, kSource, what);
}

bool IsWhitespace(const char* text) {
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') {
            return false;
        }
    }
    return true;
}

// The indentation of `node`: what follows the last line break of the whitespace text in front
// of it, when there is such whitespace.
std::optional<std::string> IndentationOf(pugi::xml_node node) {
    if (node.parent().type() == pugi::node_document) {
        return std::string();  // the root element starts its line
    }
    const pugi::xml_node previous = node.previous_sibling();
    if (previous.type() != pugi::node_pcdata || !IsWhitespace(previous.value())) {
        return std::nullopt;
    }
    const std::string space = previous.value();
    const size_t lineBreak = space.rfind('\n');
    if (lineBreak == std::string::npos) {
        return std::nullopt;
    }
    return space.substr(lineBreak + 1);
}

// The line break the document uses between elements: CR LF when its first one is.
std::string LineBreakOf(pugi::xml_node node) {
    for (pugi::xml_node n = node; n; n = n.parent()) {
        for (pugi::xml_node child : n.children()) {
            if (child.type() == pugi::node_pcdata && IsWhitespace(child.value())) {
                const std::string space = child.value();
                const size_t lineBreak = space.find('\n');
                if (lineBreak != std::string::npos) {
                    return lineBreak > 0 && space[lineBreak - 1] == '\r' ? "\r\n" : "\n";
                }
            }
        }
    }
    return "\n";
}

// Appends a child element after the parent's last element child, indented like its siblings
// (or one step deeper than the parent) when the document is laid out on lines.
pugi::xml_node AppendElement(pugi::xml_node parent, const std::string& name) {
    pugi::xml_node lastElement;
    for (pugi::xml_node child = parent.last_child(); child; child = child.previous_sibling()) {
        if (child.type() == pugi::node_element) {
            lastElement = child;
            break;
        }
    }
    const std::optional<std::string> parentIndent = IndentationOf(parent);
    if (lastElement) {
        const std::optional<std::string> indent = IndentationOf(lastElement);
        if (!indent) {
            return parent.insert_child_after(name.c_str(), lastElement);
        }
        pugi::xml_node space = parent.insert_child_after(pugi::node_pcdata, lastElement);
        space.set_value((LineBreakOf(parent) + *indent).c_str());
        return parent.insert_child_after(name.c_str(), space);
    }
    const bool hasOnlyWhitespace =
        !parent.first_child() || (parent.first_child() == parent.last_child() &&
                                  parent.first_child().type() == pugi::node_pcdata &&
                                  IsWhitespace(parent.first_child().value()));
    if (!parentIndent || !hasOnlyWhitespace) {
        return parent.append_child(name.c_str());
    }
    // An empty parent on its own line: put the child on a line of its own, one step deeper,
    // taking the step from the parent's own indentation relative to its parent.
    std::string step = "  ";
    if (const std::optional<std::string> grandIndent = IndentationOf(parent.parent());
        grandIndent && parentIndent->size() > grandIndent->size()) {
        step = parentIndent->substr(grandIndent->size());
    }
    parent.remove_children();
    const std::string lineBreak = LineBreakOf(parent);
    parent.append_child(pugi::node_pcdata).set_value((lineBreak + *parentIndent + step).c_str());
    pugi::xml_node element = parent.append_child(name.c_str());
    parent.append_child(pugi::node_pcdata).set_value((lineBreak + *parentIndent).c_str());
    return element;
}

void SetText(pugi::xml_node element, const QString& value) {
    element.remove_children();
    if (!value.isEmpty()) {
        element.append_child(pugi::node_pcdata).set_value(ToUtf8(value).c_str());
    }
}

pugi::xml_node FindOrAppend(pugi::xml_node parent, const QString& name, bool create) {
    const std::string key = ToUtf8(name);
    pugi::xml_node child = parent.child(key.c_str());
    if (!child && create) {
        child = AppendElement(parent, key);
    }
    return child;
}

// The encoding named in the declaration of an 8-bit file that has no byte order mark.
QString DeclaredEncoding(const QByteArray& bytes) {
    if (!bytes.startsWith("<?xml")) {
        return {};
    }
    const qsizetype end = bytes.indexOf("?>");
    const QString declaration = QString::fromLatin1(bytes.left(end < 0 ? 200 : end));
    static const QRegularExpression pattern(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
    const QRegularExpressionMatch match = pattern.match(declaration);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool IsValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString ignored = decoder(bytes);
    return !decoder.hasError();
}

// The encoding of a file: its byte order mark, else the XML rules for UTF-16 without one,
// else its declaration (`codePage` receives a declared name other than the UTF and the two
// built-in 8-bit encodings). A file that declares nothing and is not valid UTF-8 was written in
// the Windows "ANSI" code page by a program that did not say so: it is read as Windows-1252, so
// that its accented letters survive an edit instead of becoming U+FFFD.
FileEncoding DetectEncoding(const QByteArray& bytes, qsizetype& markLength, std::string& codePage) {
    struct Mark {
        QByteArray bytes;
        FileEncoding encoding;
    };
    const Mark marks[] = {
        {QByteArray("\xEF\xBB\xBF", 3), FileEncoding::Utf8},
        {QByteArray("\xFF\xFE\x00\x00", 4), FileEncoding::Utf32LE},
        {QByteArray("\x00\x00\xFE\xFF", 4), FileEncoding::Utf32BE},
        {QByteArray("\xFF\xFE", 2), FileEncoding::Utf16LE},
        {QByteArray("\xFE\xFF", 2), FileEncoding::Utf16BE},
    };
    for (const Mark& mark : marks) {
        if (bytes.startsWith(mark.bytes)) {
            markLength = mark.bytes.size();
            return mark.encoding;
        }
    }
    markLength = 0;
    if (bytes.startsWith(QByteArray("<\0?\0", 4))) {
        return FileEncoding::Utf16LE;
    }
    if (bytes.startsWith(QByteArray("\0<\0?", 4))) {
        return FileEncoding::Utf16BE;
    }
    const QString declared = DeclaredEncoding(bytes);
    if (declared == u"windows-1252" || declared == u"cp1252" || declared == u"x-cp1252") {
        return FileEncoding::Windows1252;
    }
    if (declared == u"iso-8859-1" || declared == u"latin1" || declared == u"latin-1" ||
        declared == u"iso_8859-1") {
        return FileEncoding::Latin1;
    }
    if (declared.isEmpty()) {
        return IsValidUtf8(bytes) ? FileEncoding::Utf8 : FileEncoding::Windows1252;
    }
    if (declared == u"utf-8" || declared == u"utf8") {
        return FileEncoding::Utf8;
    }
    codePage = declared.toStdString();
    return FileEncoding::CodePage;
}

QStringConverter::Encoding QtEncodingOf(FileEncoding encoding) {
    switch (encoding) {
        case FileEncoding::Utf16LE:
            return QStringConverter::Utf16LE;
        case FileEncoding::Utf16BE:
            return QStringConverter::Utf16BE;
        case FileEncoding::Utf32LE:
            return QStringConverter::Utf32LE;
        case FileEncoding::Utf32BE:
            return QStringConverter::Utf32BE;
        default:
            return QStringConverter::Utf8;
    }
}

struct IconvCloser {
    void operator()(void* descriptor) const noexcept {
        if (descriptor != nullptr) {
            ::iconv_close(static_cast<iconv_t>(descriptor));
        }
    }
};
using Iconv = std::unique_ptr<void, IconvCloser>;

// A converter between UTF-8 and the code page; null when iconv does not know the code page.
Iconv OpenIconv(const std::string& to, const std::string& from) {
    const iconv_t descriptor = ::iconv_open(to.c_str(), from.c_str());
    return Iconv(descriptor == iconv_t(-1) ? nullptr : static_cast<void*>(descriptor));
}

// Converts all of `input`; false (with the offset of the fault) when some bytes cannot be.
bool Convert(void* descriptor, const QByteArray& input, QByteArray& output, qsizetype& fault) {
    ::iconv(static_cast<iconv_t>(descriptor), nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = size_t(input.size());
    output.clear();
    while (inLeft > 0) {
        char buffer[4096];
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = ::iconv(static_cast<iconv_t>(descriptor), &in, &inLeft, &out, &outLeft);
        output.append(buffer, qsizetype(sizeof buffer - outLeft));
        if (rc == size_t(-1) && errno != E2BIG) {
            fault = input.size() - qsizetype(inLeft);
            return false;
        }
    }
    char buffer[64];
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    ::iconv(static_cast<iconv_t>(descriptor), nullptr, nullptr, &out, &outLeft);
    output.append(buffer, qsizetype(sizeof buffer - outLeft));
    return true;
}

[[noreturn]] void RaiseUnreadableEncoding(const QString& path, const std::string& codePage,
                                          const QString& why) {
    throw Error(kFieldsFileAccess, kSource,
                QStringLiteral("The fields customization file %1 is in the encoding \"%2\", "
                               "which %3; it is left as it is.")
                    .arg(path, QString::fromStdString(codePage), why));
}

// The file's text as UTF-8, without its byte order mark. UTF-8 is taken as it is, so that
// bytes that are not valid UTF-8 survive a save unchanged. Raises kFieldsFileAccess for a code
// page that iconv does not know, or bytes that are not text in it.
QByteArray DecodeToUtf8(const QByteArray& bytes, qsizetype markLength, FileEncoding encoding,
                        const std::string& codePage, const QString& path) {
    QByteArray body = bytes.mid(markLength);
    switch (encoding) {
        case FileEncoding::Utf8:
            return body;
        case FileEncoding::Windows1252:
            return FromWindows1252(body).toUtf8();
        case FileEncoding::Latin1:
            return QString::fromLatin1(body).toUtf8();
        case FileEncoding::CodePage: {
            const Iconv decoder = OpenIconv("UTF-8", codePage);
            if (!decoder) {
                RaiseUnreadableEncoding(path, codePage, QStringLiteral("cannot be read here"));
            }
            QByteArray text;
            qsizetype fault = 0;
            if (!Convert(decoder.get(), body, text, fault)) {
                RaiseUnreadableEncoding(
                    path, codePage,
                    QStringLiteral("the file does not follow at byte %1").arg(fault + markLength));
            }
            return text;
        }
        default: {
            QStringDecoder decoder(QtEncodingOf(encoding), QStringConverter::Flag::Stateless);
            return QString(decoder(body)).toUtf8();
        }
    }
}

// Writes text in an 8-bit (or other non-Unicode) encoding one character at a time.
class CodePageWriter {
  public:
    CodePageWriter(FileEncoding encoding, const std::string& codePage) : m_encoding(encoding) {
        if (encoding == FileEncoding::CodePage) {
            m_encoder = OpenIconv(codePage, "UTF-8");
            QByteArray ascii;
            for (char c = ' '; c < 0x7F; ++c) {
                ascii += c;
            }
            m_asciiCompatible = m_encoder && Character(ascii) == ascii;
        }
    }
    bool IsOpen() const { return m_encoding != FileEncoding::CodePage || m_encoder != nullptr; }

    // The bytes of `utf8` (one character, or ASCII text when the encoding is compatible with
    // ASCII), or nothing when the encoding cannot hold it.
    std::optional<QByteArray> Character(const QByteArray& utf8) {
        const QString text = QString::fromUtf8(utf8);
        switch (m_encoding) {
            case FileEncoding::Windows1252: {
                const QByteArray bytes = ToWindows1252(text);
                return FromWindows1252(bytes) == text ? std::optional(bytes) : std::nullopt;
            }
            case FileEncoding::Latin1: {
                const QByteArray bytes = text.toLatin1();
                return QString::fromLatin1(bytes) == text ? std::optional(bytes) : std::nullopt;
            }
            default: {
                QByteArray bytes;
                qsizetype fault = 0;
                return Convert(m_encoder.get(), utf8, bytes, fault) ? std::optional(bytes)
                                                                    : std::nullopt;
            }
        }
    }
    bool CanWrite(char32_t c) {
        const char32_t one[] = {c};
        return Character(QString::fromUcs4(one, 1).toUtf8()).has_value();
    }

    // All of the text; a character the encoding cannot hold is written as a character
    // reference, which the caller allows only where XML reads references (text, attributes).
    QByteArray Text(const QString& text) {
        QByteArray out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c.unicode() < 0x80 && (m_encoding != FileEncoding::CodePage || m_asciiCompatible)) {
                out += char(c.unicode());
                continue;
            }
            char32_t code = c.unicode();
            qsizetype length = 1;
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(c, text[i + 1]);
                length = 2;
            }
            if (const auto bytes = Character(text.mid(i, length).toUtf8())) {
                out += *bytes;
            } else {
                const QByteArray reference = "&#" + QByteArray::number(quint32(code)) + ';';
                out += Character(reference).value_or(reference);
            }
            i += length - 1;
        }
        return out;
    }

  private:
    FileEncoding m_encoding;
    Iconv m_encoder;
    bool m_asciiCompatible = true;
};

// Where in the document a character the encoding cannot hold sits outside text and attribute
// values (in a name, a comment, CDATA, a processing instruction), where a character reference
// would not be read back as the character: a description of the first such place, or empty.
QString UnwritablePlace(pugi::xml_document& document, CodePageWriter& writer) {
    struct Walker : pugi::xml_tree_walker {
        CodePageWriter* writer = nullptr;
        QString place;
        bool Check(const char* text, const char* what) {
            const QString value = QString::fromUtf8(text);
            for (const char32_t c : value.toUcs4()) {
                if (c >= 0x80 && !writer->CanWrite(c)) {
                    place =
                        QStringLiteral("U+%1 in %2")
                            .arg(QString::number(quint32(c), 16).toUpper().rightJustified(4, u'0'),
                                 QString::fromLatin1(what));
                    return false;
                }
            }
            return true;
        }
        bool for_each(pugi::xml_node& node) override {
            switch (node.type()) {
                case pugi::node_element:
                    if (!Check(node.name(), "an element name")) {
                        return false;
                    }
                    for (const pugi::xml_attribute attribute : node.attributes()) {
                        if (!Check(attribute.name(), "an attribute name")) {
                            return false;
                        }
                    }
                    return true;
                case pugi::node_comment:
                    return Check(node.value(), "a comment");
                case pugi::node_cdata:
                    return Check(node.value(), "a CDATA section");
                case pugi::node_pi:
                    return Check(node.name(), "a processing instruction") &&
                           Check(node.value(), "a processing instruction");
                case pugi::node_doctype:
                    return Check(node.value(), "the document type");
                default:
                    return true;
            }
        }
    } walker;
    walker.writer = &writer;
    document.traverse(walker);
    return walker.place;
}

QByteArray EncodeFromUtf8(const QByteArray& text, FileEncoding encoding, bool byteOrderMark,
                          CodePageWriter& writer) {
    switch (encoding) {
        case FileEncoding::Utf8:
            return byteOrderMark ? QByteArray("\xEF\xBB\xBF") + text : text;
        case FileEncoding::Windows1252:
        case FileEncoding::Latin1:
        case FileEncoding::CodePage:
            return writer.Text(QString::fromUtf8(text));
        default: {
            QStringEncoder encoder(QtEncodingOf(encoding), byteOrderMark
                                                               ? QStringConverter::Flag::WriteBom
                                                               : QStringConverter::Flag::Default);
            return encoder(QString::fromUtf8(text));
        }
    }
}

// The whitespace in front of each top-level node (which the parser does not keep), and after
// the last, so that a save reproduces the lines around the root element.
std::vector<std::string> TopLevelSpacing(const pugi::xml_document& document,
                                         const QByteArray& text) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::vector<std::string> spacing;
    for (pugi::xml_node node : document.children()) {
        qsizetype at = std::min<qsizetype>(node.offset_debug(), text.size());
        while (at > 0 && text[at - 1] != '<') {
            --at;
        }
        qsizetype begin = at > 0 ? at - 1 : 0;
        const qsizetype end = begin;
        while (begin > 0 && isSpace(text[begin - 1])) {
            --begin;
        }
        spacing.push_back(text.mid(begin, end - begin).toStdString());
    }
    qsizetype begin = text.size();
    while (begin > 0 && isSpace(text[begin - 1])) {
        --begin;
    }
    spacing.push_back(text.mid(begin).toStdString());
    return spacing;
}

// "line L, column C" of a byte offset into UTF-8 text, both counted from 1.
QString PlaceOf(const QByteArray& text, qsizetype offset) {
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    const qsizetype column = QString::fromUtf8(text.mid(lineStart, offset - lineStart)).size() + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

// Drops the whitespace between elements, so that an indented save lays the document out
// afresh. The walk is pugixml's own, which does not recurse however deep the file nests.
void RemoveLayout(pugi::xml_document& document) {
    struct Collector : pugi::xml_tree_walker {
        std::vector<pugi::xml_node> layout;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() == pugi::node_pcdata && IsWhitespace(node.value()) &&
                node.parent().type() == pugi::node_element) {
                layout.push_back(node);
            }
            return true;
        }
    } collector;
    document.traverse(collector);
    for (pugi::xml_node node : collector.layout) {
        node.parent().remove_child(node);
    }
}

// What a file was when it was read, to tell whether it was rewritten since. The modification
// time has nanoseconds, and a rewrite through a rename gives a new inode even within one tick.
std::optional<FileStamp> StampOf(const QString& native) {
    struct stat status {};
    if (::stat(QFile::encodeName(native).constData(), &status) != 0) {
        return std::nullopt;
    }
    return FileStamp{quint64(status.st_dev),
                     quint64(status.st_ino),
                     qint64(status.st_size),
                     qint64(status.st_mtim.tv_sec),
                     qint64(status.st_mtim.tv_nsec),
                     status.st_uid,
                     status.st_gid,
                     status.st_mode};
}

// After a rename the new directory entry is durable only once the folder is flushed.
void SyncFolder(const QString& filePath) {
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

}  // namespace

QString ElementText(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node node = element.first_child(); node;) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            text += node.value();
        }
        // Walk the element's subtree in document order without recursion.
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != element && !node.next_sibling()) {
            node = node.parent();
        }
        if (!node || node == element) {
            break;
        }
        node = node.next_sibling();
    }
    return QString::fromStdString(text);
}

QString FieldDefinition::Name() const {
    return QString::fromUtf8(m_node.attribute("Name").value());
}

bool FieldDefinition::SetProperty(const QString& name, const QString& value, bool create) {
    if (!m_node) {
        RaiseNoField(QStringLiteral("Cannot set %1 on a field that does not exist.").arg(name));
    }
    const pugi::xml_node element = FindOrAppend(m_node, name, create);
    if (!element) {
        return false;
    }
    SetText(element, value);
    return true;
}

bool FieldDefinition::SetSubProperty(const QString& element, const QString& name,
                                     const QString& value, bool create) {
    if (!m_node) {
        RaiseNoField(
            QStringLiteral("Cannot set %1/%2 on a field that does not exist.").arg(element, name));
    }
    const pugi::xml_node group = FindOrAppend(m_node, element, create);
    if (!group) {
        return false;
    }
    const pugi::xml_node child = FindOrAppend(group, name, create);
    if (!child) {
        return false;
    }
    SetText(child, value);
    return true;
}

QString FieldDefinition::Property(const QString& name) const {
    return ElementText(m_node.child(ToUtf8(name).c_str()));
}

QString FieldDefinition::SubProperty(const QString& element, const QString& name) const {
    return ElementText(m_node.child(ToUtf8(element).c_str()).child(ToUtf8(name).c_str()));
}

void FieldsDocument::Load(const QString& path) {
    m_document.reset();
    m_path.clear();
    // A Windows path from the host's settings is reached through the drive table; messages
    // and Path() keep it as written.
    const QString native = NativePath(path);
    QFile file(native);
    if (native.isEmpty() || !file.exists()) {
        throw Error(kFieldsFileNotFound, kSource,
                    QStringLiteral("Fields customization file not found: %1").arg(path));
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(kFieldsFileAccess, kSource,
                    QStringLiteral("Cannot read the fields customization file %1: %2")
                        .arg(path, file.errorString()));
    }
    if (file.size() > kMaxFileSize) {
        throw Error(kFieldsFileAccess, kSource,
                    QStringLiteral("The fields customization file %1 is too large (%2 bytes).")
                        .arg(path)
                        .arg(file.size()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw Error(kFieldsFileAccess, kSource,
                    QStringLiteral("Cannot read the fields customization file %1: %2")
                        .arg(path, file.errorString()));
    }

    const std::optional<FileStamp> stamp = StampOf(native);
    qsizetype markLength = 0;
    std::string codePage;
    const FileEncoding encoding = DetectEncoding(bytes, markLength, codePage);
    const QByteArray text = DecodeToUtf8(bytes, markLength, encoding, codePage, path);
    const pugi::xml_parse_result result = m_document.load_buffer(
        text.constData(), size_t(text.size()), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        m_document.reset();
        throw Error(kFieldsFileMalformed, kSource,
                    QStringLiteral("The fields customization file %1 is not well-formed XML at "
                                   "%2 (byte %3): %4")
                        .arg(path, PlaceOf(text, qsizetype(result.offset)))
                        .arg(result.offset)
                        .arg(QString::fromUtf8(result.description())));
    }
    if (std::string_view(m_document.document_element().name()) != "Fields") {
        m_document.reset();
        throw Error(kFieldsFileMalformed, kSource,
                    QStringLiteral("%1 is not a fields customization file: its root element is "
                                   "not <Fields>.")
                        .arg(path));
    }
    m_encoding = encoding;
    m_codePage = codePage;
    m_byteOrderMark = markLength > 0;
    m_stamp = stamp;
    m_spacing = TopLevelSpacing(m_document, text);
    m_declaration.clear();
    if (text.startsWith("<?xml") && text.indexOf("?>") > 0) {
        m_declaration = text.left(text.indexOf("?>") + 2).toStdString();
    }
    m_path = path;
}

FieldDefinition FieldsDocument::GetField(const QString& name) const {
    const std::string key = ToUtf8(name);
    for (pugi::xml_node field : m_document.document_element().children("Field")) {
        if (key == field.attribute("Name").value()) {
            return FieldDefinition(field);
        }
    }
    return {};
}

FieldDefinition FieldsDocument::AddField(const QString& name, bool replaceExisting) {
    const pugi::xml_node root = m_document.document_element();
    if (!root) {
        RaiseNoField(
            QStringLiteral("Cannot add the field %1: no fields file is loaded.").arg(name));
    }
    if (FieldDefinition existing = GetField(name); !existing.IsNull()) {
        if (replaceExisting) {
            existing.Node().remove_children();
        }
        return existing;
    }
    pugi::xml_node field = AppendElement(root, "Field");
    field.append_attribute("Name").set_value(ToUtf8(name).c_str());
    return FieldDefinition(field);
}

void FieldsDocument::Save(const QString& path, bool reindent) {
    const QString target = path.isEmpty() ? m_path : path;
    if (!m_document.document_element() || target.isEmpty()) {
        RaiseNoField(QStringLiteral("Cannot save: no fields file is loaded."));
    }
    StringWriter writer;
    if (reindent) {
        pugi::xml_document copy;
        copy.reset(m_document);
        RemoveLayout(copy);
        copy.save(writer, "  ", pugi::format_indent | pugi::format_no_declaration,
                  pugi::encoding_utf8);
    } else {
        // Each top-level node with the whitespace it had in front of it.
        size_t index = 0;
        for (pugi::xml_node node : m_document.children()) {
            if (index < m_spacing.size()) {
                writer.text += m_spacing[index++];
            }
            if (node.type() == pugi::node_declaration && !m_declaration.empty()) {
                writer.text += m_declaration;  // as written, quotes and all
            } else {
                node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
            }
        }
        if (!m_spacing.empty()) {
            writer.text += m_spacing.back();
        }
    }
    auto refuse = [&](const QString& why) {
        throw Error(
            kFieldsFileAccess, kSource,
            QStringLiteral("Cannot save the fields customization file %1: %2").arg(target, why));
    };
    CodePageWriter codePageWriter(m_encoding, m_codePage);
    if (!codePageWriter.IsOpen()) {
        refuse(QStringLiteral("its encoding \"%1\" cannot be written here.")
                   .arg(QString::fromStdString(m_codePage)));
    }
    const bool eightBit = m_encoding == FileEncoding::Windows1252 ||
                          m_encoding == FileEncoding::Latin1 ||
                          m_encoding == FileEncoding::CodePage;
    if (eightBit) {
        if (const QString place = UnwritablePlace(m_document, codePageWriter); !place.isEmpty()) {
            refuse(QStringLiteral("its encoding cannot hold the character %1.").arg(place));
        }
    }
    const QByteArray bytes = EncodeFromUtf8(QByteArray::fromStdString(writer.text), m_encoding,
                                            m_byteOrderMark, codePageWriter);

    const QString native = NativePath(target);
    if (native.isEmpty()) {
        refuse(QStringLiteral("its drive is not mapped to a folder."));
    }
    // Saving over the file it was read from: refused when another program (the host) rewrote it
    // since, rather than overwrite that program's changes.
    const bool sameFile = path.isEmpty() || NativePath(m_path) == native;
    const std::optional<FileStamp> current = StampOf(native);
    if (sameFile && m_stamp && current != m_stamp) {
        refuse(
            QStringLiteral("it was changed by another program after it was read; load it "
                           "again and repeat the change."));
    }
    QSaveFile file(native);
    auto fail = [&](const QString& why) {
        file.cancelWriting();
        refuse(why);
    };
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file.errorString());
    }
    if (current) {
        // The new file takes the old one's owner and group where this user may set them (a
        // Customize folder shared through a group keeps working), then its mode, which a
        // change of owner may have narrowed.
        if (::fchown(file.handle(), current->owner, current->group) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(file.handle(), uid_t(-1), current->group);
        }
        ::fchmod(file.handle(), current->mode & 07777);
    }
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        fail(file.errorString());
    }
    if (::fsync(file.handle()) != 0) {
        fail(QString::fromLocal8Bit(strerror(errno)));
    }
    if (!file.commit()) {
        throw Error(kFieldsFileAccess, kSource,
                    QStringLiteral("Cannot save the fields customization file %1: %2")
                        .arg(target, file.errorString()));
    }
    SyncFolder(native);
    if (sameFile) {
        m_stamp = StampOf(native);
    }
}

}  // namespace gleanwell
