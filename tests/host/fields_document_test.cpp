/*
 * Tests FieldsDocument, which loads a fields XML file, lets callers read and change Field entries
 * through FieldDefinition, and writes the file back. The cases pin down what a load failure
 * reports, and that a save without edits gives back the original bytes in each encoding shown.
 * They also cover how characters an eight-bit code page lacks are written and how new entries are
 * indented. For Save, they check that mode and owner are kept, that no temporary file is left, and
 * that it refuses when the file changed after Load. Windows paths reach local folders through a
 * drive table in a registry export named by an environment variable.
 */
#include "host/fields_document.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "shell/error.h"
#include "support/qt_printers.h"
#include "support/scoped_environment.h"

namespace gleanwell {
namespace {

class FieldsDocumentTest : public ::testing::Test {
  protected:
    // Writes into the test's temporary folder, replacing any file of the same name.
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("fields.xml")) {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Runs `action` and returns the gleanwell::Error it raises (failing when it raises none).
    template <typename Action>
    static Error Raised(Action action) {
        try {
            action();
        } catch (const Error& error) {
            return error;
        }
        // Reached only when the action returned normally. The placeholder numbered 0 lets the
        // caller's checks still run, and exceptions of other types pass through.
        ADD_FAILURE() << "no error raised";
        return Error(0, {}, {});
    }

    QTemporaryDir m_folder;
};

TEST_F(FieldsDocumentTest, LoadFailuresNameTheFileAndThePlace) {
    struct Case {
        const char* name;
        QByteArray bytes;  // empty: no file at all
        long number;
        const char* place;
    };
    const Case cases[] = {
        {"missing", {}, kFieldsFileNotFound, ""},
        {"unclosed element", "<Fields>\n  <Field Name=\"a\">\n  </Feld>\n</Fields>\n",
         kFieldsFileMalformed, "line 3"},
        {"empty file", " ", kFieldsFileMalformed, "line 1"},
        {"foreign root", "<Other/>", kFieldsFileMalformed, "<Fields>"},
        {"bad attribute", "<Fields><Field Name=a/></Fields>", kFieldsFileMalformed,
         "line 1, column 21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            c.bytes.isEmpty() ? m_folder.filePath(QStringLiteral("none.xml")) : Write(c.bytes);
        FieldsDocument document;
        const Error error = Raised([&] { document.Load(path); });
        EXPECT_EQ(error.Number(), c.number);
        EXPECT_EQ(error.Source(), "FieldsDocument");
        EXPECT_TRUE(error.Description().contains(path)) << error.what();
        EXPECT_TRUE(error.Description().contains(QString::fromLatin1(c.place))) << error.what();
        // A failed load leaves nothing loaded, so GetField finds no field.
        EXPECT_TRUE(document.GetField(QStringLiteral("a")).IsNull());
        if (!c.bytes.isEmpty()) {
            EXPECT_EQ(Read(path), c.bytes);  // Load never writes
        }
        // No file is created in the missing case, and no other file appears in the rest.
        EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files).size(), c.bytes.isEmpty() ? 0 : 1);
    }
}

TEST_F(FieldsDocumentTest, AFolderIsNotReadable) {
    FieldsDocument document;
    // A folder is reported as an access error, not as a missing or malformed file.
    const Error error = Raised([&] { document.Load(m_folder.path()); });
    EXPECT_EQ(error.Number(), kFieldsFileAccess);
    EXPECT_TRUE(error.Description().contains(m_folder.path())) << error.what();
}

TEST_F(FieldsDocumentTest, SaveWithoutChangesGivesTheSameBytesInEveryEncoding) {
    // The body holds things a rewrite could lose: CR LF line ends, a comment, an extra attribute,
    // an escaped ampersand, a processing instruction and a CDATA section. A save with no edits
    // must give back the same bytes in each encoding below, byte order marks and declarations
    // included.
    const QByteArray body =
        "<Fields>\r\n  <!-- keep me -->\r\n  <Field Name=\"MainTab\" Extra=\"1\">"
        "<Control><Caption>A &amp; B</Caption></Control></Field>\r\n"
        "  <?host-note keep?>\r\n  <Field Name=\"x\"><Caption><![CDATA[<raw>]]></Caption>"
        "</Field>\r\n</Fields>\r\n";
    const QString utf16Text = QString::fromUtf8("<?xml version=\"1.0\"?>\r\n" + body)
                                  .replace(QStringLiteral("keep me"), QStringLiteral("Grüße"));
    // A UTF-16 file is the FF FE byte order mark followed by the text's code units.
    const QByteArray utf16 =
        QByteArray("\xFF\xFE", 2) +
        QByteArray(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"utf-8 with BOM and CR LF",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + body},
        {"no declaration", body},
        {"utf-16le", utf16},
        {"windows-1252",
         "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\n<Fields><Field Name=\"\xE9\x80\">"
         "<Caption>Caf\xE9 \x93quoted\x94</Caption></Field></Fields>"},
        {"iso-8859-1",
         "<?xml version='1.0' encoding='ISO-8859-1'?>\n<Fields><Field Name=\"\xE9\"/></Fields>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(c.bytes);
        FieldsDocument document;
        document.Load(path);
        document.Save();
        EXPECT_EQ(Read(path), c.bytes);
    }
}

TEST_F(FieldsDocumentTest, NonAsciiFieldNamesAndValuesSurviveEightBitEncodings) {
    const QString path = Write(
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Fields>\n  <Field Name=\"Caf\xE9\">"
        "<Caption>\x80 5</Caption></Field>\n</Fields>\n");
    FieldsDocument document;
    document.Load(path);
    FieldDefinition field = document.GetField(QStringLiteral("Café"));
    ASSERT_FALSE(field.IsNull());
    EXPECT_EQ(field.Property(QStringLiteral("Caption")), QStringLiteral("€ 5"));
    // The name and caption are decoded through the declared code page on Load. On Save the new
    // caption is encoded back through that page as its own bytes, not as character references.
    field.SetProperty(QStringLiteral("Caption"), QStringLiteral("Résumé"));
    document.Save();
    EXPECT_TRUE(Read(path).contains("<Caption>R\xE9sum\xE9</Caption>"));
}

TEST_F(FieldsDocumentTest, EightBitFilesKeepEveryCharacterThroughAnEdit) {
    // Each file's MainTab caption has an accented letter of its code page; the edit appends a
    // tab whose name the code page may not hold.
    struct Case {
        const char* name;
        QByteArray declaration;
        QByteArray caption;        // as the file holds it
        const char* captionText;   // what it reads as
        QByteArray savedAddition;  // how " | Résumé Čeština 😀" is written
    };
    // Passed to SetSubProperty as decoded UTF-8 text, so the document holds it as characters.
    const QByteArray addition =
        " | R\xC3\xA9sum\xC3\xA9 \xC4\x8C"
        "e\xC5\xA1tina \xF0\x9F\x98\x80";
    // A character the declared page holds is written as that page's byte, and any other as a
    // decimal character reference. So the same addition comes out differently per page, and the
    // emoji is a reference in each. A file without a declaration whose bytes are not UTF-8 is read
    // and written like the windows-1252 case.
    const Case cases[] = {
        {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n", "G\xE9n\xE9ral",
         "Général", " | R\xE9sum\xE9 &#268;e\x9Atina &#128512;"},
        {"iso-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n", "G\xE9n\xE9ral",
         "Général", " | R\xE9sum\xE9 &#268;e&#353;tina &#128512;"},
        {"windows-1250", "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n",
         "\x8A"
         "ablona",
         "Šablona",
         " | R\xE9sum\xE9 \xC8"
         "e\x9Atina &#128512;"},
        {"iso-8859-2", "<?xml version='1.0' encoding='iso-8859-2'?>\n",
         "\xA9"
         "ablona",
         "Šablona",
         " | R\xE9sum\xE9 \xC8"
         "e\xB9tina &#128512;"},
        {"no declaration, not UTF-8", "", "G\xE9n\xE9ral", "Général",
         " | R\xE9sum\xE9 &#268;e\x9Atina &#128512;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = c.declaration +
                                  "<Fields><Field Name=\"MainTab\"><Control><Caption>" + c.caption +
                                  "</Caption></Control></Field></Fields>";
        const QString path = Write(before);
        FieldsDocument document;
        document.Load(path);
        FieldDefinition tab = document.GetField(QStringLiteral("MainTab"));
        const QString caption =
            tab.SubProperty(QStringLiteral("Control"), QStringLiteral("Caption"));
        EXPECT_EQ(caption, QString::fromUtf8(c.captionText));
        tab.SetSubProperty(QStringLiteral("Control"), QStringLiteral("Caption"),
                           caption + QString::fromUtf8(addition));
        document.Save();
        // Only the appended text may differ from the original; the declaration, the existing bytes
        // and the layout stay as they were.
        QByteArray expected = before;
        expected.replace("</Caption>", c.savedAddition + "</Caption>");
        EXPECT_EQ(Read(path), expected);
        FieldsDocument reloaded;
        reloaded.Load(path);
        // Reading the saved file back turns the references into the same characters again.
        EXPECT_EQ(reloaded.GetField(QStringLiteral("MainTab"))
                      .SubProperty(QStringLiteral("Control"), QStringLiteral("Caption")),
                  QString::fromUtf8(c.captionText) + QString::fromUtf8(addition));
    }
}

TEST_F(FieldsDocumentTest, EncodingsThatCannotBeKeptAreRefusedAndNothingIsWritten) {
    // An encoding nobody here can read: refused at Load.
    const QByteArray unknown =
        "<?xml version=\"1.0\" encoding=\"x-no-such-code-page\"?>\n<Fields>\xE9</Fields>";
    const QString unknownPath = Write(unknown, QStringLiteral("unknown.xml"));
    FieldsDocument document;
    Error error = Raised([&] { document.Load(unknownPath); });
    // An encoding that cannot be read is refused at Load, with its name and the path in the
    // description, and the file is left as it was.
    EXPECT_EQ(error.Number(), kFieldsFileAccess);
    EXPECT_TRUE(error.Description().contains("x-no-such-code-page")) << error.what();
    EXPECT_TRUE(error.Description().contains(unknownPath)) << error.what();
    EXPECT_EQ(Read(unknownPath), unknown);

    // A character the encoding cannot hold where no reference can stand for it: refused at Save.
    const QByteArray latin = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<Fields/>";
    const QString latinPath = Write(latin, QStringLiteral("latin.xml"));
    document.Load(latinPath);
    // Inside a comment a character reference would be read as plain text, so a character the page
    // lacks cannot be written there. Save must refuse, naming the code point and the kind of node,
    // and must not touch the file.
    document.Document().document_element().append_child(pugi::node_comment).set_value("\xC4\x8C");
    error = Raised([&] { document.Save(); });
    EXPECT_EQ(error.Number(), kFieldsFileAccess);
    EXPECT_TRUE(error.Description().contains("U+010C in a comment")) << error.what();
    EXPECT_EQ(Read(latinPath), latin);
}

TEST_F(FieldsDocumentTest, AddFieldMakesOneEntryIndentedLikeItsNeighbours) {
    const QString path = Write(
        "<Fields>\n    <Field Name=\"MainTab\">\n        <Control/>\n    </Field>\n"
        "    <!-- end -->\n</Fields>\n");
    FieldsDocument document;
    document.Load(path);
    // AddField puts the new entry after the last Field and before the trailing comment, using the
    // indentation the file already has. SetSubProperty creates missing elements, which turns the
    // empty Control into an indented pair of tags.
    FieldDefinition added = document.AddField(QStringLiteral("New"));
    added.SetProperty(QStringLiteral("Caption"), QStringLiteral("New:"));
    added.SetSubProperty(QStringLiteral("Control"), QStringLiteral("ID"), QStringLiteral("c1"));
    // Adding a name that is already present returns the existing entry, not a second one.
    EXPECT_EQ(document.AddField(QStringLiteral("New")).Node(), added.Node());
    // With its last argument false, a setter does not create a missing property or element and
    // returns false.
    EXPECT_FALSE(added.SetProperty(QStringLiteral("Missing"), QStringLiteral("v"), false));
    EXPECT_FALSE(added.SetSubProperty(QStringLiteral("Label"), QStringLiteral("ID"),
                                      QStringLiteral("v"), false));
    document.GetField(QStringLiteral("MainTab"))
        .SetSubProperty(QStringLiteral("Control"), QStringLiteral("Caption"), QStringLiteral("A"));
    document.Save();
    EXPECT_EQ(Read(path),
              "<Fields>\n    <Field Name=\"MainTab\">\n        <Control>\n"
              "            <Caption>A</Caption>\n        </Control>\n    </Field>\n"
              "    <Field Name=\"New\">\n        <Caption>New:</Caption>\n"
              "        <Control>\n            <ID>c1</ID>\n        </Control>\n    </Field>\n"
              "    <!-- end -->\n</Fields>\n");

    FieldsDocument reloaded;
    reloaded.Load(path);
    EXPECT_EQ(reloaded.GetField(QStringLiteral("New"))
                  .SubProperty(QStringLiteral("Control"), QStringLiteral("ID")),
              "c1");
    EXPECT_EQ(reloaded.Document().select_nodes("//Field[@Name='New']").size(), 1u);

    // Replacing an existing entry empties it rather than adding a second one.
    FieldDefinition replaced = reloaded.AddField(QStringLiteral("New"), true);
    EXPECT_EQ(replaced.Property(QStringLiteral("Caption")), "");
    EXPECT_EQ(reloaded.Document().select_nodes("//Field[@Name='New']").size(), 1u);
}

TEST_F(FieldsDocumentTest, SaveReplacesTheFileAtomicallyAndKeepsItsPermissions) {
    const QByteArray original = "<Fields><Field Name=\"a\"/></Fields>";
    const QString path = Write(original);
    // Save must carry the old file's mode, 0640 here, over to the file it writes.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    FieldsDocument document;
    document.Load(path);
    document.AddField(QStringLiteral("b"));
    document.Save();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("fields.xml")});  // no temporary file left behind

    // A folder that cannot be written to: the error names the file, the original is intact.
    const QByteArray saved = Read(path);
    // The superuser ignores folder permissions, so this part runs only for other users. A folder
    // without write permission makes Save fail even though the file itself stays writable. That
    // shows Save must create an entry in the folder rather than write the file in place.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(m_folder.path()).constData(), 0500), 0);
        document.AddField(QStringLiteral("c"));
        const Error error = Raised([&] { document.Save(); });
        ::chmod(QFile::encodeName(m_folder.path()).constData(), 0700);
        EXPECT_EQ(error.Number(), kFieldsFileAccess);
        EXPECT_TRUE(error.Description().contains(path));
        EXPECT_EQ(Read(path), saved);
    }
    // A target in a folder that does not exist fails the same way and leaves the loaded file
    // alone.
    const Error error = Raised([&] { document.Save(m_folder.filePath("no/such/dir/f.xml")); });
    EXPECT_EQ(error.Number(), kFieldsFileAccess);
    EXPECT_EQ(Read(path), saved);
}

TEST_F(FieldsDocumentTest, AFileRewrittenSinceLoadIsNotOverwritten) {
    const QString path = Write("<Fields><Field Name=\"a\"/></Fields>");
    FieldsDocument document;
    document.Load(path);
    document.AddField(QStringLiteral("mine"));
    // The host saves its own change meanwhile, of the same size, within the same second.
    QFile host(path);
    ASSERT_TRUE(host.open(QIODevice::ReadWrite));
    // Offset 21 is the 'a' of Name="a": eight bytes of '<Fields>', six of '<Field', a blank,
    // 'Name=' and the quote. So the host's edit keeps the size and may fall in the same second,
    // and Save must still notice it.
    ASSERT_TRUE(host.seek(21));
    host.write("b");
    host.close();
    const QByteArray theirs = Read(path);
    const Error error = Raised([&] { document.Save(); });
    EXPECT_EQ(error.Number(), kFieldsFileAccess);
    EXPECT_TRUE(error.Description().contains("changed by another program")) << error.what();
    EXPECT_EQ(Read(path), theirs);
    // Saved elsewhere it goes; and a save of its own does not count as someone else's change.
    document.Save(m_folder.filePath("copy.xml"));
    FieldsDocument again;
    again.Load(path);
    again.AddField(QStringLiteral("x"));
    // Two saves in a row by one document both succeed, so after its own save Save compares against
    // the file it wrote, not the one it loaded.
    again.Save();
    again.AddField(QStringLiteral("y"));
    again.Save();
    EXPECT_TRUE(Read(path).contains("Name=\"y\""));
}

TEST_F(FieldsDocumentTest, SaveKeepsTheFilesOwnerAndGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a file to another user";
    }
    const QString path = Write("<Fields/>");
    const QByteArray native = QFile::encodeName(path);
    // Owner, group and mode, including the setgid bit of 02664, must carry over to the new file.
    // Only the superuser can set up a file owned by someone else.
    ASSERT_EQ(::chown(native.constData(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(native.constData(), 02664), 0);
    FieldsDocument document;
    document.Load(path);
    document.AddField(QStringLiteral("b"));
    document.Save();
    struct stat status {};
    ASSERT_EQ(::stat(native.constData(), &status), 0);
    EXPECT_EQ(status.st_uid, 4321u);
    EXPECT_EQ(status.st_gid, 8765u);
    EXPECT_EQ(status.st_mode & 07777, 02664u);
    EXPECT_TRUE(Read(path).contains("Name=\"b\""));
}

// The host's settings name the file as a Windows program sees it.
TEST_F(FieldsDocumentTest, WindowsPathsReachTheFileThroughTheDriveTable) {
    // A registry export named by GLEANWELL_REGISTRY maps drive C: to the test folder. The loaded
    // Windows path differs in case from the folder and file on disk yet still reaches them, while
    // Path keeps the form it was given.
    const QString hive = Write("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\n\"C:\"=\"" +
                                   m_folder.path().toUtf8() + "\"\n",
                               QStringLiteral("drives.reg"));
    ScopedEnvironment environment;
    environment.Set("GLEANWELL_REGISTRY", hive);
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("Corvane")));
    const QString native =
        Write("<Fields>\n  <Field Name=\"a\"/>\n</Fields>\n", QStringLiteral("Corvane/Fields.xml"));

    const QString written = QStringLiteral("c:\\CORVANE\\fields.XML");
    FieldsDocument document;
    document.Load(written);
    EXPECT_EQ(document.Path(), written);
    document.AddField(QStringLiteral("b"));
    document.Save();
    // The new entry copies the two-space indentation of its neighbour.
    EXPECT_EQ(Read(native), "<Fields>\n  <Field Name=\"a\"/>\n  <Field Name=\"b\"/>\n</Fields>\n");
    document.Save(QStringLiteral("C:\\Corvane\\Copy.xml"));
    EXPECT_EQ(Read(m_folder.filePath(QStringLiteral("Corvane/Copy.xml"))), Read(native));
    // Saving leaves no stray file in either folder, and the copy lands beside the original in the
    // mapped folder.
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::Files), QStringList{"drives.reg"});
    EXPECT_EQ(QDir(m_folder.filePath("Corvane")).entryList(QDir::Files),
              QStringList({"Copy.xml", "Fields.xml"}));

    // Failures name the file as it was written.
    struct Case {
        const char* path;
        long number;
    };
    // A drive the table does not map is reported as not found at Load, while a Save to it gives an
    // access error.
    const Case cases[] = {
        {R"(C:\Corvane\Missing.xml)", kFieldsFileNotFound},
        {R"(Q:\Corvane\Fields.xml)", kFieldsFileNotFound},  // a drive the table does not map
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        FieldsDocument other;
        const Error error = Raised([&] { other.Load(path); });
        EXPECT_EQ(error.Number(), c.number);
        EXPECT_TRUE(error.Description().contains(path)) << error.what();
    }
    const Error error = Raised([&] { document.Save(QStringLiteral("Q:\\Fields.xml")); });
    EXPECT_EQ(error.Number(), kFieldsFileAccess);
    EXPECT_TRUE(error.Description().contains(QStringLiteral("Q:\\Fields.xml"))) << error.what();
}

TEST_F(FieldsDocumentTest, NothingLoaded) {
    FieldsDocument document;
    EXPECT_TRUE(document.GetField(QStringLiteral("a")).IsNull());
    // With no file loaded, AddField, Save and a setter on an empty FieldDefinition all raise
    // kFieldsNoSuchField, while GetField gives a null field.
    EXPECT_EQ(Raised([&] { document.AddField(QStringLiteral("a")); }).Number(), kFieldsNoSuchField);
    EXPECT_EQ(Raised([&] { document.Save(); }).Number(), kFieldsNoSuchField);
    EXPECT_EQ(Raised([] { FieldDefinition().SetProperty("a", "b"); }).Number(), kFieldsNoSuchField);
}

TEST_F(FieldsDocumentTest, DeeplyNestedFileIsHandledWithoutRecursion) {
    // Two hundred thousand nested elements. Load, the XPath search, ElementText and Save must each
    // get through every level, and ElementText on the Field reaches the Usage text at the bottom.
    // The saved file keeps every level.
    constexpr int kDepth = 200000;
    QByteArray bytes = "<Fields><Field Name=\"deep\">";
    for (int i = 0; i < kDepth; ++i) {
        bytes += "<a>";
    }
    bytes += "<Usage>x</Usage>";
    for (int i = 0; i < kDepth; ++i) {
        bytes += "</a>";
    }
    bytes += "</Field></Fields>";
    const QString path = Write(bytes);
    FieldsDocument document;
    document.Load(path);
    EXPECT_EQ(ElementText(document.GetField(QStringLiteral("deep")).Node()), "x");
    EXPECT_EQ(document.Document().select_nodes("//Usage").size(), 1u);
    document.Save();
    EXPECT_EQ(Read(path).count("<a>"), kDepth);
}

}  // namespace
}  // namespace gleanwell
