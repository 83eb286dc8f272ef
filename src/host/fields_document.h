// The host's fields customization file: the XML file that describes the fields of the
// candidate screen. FieldsDocument loads it, finds and adds fields, and saves it safely;
// FieldDefinition edits one field.
//
// Layout. The root element is <Fields>; each field is a <Field> child of the root that names
// the field in its Name attribute. A field's settings are its child elements, some of them
// grouped one level deeper (DataField, Control, Label). All values are element text.
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <Fields>
//     <!-- the screen's tabs -->
//     <Field Name="MainTab">
//       <Control><Caption>General | Contacts</Caption></Control>
//     </Field>
//     <Field Name="uuResumeText">
//       <Properties>5437</Properties>
//       <Caption>Resume Text:</Caption>
//       <Usage>ResumeText,Blinded</Usage>
//       <DataField><ID>uuResumeText</ID></DataField>
//       <Control><ID>uuResumeText</ID><CType>TextBoxMultiLine</CType></Control>
//       <Label><ID>uuResumeText</ID><Caption>Resume Text:</Caption></Label>
//     </Field>
//   </Fields>
//
// Anything else in the file (other elements and attributes, comments, processing
// instructions, the declaration, the encoding, a byte order mark, line breaks and
// indentation) is kept as it was when the file is saved. The file may be UTF-8, UTF-16 or
// UTF-32 (by byte order mark or declaration), or any other encoding its declaration names that
// iconv knows (ISO-8859-1 and Windows-1252 built in; windows-1250, iso-8859-2, ...); a file
// that names one iconv does not know is refused when it is loaded. A file that declares nothing
// and is not valid UTF-8 is read (and saved) as Windows-1252. In those encodings a character
// that the encoding cannot hold is saved as a character reference ("&#269;"); where XML reads
// no references (names, comments, CDATA) the save is refused and nothing is written.
#pragma once

#include <QString>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace gleanwell {

// The numbers of the errors raised here (the source is "FieldsDocument").
inline constexpr long kFieldsFileNotFound = 53;   // the file does not exist
inline constexpr long kFieldsFileAccess = 75;     // it cannot be read or written
inline constexpr long kFieldsFileMalformed = 31;  // it is not a well-formed fields file
inline constexpr long kFieldsNoSuchField = 91;    // an operation on a field that is not there

// One field of a FieldsDocument: a handle on the field's element, valid as long as the
// document it came from is alive and the field has not been removed. A default-constructed
// definition is null: Node() is empty and setting anything on it raises kFieldsNoSuchField.
class FieldDefinition {
  public:
    FieldDefinition() = default;
    explicit FieldDefinition(pugi::xml_node node) : m_node(node) {}

    bool IsNull() const { return !m_node; }
    // The field's element.
    pugi::xml_node Node() const { return m_node; }
    QString Name() const;

    // Sets the text of the field's child element `name` to `value`. When the element is
    // missing it is appended if `create` holds; otherwise nothing changes and false is
    // returned.
    bool SetProperty(const QString& name, const QString& value, bool create = true);

    // The same for the child `name` of the field's child element `element` (e.g. "Control",
    // "Caption"); with `create` a missing `element` is appended too.
    bool SetSubProperty(const QString& element, const QString& name, const QString& value,
                        bool create = true);

    // The text of the child `name`, or of `element`'s child `name`; empty when missing.
    QString Property(const QString& name) const;
    QString SubProperty(const QString& element, const QString& name) const;

  private:
    pugi::xml_node m_node;
};

// The encodings a fields file may be stored in; a save writes the one the file was read in.
// CodePage: another encoding named in the declaration ("windows-1250", "iso-8859-2", ...), read
// and written through iconv.
enum class FileEncoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Latin1, Windows1252, CodePage };

// What a file was when it was read: its identity, size and modification time (to tell whether
// it was rewritten since), and its owner, group and mode (which a save keeps).
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    uint owner = 0;
    uint group = 0;
    uint mode = 0;
    // Whether the file is the same one, unchanged; owner, group and mode are not compared.
    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedSeconds == other.modifiedSeconds &&
               modifiedNanoseconds == other.modifiedNanoseconds;
    }
};

// The text of an element: all its text and CDATA descendants joined in document order.
QString ElementText(pugi::xml_node element);

class FieldsDocument {
  public:
    // Reads the file at `path`, a native or a Windows path ("C:\Corvane\Fields.xml", reached
    // through the drive table; see NativePath). Raises gleanwell::Error naming the file as
    // written: kFieldsFileNotFound (also on a drive the table does not map), kFieldsFileAccess
    // (also for a file over 64 MB), or kFieldsFileMalformed with the line, column and byte
    // offset of the fault (also when the root element is not <Fields>). On failure the
    // document is left empty; nothing is ever written by Load.
    void Load(const QString& path);

    // The loaded document, for XPath searches (e.g. select_nodes("//Usage")) and edits.
    pugi::xml_document& Document() { return m_document; }
    const pugi::xml_document& Document() const { return m_document; }

    // The path Load read, as it was given, or empty.
    const QString& Path() const { return m_path; }

    // The first field of that name (exact, case-sensitive), or a null definition.
    FieldDefinition GetField(const QString& name) const;

    // Adds a field named `name` as the last child of the root element and returns it. When a field
    // of that name exists, no second entry is made: it is returned as it is, or emptied of its
    // settings first when `replaceExisting` holds. Raises kFieldsNoSuchField when nothing is
    // loaded.
    FieldDefinition AddField(const QString& name, bool replaceExisting = false);

    // Writes the document to `path` (native or Windows, as for Load), or to the loaded file
    // when `path` is empty, in the encoding it was read in. With `reindent` the whole document is
    // laid out afresh; otherwise its own layout is kept and new elements are indented like their
    // neighbours. The file is replaced atomically: the text goes to a temporary file in the same
    // folder, which is flushed to disk and renamed over the original (whose permissions it takes),
    // then the folder itself is flushed; a crash or a full disk leaves the old file intact. The
    // new file keeps the old one's owner and group where the user may set them. Raises
    // kFieldsFileAccess naming the file when it cannot be written (or lies on a drive that the
    // drive table does not map), when it is the loaded file and another program changed it
    // after Load (nothing is written then), or when its encoding cannot hold a character of a
    // name or comment; kFieldsNoSuchField when nothing is loaded.
    void Save(const QString& path = {}, bool reindent = false);

  private:
    pugi::xml_document m_document;
    QString m_path;
    FileEncoding m_encoding = FileEncoding::Utf8;
    std::string m_codePage;  // for FileEncoding::CodePage, as the declaration names it
    bool m_byteOrderMark = false;
    std::optional<FileStamp> m_stamp;    // the loaded file as it was read
    std::vector<std::string> m_spacing;  // whitespace around the top-level nodes
    std::string m_declaration;           // the XML declaration as the file had it
};

}  // namespace gleanwell
