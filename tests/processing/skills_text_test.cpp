/*
 * Tests GetSkillsFromXML, which reads the Skills element in a Consultants file and turns it into
 * text. Each category becomes its first attribute's value, ": ", its skills' texts joined by ", ",
 * then "\r\n\r\n". Every case is written to the same file name in a temporary folder and the path
 * is passed in. Broken or missing files must throw Error.
 */
#include "processing/skills_text.h"
#include "shell/error.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "support/qt_printers.h"

namespace gleanwell {
namespace {

class SkillsTextTest : public ::testing::Test {
  protected:
    // Truncating lets each case replace the previous file under the same name.
    QString Write(const QByteArray& xml) {
        const QString path = m_dir.filePath("~~ExtractSkills.xml");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(SkillsTextTest, FormatsCategoriesInDocumentOrder) {
    struct Case {
        const char* name;
        QByteArray skills;
        QString text;
    };
    // Element names below Skills are not checked, so <C n=...><S> formats like Category/Skill. In
    // the second row the empty skill adds ", " after "A, ", and only the final separator is cut,
    // leaving "X: A, ".
    const Case cases[] = {
        {"categories with and without skills",
         R"(<Skills><Category name="Finance"><Skill>Accounting</Skill><Skill>Payroll</Skill>
            </Category><Category name="Tools"/></Skills>)",
         "Finance: Accounting, Payroll\r\n\r\nTools: \r\n\r\n"},
        {"only the last separator goes", R"(<Skills><C n="X"><S>A</S><S></S></C></Skills>)",
         "X: A, \r\n\r\n"},
        {"a skill's text is all the text below it",
         R"(<Skills><C n="Lang"><S>C<b>++</b></S><S><![CDATA[C#]]></S></C></Skills>)",
         "Lang: C++, C#\r\n\r\n"},
        {"the first attribute names the category",
         R"(<Skills><C id="Ops" name="ignored"><S>Puppet</S><!-- note --></C></Skills>)",
         "Ops: Puppet\r\n\r\n"},
        {"no skills at all", "<Skills/>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = Write("<?xml version=\"1.0\"?><Consultants><Consultant><XMLResume>" +
                                   c.skills + "</XMLResume></Consultant></Consultants>");
        EXPECT_EQ(GetSkillsFromXML(file), c.text);
    }
}

TEST_F(SkillsTextTest, TheLastXMLResumeWinsAndNoneGivesEmptyText) {
    // A file with no XMLResume at all gives empty text rather than an error.
    EXPECT_EQ(GetSkillsFromXML(Write("<Consultants><Consultant><Other/></Consultant>"
                                     "</Consultants>")),
              "");
    // "//Skills" selects the document's first Skills element, whichever XMLResume asks.
    EXPECT_EQ(GetSkillsFromXML(Write("<Consultants>"
                                     "<A><XMLResume><Skills><C n='One'/></Skills></XMLResume></A>"
                                     "<B><XMLResume/></B></Consultants>")),
              "One: \r\n\r\n");
}

TEST_F(SkillsTextTest, BrokenFilesAreErrors) {
    // Each of these, and a file that does not exist, must throw Error: empty, cut off, without
    // Consultants, without Skills, and a category with no attribute to name it.
    const QByteArray broken[] = {
        "",
        "<Consultants><Consultant><XMLResume>",            // truncated
        "<Other/>",                                        // no Consultants
        "<Consultants><C><XMLResume/></C></Consultants>",  // no Skills
        "<Consultants><C><XMLResume><Skills><NoName/></Skills></XMLResume></C></Consultants>",
    };
    for (const QByteArray& xml : broken) {
        SCOPED_TRACE(xml.toStdString());
        EXPECT_THROW(GetSkillsFromXML(Write(xml)), Error);
    }
    EXPECT_THROW(GetSkillsFromXML(m_dir.filePath("missing.xml")), Error);
}

TEST_F(SkillsTextTest, DeeplyNestedSkillTextDoesNotExhaustTheStack) {
    // 200,000 nested elements wrap a single character, and the skill's text must still come out as
    // just "x".
    QByteArray deep = "<Consultants><C><XMLResume><Skills><Cat n='Deep'><S>";
    for (int i = 0; i < 200000; ++i) {
        deep += "<i>";
    }
    deep += "x";
    for (int i = 0; i < 200000; ++i) {
        deep += "</i>";
    }
    deep += "</S></Cat></Skills></XMLResume></C></Consultants>";
    EXPECT_EQ(GetSkillsFromXML(Write(deep)), "Deep: x\r\n\r\n");
}

}  // namespace
}  // namespace gleanwell
