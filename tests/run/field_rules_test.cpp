// The field update rules over a real record on every back end: the decision, each mode, the
// two blank tests, the EditDate stamp, blinding, and a failed conversion.
#include "run/field_rules.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "database/backend_fixture.h"
#include "processing/content_extraction.h"
#include "run/run_options.h"
#include "shell/error.h"
#include "support/qt_printers.h"

namespace gleanwell {
namespace {

using dbtest::Backend;

// An old EditDate, so a case can tell a fresh stamp from an untouched record.
const QDateTime kOldStamp(QDate(2001, 2, 3), QTime(4, 5, 6));
// One category with two skills. kSkillsText is what it becomes: the category name, a colon, the
// skills joined by ", ", then two CR LF.
const QString kSkillsXml = QStringLiteral(
    "<Consultants><Consultant><XMLResume><Skills>"
    "<Category name=\"Languages\"><Skill>C++</Skill><Skill>Python</Skill></Category>"
    "</Skills></XMLResume></Consultant></Consultants>");
// An empty Skills element gives an empty text, so Replace turns Summary into "" rather than
// leaving it or setting null.
const QString kEmptySkillsXml = QStringLiteral(
    "<Consultants><Consultant><XMLResume><Skills/></XMLResume></Consultant></Consultants>");
const QString kSkillsText = QStringLiteral("Languages: C++, Python\r\n\r\n");
// The text a failed conversion yields. The cases check that it never replaces a stored Resume Text
// but still fills a blank one or is appended.
const QString kFailed = QString::fromUtf16(kConversionFailedText);

// Missing removes the skills file, Empty writes kEmptySkillsXml and Some writes kSkillsXml.
enum class SkillsFile { Missing, Empty, Some };

struct UpdateCase {
    const char* name;
    // The record before.
    QVariant summary;
    QVariant resumeText;
    // The options.
    int skills;
    UpdateMode skillsMode;
    int content;
    UpdateMode contentMode;
    // What the conversion gave.
    SkillsFile skillsFile;
    QString newContent;
    bool blinded;
    // Expected.
    bool needsUpdate;
    // Compared through AsText, so null and the empty string count as different.
    QVariant summaryAfter;  // compared as text
    QVariant resumeTextAfter;
    // If true, EditDate must be within a minute of now; if false, it must still equal kOldStamp.
    bool stamped;
};

// Stands for a NULL column, both as a starting value and as an expected one.
const QVariant kNull;
constexpr UpdateMode kIfBlank = UpdateMode::IfBlank;
constexpr UpdateMode kAppend = UpdateMode::Append;
constexpr UpdateMode kReplace = UpdateMode::Replace;

// clang-format off
const UpdateCase kCases[] = {
    {"replace with an empty skills text empties Summary", "old", kNull, 1, kReplace, 0, kIfBlank,
     SkillsFile::Empty, {}, false, true, "", kNull, true},
    {"append to an empty field takes the new text alone", kNull, kNull, 1, kAppend, 0, kIfBlank,
     SkillsFile::Some, {}, false, true, kSkillsText, kNull, true},
    {"append after blanks and line breaks normalises the old text", "  \r\nOld text\r\n\r\n ",
     kNull, 1, kAppend, 0, kIfBlank, SkillsFile::Some, {}, false, true,
     QStringLiteral("Old text\r\n\r\n") + kSkillsText, kNull, true},
    {"append of an empty text leaves the separator", kNull, "Old", 0, kIfBlank, 1, kAppend,
     SkillsFile::Missing, "", false, true, kNull, "Old\r\n\r\n", true},
    {"append keeps lone line breaks and tabs inside", kNull, "\tA\nB\r", 0, kIfBlank, 1, kAppend,
     SkillsFile::Missing, "new", false, true, kNull, "\tA\nB\r\r\n\r\nnew", true},
    {"fill-if-blank writes over blanks", "   ", kNull, 1, kIfBlank, 0, kIfBlank, SkillsFile::Some,
     {}, false, true, kSkillsText, kNull, true},
    {"fill-if-blank writes over NUL characters", QString(3, QChar(u'\0')), kNull, 1, kIfBlank, 0,
     kIfBlank, SkillsFile::Some, {}, false, true, kSkillsText, kNull, true},
    {"a field of CR LF only is needed but not written", kNull, "\r\n", 0, kIfBlank, 1, kIfBlank,
     SkillsFile::Missing, "text", false, true, kNull, "\r\n", false},
    {"both groups fill-if-blank on non-blank fields need nothing", "skills", "text", 1, kIfBlank, 1,
     kIfBlank, SkillsFile::Some, "new", false, false, "skills", "text", false},
    {"Summary kept, Resume Text replaced", "skills", "old text", 1, kIfBlank, 1, kReplace,
     SkillsFile::Some, "new text", false, true, "skills", "new text", true},
    {"no skills file leaves Summary alone", "old", kNull, 1, kReplace, 1, kReplace,
     SkillsFile::Missing, "new text", false, true, "old", "new text", true},
    {"blinding runs but fill-if-blank writes nothing", kNull, "kept", 0, kIfBlank, 1, kIfBlank,
     SkillsFile::Missing, "Ann Archer", true, false, kNull, "kept", false},
    {"blinding stars the name before a replace", kNull, "old", 0, kIfBlank, 1, kReplace,
     SkillsFile::Missing, "Call Ann Archer now", true, true, kNull, "Call ********** now", true},
    {"replace with an empty text empties the field", kNull, "old", 0, kIfBlank, 1, kReplace,
     SkillsFile::Missing, "", false, true, kNull, "", true},
    {"a failed conversion never replaces a stored text", kNull, "precious", 0, kIfBlank, 1,
     kReplace, SkillsFile::Missing, kFailed, false, true, kNull, "precious", false},
    {"a failed conversion fills a blank field", kNull, kNull, 0, kIfBlank, 1, kReplace,
     SkillsFile::Missing, kFailed, false, true, kNull, kFailed, true},
    {"a failed conversion is appended", kNull, "old", 0, kIfBlank, 1, kAppend, SkillsFile::Missing,
     kFailed, false, true, kNull, QStringLiteral("old\r\n\r\n") + kFailed, true},
    {"a failed conversion keeps its skills rules", "old", "precious", 1, kReplace, 1, kReplace,
     SkillsFile::Some, kFailed, false, true, kSkillsText, "precious", true},
};
// clang-format on

class FieldRulesTest : public dbtest::BackendFixture {
  protected:
    // Candidate 1 is inserted once per test with old stamps. The skills file path lies in a
    // temporary folder and the file is written per case.
    void Fill() override {
        m_harness->Insert(*m_db, 1, "Ann Archer", kOldStamp, kOldStamp);
        m_skillsFile = m_dir.filePath("skills.xml");
    }

    // Resets both fields and EditDate before each case, so one case's writes cannot leak into the
    // next within the loop.
    void SetRecord(const QVariant& summary, const QVariant& resumeText) {
        m_db->Execute(QStringLiteral("UPDATE ") + m_harness->Table() +
                          QStringLiteral(" SET Summary = ?, uuResumeText = ?, EditDate = ? "
                                         "WHERE ConsIntID = 1"),
                      {summary, resumeText, kOldStamp});
    }

    std::unique_ptr<Recordset> OpenRecord() {
        return m_db->OpenRecordset(QStringLiteral("SELECT * FROM ") + m_harness->Table() +
                                   QStringLiteral(" WHERE ConsIntID = 1"));
    }

    // The old file is removed first, so a Missing case never sees the file an earlier case wrote.
    void WriteSkillsFile(SkillsFile kind) {
        QFile::remove(m_skillsFile);
        if (kind != SkillsFile::Missing) {
            QFile file(m_skillsFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write((kind == SkillsFile::Some ? kSkillsXml : kEmptySkillsXml).toUtf8());
        }
    }

    QTemporaryDir m_dir;
    QString m_skillsFile;
};

// Null shows as "<Null>", which no case uses as real text.
QString AsText(const QVariant& value) {
    return value.isNull() ? QStringLiteral("<Null>") : value.toString();
}

TEST_P(FieldRulesTest, UpdateCases) {
    for (const UpdateCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // The NUL-character case is skipped only on the server back end.
        if (GetParam() == Backend::Server && c.summary.toString().contains(QChar(u'\0'))) {
            continue;  // a server text column cannot hold NUL characters
        }
        SetRecord(c.summary, c.resumeText);
        WriteSkillsFile(c.skillsFile);
        FixedRunOptions options;
        options.extractSkills = c.skills;
        options.skillsMode = c.skillsMode;
        options.extractResumeContent = c.content;
        options.contentMode = c.contentMode;

        auto record = OpenRecord();
        // The Resume Text column name is passed in; an empty name fails when content extraction is
        // on, as the last test shows.
        const bool needed = DecideNeedsUpdate(*record, options, QStringLiteral("uuResumeText"));
        EXPECT_EQ(needed, c.needsUpdate);
        // Fields are written only between Edit and Update, and only when the decision says so.
        if (needed) {
            record->Edit();
            WriteCandidateFields(*record, options, QStringLiteral("uuResumeText"), c.blinded,
                                 {m_skillsFile, c.newContent});
            record->Update();
        }
        // The record is reopened so the checks read what was stored, not the edited buffer.
        record = OpenRecord();
        EXPECT_EQ(AsText(record->Value("Summary")), AsText(c.summaryAfter));
        EXPECT_EQ(AsText(record->Value("uuResumeText")), AsText(c.resumeTextAfter));
        const QDateTime stamp = record->Value("EditDate").toDateTime();
        // A case can need an update yet write nothing, such as the CR LF-only field or a failed
        // conversion over stored text; EditDate then keeps kOldStamp.
        if (c.stamped) {
            EXPECT_LE(qAbs(stamp.secsTo(QDateTime::currentDateTime())), 60);
        } else {
            EXPECT_EQ(stamp, kOldStamp);
        }
    }
}

// The options are read at each use: a mode changed after the decision applies to the write.
TEST_P(FieldRulesTest, AnOptionChangedAfterTheDecisionApplies) {
    SetRecord(kNull, "old");
    FixedRunOptions options;
    options.extractResumeContent = 1;
    options.contentMode = UpdateMode::Append;
    auto record = OpenRecord();
    ASSERT_TRUE(DecideNeedsUpdate(*record, options, "uuResumeText"));
    // The decision was made under Append, but the write uses Replace, giving "new" rather than
    // "old\r\n\r\nnew".
    options.contentMode = UpdateMode::Replace;
    record->Edit();
    WriteCandidateFields(*record, options, "uuResumeText", false, {m_skillsFile, "new"});
    record->Update();
    EXPECT_EQ(OpenRecord()->Value("uuResumeText").toString(), "new");
}

// Another user appends to Summary after the walk read the row: the edit reads the row again, so
// what they wrote is kept and the new skills follow it.
TEST_P(FieldRulesTest, AConcurrentChangeIsNotLost) {
    SetRecord("first", kNull);
    WriteSkillsFile(SkillsFile::Some);
    FixedRunOptions options;
    options.extractSkills = 1;
    options.skillsMode = UpdateMode::Append;
    auto record = OpenRecord();
    ASSERT_EQ(record->Value("Summary").toString(), "first");

    // The other connection changes the row after this recordset has read "first", and is closed
    // before Edit begins.
    auto other = m_harness->Open();
    other->Execute(QStringLiteral("UPDATE ") + m_harness->Table() +
                   QStringLiteral(" SET Summary = 'first, second' WHERE ConsIntID = 1"));
    other.reset();

    record->Edit();
    // Content extraction is off, so no Resume Text column name is needed.
    WriteCandidateFields(*record, options, {}, false, {m_skillsFile, {}});
    record->Update();
    EXPECT_EQ(OpenRecord()->Value("Summary").toString(),
              QStringLiteral("first, second\r\n\r\n") + kSkillsText);
}

// A write that fails goes to the runner; the other field is still written when it lets the
// sequence go on.
TEST_P(FieldRulesTest, AFailingWriteGoesToTheRunnerAndTheOtherStillRuns) {
    SetRecord(kNull, kNull);
    QFile::remove(m_skillsFile);
    {
        QFile file(m_skillsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Content that is not XML makes the skills write throw when its step runs.
        file.write("<not xml");
    }
    FixedRunOptions options;
    options.extractSkills = 1;
    options.extractResumeContent = 1;
    auto record = OpenRecord();
    record->Edit();
    QStringList failed;
    WriteCandidateFields(*record, options, "uuResumeText", false, {m_skillsFile, "text"},
                         [&](const char* name, const std::function<void()>& step) {
                             try {
                                 step();
                                 return true;
                             } catch (const Error&) {
                                 failed.append(QString::fromLatin1(name));
                                 return false;
                             }
                         });
    record->Update();
    // Only the skills step fails: Summary stays null while Resume Text still receives "text".
    EXPECT_EQ(failed, QStringList{"writing the skills"});
    record = OpenRecord();
    EXPECT_TRUE(record->Value("Summary").isNull());
    EXPECT_EQ(record->Value("uuResumeText").toString(), "text");
}

// Resume content checked while no Resume Text column was resolved: the read fails, to the caller.
TEST_P(FieldRulesTest, AnUnresolvedResumeTextColumnRaises) {
    FixedRunOptions options;
    options.extractResumeContent = 1;
    auto record = OpenRecord();
    // Content extraction with no resolved column name must throw DatabaseError rather than pass as
    // blank.
    EXPECT_THROW(DecideNeedsUpdate(*record, options, {}), DatabaseError);
}

INSTANTIATE_TEST_SUITE_P(Backends, FieldRulesTest,
                         ::testing::Values(Backend::PlainFile, Backend::EncryptedFile,
                                           Backend::Server),
                         dbtest::BackendName);

TEST(TrimLineBreaks, Cases) {
    struct Case {
        QVariant value;
        QVariant expected;
    };
    // These cases show trimming only at an edge that holds a CR LF pair, taking the spaces around
    // it. Pure blanks, tabs and lone CR or LF stay, and null gives an empty string.
    const Case cases[] = {
        {QVariant(), QString()},
        {"   ", "   "},  // blank: unchanged
        {" \r\n a \r\n \r\n", "a"},
        {"\r\n\r\nx\r\ny\r\n", "x\r\ny"},
        {"\ta\t", "\ta\t"},
        {"\ra\n", "\ra\n"},
        {" \r\n", ""},
    };
    for (const Case& c : cases) {
        // The trace shows the input, so a failing case can be told apart.
        SCOPED_TRACE(c.value.toString().toStdString());
        EXPECT_EQ(TrimLineBreaks(c.value), c.expected.toString());
    }
}

}  // namespace
}  // namespace gleanwell
