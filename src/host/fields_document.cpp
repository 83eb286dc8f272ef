#include "fields_document.h"

#include <fcntl.h>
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

// The encoding of a file: its byte order mark, else the XML rules for UTF-16 without one,
// else its declaration; UTF-8 when nothing says otherwise.
FileEncoding DetectEncoding(const QByteArray& bytes, qsizetype& markLength) {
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
    return FileEncoding::Utf8;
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
        case FileEncoding::Latin1:
            return QStringConverter::Latin1;
        default:
            return QStringConverter::Utf8;
    }
}

// The file's text as UTF-8, without its byte order mark. UTF-8 is taken as it is, so that
// bytes that are not valid UTF-8 survive a save unchanged.
QByteArray DecodeToUtf8(const QByteArray& bytes, qsizetype markLength, FileEncoding encoding) {
    QByteArray body = bytes.mid(markLength);
    switch (encoding) {
        case FileEncoding::Utf8:
            return body;
        case FileEncoding::Windows1252:
            return FromWindows1252(body).toUtf8();
        default: {
            QStringDecoder decoder(QtEncodingOf(encoding), QStringConverter::Flag::Stateless);
            return QString(decoder(body)).toUtf8();
        }
    }
}

QByteArray EncodeFromUtf8(const QByteArray& text, FileEncoding encoding, bool byteOrderMark) {
    switch (encoding) {
        case FileEncoding::Utf8:
            return byteOrderMark ? QByteArray("\xEF\xBB\xBF") + text : text;
        case FileEncoding::Windows1252:
            return ToWindows1252(QString::fromUtf8(text));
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

    qsizetype markLength = 0;
    const FileEncoding encoding = DetectEncoding(bytes, markLength);
    const QByteArray text = DecodeToUtf8(bytes, markLength, encoding);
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
    m_byteOrderMark = markLength > 0;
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
    const QByteArray bytes =
        EncodeFromUtf8(QByteArray::fromStdString(writer.text), m_encoding, m_byteOrderMark);

    const QString native = NativePath(target);
    if (native.isEmpty()) {
        throw Error(kFieldsFileAccess, kSource,
                    QStringLiteral("Cannot save the fields customization file %1: its drive is "
                                   "not mapped to a folder.")
                        .arg(target));
    }
    QSaveFile file(native);
    auto fail = [&](const QString& why) {
        file.cancelWriting();
        throw Error(
            kFieldsFileAccess, kSource,
            QStringLiteral("Cannot save the fields customization file %1: %2").arg(target, why));
    };
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file.errorString());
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
}

}  // namespace gleanwell
