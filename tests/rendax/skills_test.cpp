#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "skills.h"

namespace gleanwell::rendax {
namespace {

constexpr const char* kTaxonomy =
    "category\tskill\taliases\n"
    "Programming Languages\tC\t\n"
    "Programming Languages\tC++\t\n"
    "Programming Languages\tC#\t\n"
    "Programming Languages\tGo\t\n"
    "Programming Languages\tJavaScript\t\n"
    "Programming Languages\tJulia\t\n"
    "Programming Languages\tPython\t\n"
    "Web Development\tNode.js\t\n"
    "Databases\tMicrosoft SQL Server\tMS SQL Server|SQL Server\n"
    "Databases\tSQL\tStructured query language\n"
    "Cloud & DevOps\tAnsible\t\n"
    "Cloud & DevOps\tChef\t\n"
    "Cloud & DevOps\tPuppet\t\n"
    "Networking\tTCP/IP\t\n"
    "Office\tMicrosoft Excel\tExcel|MS Excel\n"
    "Engineering\tQuality Assurance\tQA|quality control\n"
    "Certifications\tCompTIA A+\tA+\n";

constexpr const char* kAmbiguous =
    "term\tcategory\treason\n"
    "C\tProgramming Languages\tenglish-word\n"
    "C#\tProgramming Languages\tvery-short\n"
    "Go\tProgramming Languages\tenglish-word\n"
    "JavaScript\tProgramming Languages\tproper-name\n"
    "Julia\tProgramming Languages\tproper-name\n"
    "Chef\tCloud & DevOps\tenglish-word\n"
    "Puppet\tCloud & DevOps\tenglish-word\n"
    "Excel\tOffice\tenglish-word\n";

constexpr const char* kSupplement =
    "# a comment line\n"
    "Programming Languages\tGo\tGolang\n"
    "Databases\tMicrosoft SQL Server\tMSSQL\n"
    "New Category\tFresh Skill\t\n";

std::vector<std::string> Names(const Taxonomy& taxonomy, const std::vector<std::uint32_t>& found) {
    std::vector<std::string> names;
    for (std::uint32_t skill : found)
        names.push_back(taxonomy.Skills()[skill].name);
    return names;
}

using Names_t = std::vector<std::string>;

TEST(Skills, MatchingRules) {
    const Taxonomy taxonomy = Taxonomy::Parse(kTaxonomy, kAmbiguous, kSupplement);
    const SkillMatcher matcher(taxonomy);
    const struct {
        const char* name;
        const char* text;
        Names_t skills;
    } cases[] = {
        {"any case, listed once", "python, PYTHON and Python", {"Python"}},
        {"whole words only", "Pythonic code; CPython", {}},
        {"across line breaks and blanks",
         "Microsoft\r\n   SQL \t Server",
         {"Microsoft SQL Server"}},
        {"leftmost-longest, then the shorter elsewhere",
         "SQL Server and SQL",
         {"Microsoft SQL Server", "SQL"}},
        {"alias maps to its skill", "structured QUERY language", {"SQL"}},
        {"supplement alias", "MSSQL and Golang", {"Microsoft SQL Server", "Go"}},
        {"order of first mention", "Node.js, then Python, then Node.js", {"Node.js", "Python"}},
        {"punctuation names as written", "C++, C#, .NET; c++", {"C++", "C#"}},
        {"C is not inside C++ or C#", "C++ and C# and C", {"C++", "C#", "C"}},
        {"everyday word in lower case", "I go hiking with Python", {"Python"}},
        {"everyday word at a sentence start", "Python rocks. Go is next.", {"Python"}},
        {"everyday word at the very start", "Go and Python", {"Python"}},
        {"everyday word beside its category", "Python and Go", {"Python", "Go"}},
        {"everyday word alone in its category", "I write Go daily", {}},
        {"Chef on a cook's resume", "Worked as a Chef in Lyon", {}},
        {"Chef beside Ansible", "Deployed with Chef and Ansible", {"Chef", "Ansible"}},
        {"two careful words vouch for each other",
         "Deployed with Chef and Puppet",
         {"Chef", "Puppet"}},
        {"a personal name alone", "Julia Roberts", {}},
        {"a personal name beside its category", "Julia and Python", {"Julia", "Python"}},
        {"a name whose capitals tell", "JavaScript only", {"JavaScript"}},
        {"a name whose capitals tell, in any case", "JAVASCRIPT only", {"JavaScript"}},
        {"dot names need their dot", "Nodejs and node js", {}},
        {"slash names", "TCP/IP networking", {"TCP/IP"}},
        {"plus names", "A+ certified; grade A", {"CompTIA A+"}},
        {"careful alias confirmed by a plain one", "Excel and MS Excel", {"Microsoft Excel"}},
        {"short acronym alone in its category", "Led the QA team; qa", {}},
        {"new skill from the supplement", "a fresh skill", {"Fresh Skill"}},
        {"no text", "", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Names(taxonomy, matcher.Find(row.text)), row.skills) << row.text;
        // Words with sixteen bytes after them are cut sixteen bytes at a time, the last few
        // one byte at a time: both ways must agree.
        const std::string padded = std::string(row.text) + std::string(20, ' ');
        EXPECT_EQ(Names(taxonomy, matcher.Find(padded)), row.skills) << "padded";
    }
}

TEST(Skills, LongAndForeignWordsAreWholeWords) {
    const Taxonomy taxonomy = Taxonomy::Parse(
        "category\tskill\taliases\nA\tInternationalization\ti18n\nA\tCaf\xC3\xA9 Manager\t\n"
        "A\tSQL\t\n",
        "term\tcategory\treason\n", "");
    const SkillMatcher matcher(taxonomy);
    const struct {
        const char* text;
        Names_t skills;
    } cases[] = {
        {"INTERNATIONALIZATION and i18n", {"Internationalization"}},
        {"internationalizations", {}},
        {"Internationalization\xC3\xA9", {}},  // a non-ASCII letter continues the word
        {"caf\xC3\xA9 manager", {"Caf\xC3\xA9 Manager"}},
        {"\xC3\xA9SQL SQL\xC3\xA9 SQL_", {"SQL"}},
        {"SQL0 0SQL", {}},
    };
    for (const auto& row : cases) {
        for (const std::string& text :
             {std::string(row.text), std::string(row.text) + "                "}) {
            SCOPED_TRACE(text);
            EXPECT_EQ(Names(taxonomy, matcher.Find(text)), row.skills);
        }
    }
}

// The scanner reads 64-byte blocks and 16-byte word keys, and pads the text's last bytes:
// names must be found the same wherever they fall against those boundaries, including words
// that cross a block, outgrow the key, or end the text.
TEST(Skills, NamesAtEveryOffset) {
    const Taxonomy taxonomy = Taxonomy::Parse(
        "category\tskill\taliases\n"
        "A\tabcdefghijklmnop\t\n"   // sixteen bytes: the whole key
        "A\tabcdefghijklmnopq\t\n"  // seventeen: one byte past it
        "A\tInternationalization\t\n"
        "A\tSQL Server\t\n"
        "A\tC++\t\n",
        "term\tcategory\treason\n", "");
    const SkillMatcher matcher(taxonomy);
    const std::string longWord(100, 'q');
    const Names_t all = {"abcdefghijklmnopq", "abcdefghijklmnop", "Internationalization",
                         "SQL Server", "C++"};
    for (std::size_t shift = 0; shift < 140; ++shift) {
        for (const std::string& lead : {std::string(shift, ' '), std::string(shift, 'z') + " "}) {
            const std::string names =
                "ABCDEFGHIJKLMNOPQ, abcdefghijklmnop abcdefghijklmnopr abcdefghijklmnopqq "
                "internationalization " +
                longWord + " sql\r\n  server C++";
            SCOPED_TRACE(lead.size());
            EXPECT_EQ(Names(taxonomy, matcher.Find(lead + names)), all);
            EXPECT_EQ(Names(taxonomy, matcher.Find(lead + names + longWord + "abcdefghijklmnop")),
                      all);
            EXPECT_EQ(Names(taxonomy, matcher.Find(lead + "abcdefghijklmnopq")),
                      (Names_t{"abcdefghijklmnopq"}));
            EXPECT_EQ(Names(taxonomy, matcher.Find(lead + "x" + longWord + "c++")), Names_t{});
        }
    }
}

// Any bytes, any length: the scanner's wide loads never read past the text (an exactly sized
// buffer, so that the address sanitizer sees any byte beyond it).
TEST(Skills, ArbitraryBytesStayInsideTheText) {
    const Taxonomy taxonomy = Taxonomy::Parse(kTaxonomy, kAmbiguous, kSupplement);
    const SkillMatcher matcher(taxonomy);
    std::uint32_t seed = 12345;
    for (std::size_t length = 0; length < 300; ++length) {
        auto buffer = std::make_unique<char[]>(length);
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            buffer[i] = static_cast<char>(seed >> 24);
        }
        matcher.Find(std::string_view(buffer.get(), length));
        std::memset(buffer.get(), 'a', length);
        EXPECT_TRUE(matcher.Find(std::string_view(buffer.get(), length)).empty());
    }
}

TEST(Skills, ShippedTaxonomyLoadsWithItsSupplement) {
    const Taxonomy taxonomy = Taxonomy::Load(RENDAX_SKILLS_SOURCE);
    EXPECT_GE(taxonomy.Skills().size(), 8193u);
    EXPECT_EQ(taxonomy.Categories().front(), "Accounting & Finance Skills");
    const SkillMatcher matcher(taxonomy);
    const auto found = Names(taxonomy, matcher.Find("MSSQL, Postgres, Javascript/ES6, C/C++"));
    EXPECT_EQ(found, (Names_t{"Microsoft SQL Server", "PostgreSQL", "JavaScript", "C", "C++"}));
    EXPECT_THROW(Taxonomy::Load("/nonexistent"), std::runtime_error);
}

TEST(Skills, XmlLayout) {
    const Taxonomy taxonomy = Taxonomy::Parse(kTaxonomy, kAmbiguous, kSupplement);
    const SkillMatcher matcher(taxonomy);
    // Found in this order; the XML lists categories in taxonomy order.
    const auto found = matcher.Find("TCP/IP, Ansible, Python & C++");
    const std::string content = "text <&> here\r\nand a second line";
    const std::string xml = MakeSkillsXml(taxonomy, found, "Candidate", &content);
    // No white space between elements; the text's own line breaks are its content.
    EXPECT_EQ(xml.substr(0, xml.find("<ResumeContent>")).find_first_of("\r\n\t"),
              std::string::npos);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(xml.c_str()));
    const pugi::xml_node resume =
        document.child("Consultants").child("Candidate").child("XMLResume");
    ASSERT_TRUE(resume);
    std::string layout;
    for (pugi::xml_node category : resume.child("Skills").children()) {
        layout += category.first_attribute().value();
        layout += ":";
        for (pugi::xml_node skill : category.children())
            layout += std::string(" ") + skill.text().get();
        layout += ";";
    }
    EXPECT_EQ(layout,
              "Programming Languages: Python C++;Cloud & DevOps: Ansible;Networking: TCP/IP;");
    EXPECT_EQ(std::string(resume.child("ResumeContent").text().get()), content);
    EXPECT_NE(MakeSkillsXml(taxonomy, {}, "not a name!", nullptr).find("<Consultant>"),
              std::string::npos);
}

}  // namespace
}  // namespace gleanwell::rendax
