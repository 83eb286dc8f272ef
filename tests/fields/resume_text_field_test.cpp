/*
 * Covers how the résumé text column is found through the Usage entries of a fields file, and how
 * AddResumeTextXField adds that field when none exists. Each case writes a file into a temporary
 * folder, loads it into a FieldsDocument and makes the call. Most cases then load the saved file
 * again, so only what reached disk is checked. GetResumeTextFieldName returns the column as its
 * result and the blinding through its bool argument. The add both writes a new Field and appends a
 * tab to the MainTab caption, so both are checked together.
 */
#include "fields/resume_text_field.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "host/fields_document.h"
#include "shell/error.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

// A failed open fails the current test but still returns, giving an empty array.
QByteArray Read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The name is fixed and the file is truncated, so each case in a loop replaces the previous case's
// file.
QString WriteFile(const QTemporaryDir& folder, const QByteArray& bytes) {
    const QString path = folder.filePath(QStringLiteral("ConsultantsFields.xml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

TEST(GetResumeTextFieldName, UsageTexts) {
    struct Case {
        const char* name;
        const char* fields;  // the <Field> elements of the file
        bool blindedBefore;
        const char* column;
        bool blindedAfter;
    };
    // The flag is written only when a Field's Usage begins with the exact token ResumeText. It
    // becomes true when the next token is exactly Blinded and false otherwise, so a blank after
    // the comma or a trailing comma means not blinded. A lower-case keyword, a leading blank, or
    // ResumeText as a later token leaves both flag and result untouched. The first matching Field
    // in document order decides, and a match without DataField/ID sets the flag but returns an
    // empty column.
    const Case cases[] = {
        {"blinded",
         "<Field><Usage>ResumeText,Blinded</Usage><DataField><ID>rt</ID></DataField>"
         "</Field>",
         false, "rt", true},
        {"not blinded",
         "<Field><Usage>ResumeText</Usage><DataField><ID>rt</ID></DataField>"
         "</Field>",
         true, "rt", false},
        {"space after the comma",
         "<Field><Usage>ResumeText, Blinded</Usage><DataField><ID>rt</ID></DataField></Field>",
         true, "rt", false},
        {"trailing comma",
         "<Field><Usage>ResumeText,</Usage><DataField><ID>rt</ID></DataField>"
         "</Field>",
         true, "rt", false},
        {"lower case keyword",
         "<Field><Usage>resumetext,Blinded</Usage><DataField><ID>rt</ID></DataField></Field>", true,
         "", true},
        {"leading blank",
         "<Field><Usage> ResumeText</Usage><DataField><ID>rt</ID></DataField>"
         "</Field>",
         false, "", false},
        {"second token only",
         "<Field><Usage>Notes,ResumeText</Usage><DataField><ID>n</ID></DataField></Field>", false,
         "", false},
        {"first in document order wins",
         "<Field><Usage>ResumeText</Usage><DataField><ID>first</ID></DataField></Field>"
         "<Field><Usage>ResumeText,Blinded</Usage><DataField><ID>second</ID></DataField></Field>",
         true, "first", false},
        {"no DataField/ID", "<Field><Usage>ResumeText,Blinded</Usage></Field>", false, "", true},
        {"no usage at all", "<Field><Caption>x</Caption></Field>", true, "", true},
        {"empty usage", "<Field><Usage/><DataField><ID>x</ID></DataField></Field>", false, "",
         false},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldsDocument document;
        document.Load(WriteFile(folder, QByteArray("<Fields>") + c.fields + "</Fields>"));
        // Starting from a value the case may not produce shows whether the call set the flag or
        // left it as it was.
        bool blinded = c.blindedBefore;
        EXPECT_EQ(GetResumeTextFieldName(document, blinded), c.column);
        EXPECT_EQ(blinded, c.blindedAfter);
    }
    // A document that was never loaded finds nothing and leaves the flag as given.
    FieldsDocument empty;
    bool blinded = true;
    EXPECT_EQ(GetResumeTextFieldName(empty, blinded), "");
    EXPECT_TRUE(blinded);
}

TEST(AddResumeTextXField, AddsTheFieldOnceAndKeepsTheRestOfTheFile) {
    QTemporaryDir folder;
    // The fixture is copied into the temporary folder so the edit never touches it.
    const QByteArray original = Read(QStringLiteral(GLEANWELL_FIELDS_FIXTURE));
    const QString path = WriteFile(folder, original);

    FieldsDocument document;
    document.Load(path);
    bool blinded = true;
    // The fixture has no ResumeText usage, so the call below starts from a file without the field.
    ASSERT_EQ(GetResumeTextFieldName(document, blinded), "");
    EXPECT_EQ(AddResumeTextXField(document), "uuResumeText");

    // The next run finds the field through its usage.
    FieldsDocument reloaded;
    reloaded.Load(path);
    // The added field's Usage is plain ResumeText, so a later run reads it as not blinded.
    EXPECT_EQ(GetResumeTextFieldName(reloaded, blinded), "uuResumeText");
    EXPECT_FALSE(blinded);

    const FieldDefinition field = reloaded.GetField(QStringLiteral("uuResumeText"));
    ASSERT_FALSE(field.IsNull());
    struct Value {
        const char* element;  // empty: a direct value of the field
        const char* name;
        const char* value;
    };
    // Order matters as well as value. The loop below derives the expected order of the field's
    // child elements from the first appearance of each property or element name here. TabNumber 3
    // follows from the fixture's two-tab caption.
    const Value values[] = {
        {"", "Properties", "5437"},
        {"", "Caption", "Resume Text:"},
        {"", "ListCaption", "Resume Text"},
        {"", "DefaultValue", ""},
        {"", "Usage", "ResumeText"},
        {"DataField", "ID", "uuResumeText"},
        {"Control", "ID", "uuResumeText"},
        {"Control", "CType", "TextBoxMultiLine"},
        {"Control", "TabNumber", "3"},
        {"Control", "Left", "1200"},
        {"Control", "Top", "240"},
        {"Control", "Width", "7800"},
        {"Control", "Height", "5760"},
        {"Label", "ID", "uuResumeText"},
        {"Label", "CType", "Label"},
        {"Label", "TabNumber", "3"},
        {"Label", "Left", "165"},
        {"Label", "Top", "285"},
        {"Label", "Width", "1005"},
        {"Label", "Height", "195"},
        {"Label", "Caption", "Resume Text:"},
    };
    QStringList order;
    for (const Value& v : values) {
        SCOPED_TRACE(std::string(v.element) + "/" + v.name);
        const QString element = QString::fromLatin1(v.element);
        const QString name = QString::fromLatin1(v.name);
        EXPECT_EQ(element.isEmpty() ? field.Property(name) : field.SubProperty(element, name),
                  QString::fromLatin1(v.value));
        if (!order.contains(element.isEmpty() ? name : element)) {
            order << (element.isEmpty() ? name : element);
        }
    }
    QStringList written;
    // Only element children are compared; the whitespace text between them is skipped.
    for (pugi::xml_node child : field.Node().children()) {
        if (child.type() == pugi::node_element) {
            written << QString::fromUtf8(child.name());
        }
    }
    EXPECT_EQ(written, order);
    EXPECT_EQ(reloaded.GetField(QStringLiteral("MainTab"))
                  .SubProperty(QStringLiteral("Control"), QStringLiteral("Caption")),
              "General | Contacts | Resume Text");

    // Everything else is byte for byte as it was: taking the new field out and the caption
    // back gives the original file.
    QByteArray saved = Read(path);
    // The new field begins after a newline and two spaces. Cutting from that newline to the first
    // closing Field tag after it removes exactly the added entry, since none of its children is a
    // Field. Restoring the caption must then give back the original bytes.
    const qsizetype begin = saved.indexOf("\n  <Field Name=\"uuResumeText\">");
    const qsizetype end = saved.indexOf("</Field>", begin) + qsizetype(strlen("</Field>"));
    // indexOf gives -1 when the entry is not found.
    ASSERT_GT(begin, 0);
    saved.remove(begin, end - begin);
    saved.replace("General | Contacts | Resume Text", "General | Contacts");
    EXPECT_EQ(saved, original);

    // A second call never makes a second entry.
    AddResumeTextXField(reloaded);
    FieldsDocument again;
    again.Load(path);
    // The document passed to the second call already held the field under its name, and the file
    // still has a single entry.
    EXPECT_EQ(again.Document().select_nodes("//Field[@Name='uuResumeText']").size(), 1u);
}

// The label's TabNumber is one more than the number of tabs in the caption, where the tabs are
// counted as the '|' characters plus one and an empty caption counts as none. So '' gives 1,
// 'A|B|C' gives 4 and 'A|' gives 3. The new tab is appended even to an empty caption.
TEST(AddResumeTextXField, TabNumberFollowsTheCaption) {
    struct Case {
        const char* caption;
        const char* tabNumber;
        const char* newCaption;
    };
    const Case cases[] = {
        {"", "1", " | Resume Text"},
        {"General", "2", "General | Resume Text"},
        {"A|B|C", "4", "A|B|C | Resume Text"},
        {"A|", "3", "A| | Resume Text"},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const QString path =
            WriteFile(folder, QByteArray("<Fields><Field Name=\"MainTab\"><Control><Caption>") +
                                  c.caption + "</Caption></Control></Field></Fields>");
        FieldsDocument document;
        document.Load(path);
        AddResumeTextXField(document);
        FieldsDocument saved;
        saved.Load(path);
        EXPECT_EQ(saved.GetField(QStringLiteral("uuResumeText"))
                      .SubProperty(QStringLiteral("Label"), QStringLiteral("TabNumber")),
                  c.tabNumber);
        EXPECT_EQ(saved.GetField(QStringLiteral("MainTab"))
                      .SubProperty(QStringLiteral("Control"), QStringLiteral("Caption")),
                  c.newCaption);
    }
}

TEST(AddResumeTextXField, AFieldOrTabAlreadyThereKeepsItsSettings) {
    // What a run meets when an earlier field carries the usage without a column (so the field is
    // added on every run), or when the field lost its column but kept its blinding.
    struct Case {
        const char* name;
        const char* caption;
        const char* fields;  // further <Field> elements
        const char* newCaption;
        const char* tabNumber;
        const char* usage;
    };
    // When a Resume Text tab is already in the caption, compared without regard to case or
    // surrounding blanks, the caption stays as it is and TabNumber is that tab's position, 2 in
    // each such case. An existing uuResumeText entry keeps a Usage that begins with ResumeText,
    // Blinded included, but a Usage of another kind is replaced by ResumeText. Its DataField/ID is
    // set in every case.
    const Case cases[] = {
        {"the tab is there", "General | Resume Text | Notes", "", "General | Resume Text | Notes",
         "2", "ResumeText"},
        {"the tab in other case and blanks", "General|  resume text", "", "General|  resume text",
         "2", "ResumeText"},
        {"an earlier field with the usage", "General | Resume Text",
         "<Field Name=\"Old\"><Usage>ResumeText</Usage></Field>", "General | Resume Text", "2",
         "ResumeText"},
        {"a blinded field without its column", "General",
         "<Field Name=\"uuResumeText\"><Usage>ResumeText,Blinded</Usage></Field>",
         "General | Resume Text", "2", "ResumeText,Blinded"},
        {"a field with another usage", "General",
         "<Field Name=\"uuResumeText\"><Usage>Notes,Blinded</Usage></Field>",
         "General | Resume Text", "2", "ResumeText"},
    };
    QTemporaryDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = WriteFile(
            folder, QByteArray("<Fields><Field Name=\"MainTab\"><Control><Caption>") + c.caption +
                        "</Caption></Control></Field>" + c.fields + "</Fields>");
        // The second run starts from the first run's saved file and must give the same results.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            FieldsDocument document;
            document.Load(path);
            AddResumeTextXField(document);
            FieldsDocument saved;
            saved.Load(path);
            const FieldDefinition field = saved.GetField(QStringLiteral("uuResumeText"));
            EXPECT_EQ(field.SubProperty(QStringLiteral("Label"), QStringLiteral("TabNumber")),
                      c.tabNumber);
            EXPECT_EQ(field.Property(QStringLiteral("Usage")), c.usage);
            EXPECT_EQ(field.SubProperty(QStringLiteral("DataField"), QStringLiteral("ID")),
                      "uuResumeText");
            EXPECT_EQ(saved.GetField(QStringLiteral("MainTab"))
                          .SubProperty(QStringLiteral("Control"), QStringLiteral("Caption")),
                      c.newCaption);
        }
    }
}

TEST(AddResumeTextXField, WithoutMainTabRaisesAndWritesNothing) {
    QTemporaryDir folder;
    const QByteArray original = "<Fields><Field Name=\"Other\"/></Fields>";
    const QString path = WriteFile(folder, original);
    FieldsDocument document;
    document.Load(path);
    try {
        AddResumeTextXField(document);
        ADD_FAILURE() << "no error raised";
    } catch (const Error& error) {
        // The error names the path of the fields file, and the byte comparison below shows the
        // file was not rewritten.
        EXPECT_EQ(error.Number(), kFieldsNoSuchField);
        EXPECT_TRUE(error.Description().contains(path));
    }
    EXPECT_EQ(Read(path), original);
}

}  // namespace
}  // namespace gleanwell
