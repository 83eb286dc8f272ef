/*
 * Checks the skill taxonomy and SkillMatcher::Find against small tab-separated taxonomies and
 * against the shipped one. Taxonomy::Parse takes three texts: skills with their category and
 * '|'-separated aliases, ambiguous terms with the rule that judges them, and a supplement.
 * SkillMatcher is built from the result, and Find returns skill indices in order of first mention,
 * which Names turns into names. The tests cover the matching rules case by case, word boundaries
 * at every offset against the scanner's blocks and keys, reads kept inside exact-size buffers for
 * the address sanitizer, texts of two megabytes, the XML layout of MakeSkillsXml, and recall and
 * precision on a labelled file of resume excerpts.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rendax/skills/skills.h"

namespace gleanwell::rendax {
namespace {

// A header row, then category, skill and aliases split by tabs; '|' separates aliases, and an
// empty last column means none.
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

// The rule column picks how each term is judged. The MatchingRules cases show "context" terms kept
// in lists, under skills headings or beside a non-context name of their category, and "case" terms
// dropped in small letters.
constexpr const char* kAmbiguous =
    "term\tcategory\treason\trule\n"
    "C\tProgramming Languages\tenglish-word\tcontext\n"
    "C#\tProgramming Languages\tvery-short\tplain\n"
    "Go\tProgramming Languages\tenglish-word\tcontext\n"
    "JavaScript\tProgramming Languages\tproper-name\tplain\n"
    "Julia\tProgramming Languages\tproper-name\tcontext\n"
    "Chef\tCloud & DevOps\tenglish-word\tcontext\n"
    "Puppet\tCloud & DevOps\tenglish-word\tcontext\n"
    "Excel\tOffice\tenglish-word\tcase\n";

// Supplement rows have no header, and '#' lines are skipped. A row naming an existing skill adds
// aliases to it, and a new category and skill are added as given.
constexpr const char* kSupplement =
    "# a comment line\n"
    "Programming Languages\tGo\tGolang\n"
    "Databases\tMicrosoft SQL Server\tMSSQL\n"
    "New Category\tFresh Skill\t\n";

// Indices from Find index Skills() directly, in the order Find gave them.
std::vector<std::string> Names(const Taxonomy& taxonomy, const std::vector<std::uint32_t>& found) {
    std::vector<std::string> names;
    for (std::uint32_t skill : found)
        names.push_back(taxonomy.Skills()[skill].name);
    return names;
}

using Names_t = std::vector<std::string>;

// Only A to Z are lowered, so bytes above 127 stay as they are.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Each row gives the skill names Find must return, in order of first mention, with all three
// parsed texts in the taxonomy.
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
        {"context word in a list that opens the text", "Go and Python", {"Go", "Python"}},
        {"everyday word beside its category", "Python and Go", {"Python", "Go"}},
        {"context word in a sentence", "I write Go daily", {}},
        {"Chef on a cook's resume", "Worked as a Chef in Lyon", {}},
        {"Chef beside Ansible", "Deployed with Chef and Ansible", {"Chef", "Ansible"}},
        {"context words never vouch for each other", "Deployed with Chef and Puppet", {}},
        {"a personal name alone", "Julia Roberts", {}},
        {"a personal name beside its category", "Julia and Python", {"Julia", "Python"}},
        {"a name whose capitals tell", "JavaScript only", {"JavaScript"}},
        {"a name whose capitals tell, in any case", "JAVASCRIPT only", {"JavaScript"}},
        {"dot names need their dot", "Nodejs and node js", {}},
        {"slash names", "TCP/IP networking", {"TCP/IP"}},
        {"two characters need a list", "A+ certified; grade A", {}},
        {"two characters in a list", "A+, Python", {"CompTIA A+", "Python"}},
        {"case word as written, once", "Excel and MS Excel", {"Microsoft Excel"}},
        {"case word in small letters", "I excel at sales", {}},
        {"case word as a verb opening a sentence",
         "Excel at sales. Reports in Excel",
         {"Microsoft Excel"}},
        {"context word's first mention rejected, a later one kept",
         "Go home. Python, Go",
         {"Python", "Go"}},
        {"inside an e-mail address", "python.dev@example.com, jane@python.org", {}},
        {"inside web addresses",
         "https://python.org/x www.python.org python.org/downloads sql.example.com",
         {}},
        {"a name that is the whole word beside an address", "Python: jane@example.com", {"Python"}},
        {"a line of capitals is a heading", "JULIA ROBERTS\r\nEXCEL SPECIALIST", {}},
        {"a line of capitals that is a list",
         "EXCEL, PYTHON, GO",
         {"Microsoft Excel", "Python", "Go"}},
        {"capitals on a mixed line need a list", "Reports in EXCEL daily", {}},
        {"under a skills heading",
         "Technical Skills:\r\nGo\r\nJulia\r\nEducation\r\nChef",
         {"Go", "Julia"}},
        {"an inline skills label", "Tools: Chef", {"Chef"}},
        {"a bulleted list, one item a line", "\u2022 Go\r\n\u2022 Python", {"Go", "Python"}},
        {"a bullet line that is a sentence", "\u2022 Wrote Go code\r\n\u2022 Python", {"Python"}},
        {"table cells", "Go\tPython", {"Go", "Python"}},
        {"a person's name in a list", "Julia Roberts, Python", {"Python"}},
        {"a list that runs into a sentence",
         "Proficient in Go, Python and Julia daily",
         {"Go", "Python", "Julia"}},
        {"versions and levels in an item", "Go 1.21 (advanced), Python 3", {"Go", "Python"}},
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

// The ambiguous table has only its header, so no name here needs context and the cases turn on
// word boundaries.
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
    // Names chosen against the 16-byte key and the 64-byte block, plus one with a space inside and
    // one with punctuation.
    const Taxonomy taxonomy = Taxonomy::Parse(
        "category\tskill\taliases\n"
        "A\tabcdefghijklmnop\t\n"   // sixteen bytes: the whole key
        "A\tabcdefghijklmnopq\t\n"  // seventeen: one byte past it
        "A\tInternationalization\t\n"
        "A\tSQL Server\t\n"
        "A\tC++\t\n",
        "term\tcategory\treason\n", "");
    const SkillMatcher matcher(taxonomy);
    // A hundred bytes, longer than a 64-byte block, so it crosses at least one block boundary
    // wherever it lies.
    const std::string longWord(100, 'q');
    const Names_t all = {"abcdefghijklmnopq", "abcdefghijklmnop", "Internationalization",
                         "SQL Server", "C++"};
    // Shifts of 0 to 139 slide the names over more than two 64-byte blocks; the lead is either
    // blanks or, with the z's, one long word before a space.
    for (std::size_t shift = 0; shift < 140; ++shift) {
        for (const std::string& lead : {std::string(shift, ' '), std::string(shift, 'z') + " "}) {
            // The capitalised seventeen-byte name comes first, which sets the order in all. The
            // words ending in "r" and "qq" extend a name and must match nothing, and the CR LF
            // with blanks still joins "sql" and "server".
            const std::string names =
                "ABCDEFGHIJKLMNOPQ, abcdefghijklmnop abcdefghijklmnopr abcdefghijklmnopqq "
                "internationalization " +
                longWord + " sql\r\n  server C++";
            SCOPED_TRACE(lead.size());
            EXPECT_EQ(Names(taxonomy, matcher.Find(lead + names)), all);
            // A sixteen-byte name glued to the end of a long word is no match, so the result is
            // unchanged.
            EXPECT_EQ(Names(taxonomy, matcher.Find(lead + names + longWord + "abcdefghijklmnop")),
                      all);
            // The seventeen-byte name as the text's last bytes, with nothing after it.
            EXPECT_EQ(Names(taxonomy, matcher.Find(lead + "abcdefghijklmnopq")),
                      (Names_t{"abcdefghijklmnopq"}));
            // "c++" after a long run of letters belongs to that word, so nothing is found.
            EXPECT_EQ(Names(taxonomy, matcher.Find(lead + "x" + longWord + "c++")), Names_t{});
        }
    }
}

// Any bytes, any length: the scanner's wide loads never read past the text (an exactly sized
// buffer, so that the address sanitizer sees any byte beyond it).
TEST(Skills, ArbitraryBytesStayInsideTheText) {
    // A fixed seed keeps the bytes the same on every run; the top byte of each generator step
    // fills the buffer.
    const Taxonomy taxonomy = Taxonomy::Parse(kTaxonomy, kAmbiguous, kSupplement);
    const SkillMatcher matcher(taxonomy);
    std::uint32_t seed = 12345;
    for (std::size_t length = 0; length < 300; ++length) {
        // Exactly length bytes, none for length 0, so any read past the text lands outside the
        // allocation.
        auto buffer = std::make_unique<char[]>(length);
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            buffer[i] = static_cast<char>(seed >> 24);
        }
        // The result for random bytes is not checked; the call only has to stay inside the buffer.
        matcher.Find(std::string_view(buffer.get(), length));
        std::memset(buffer.get(), 'a', length);
        // One word of a's, which no name in this taxonomy is.
        EXPECT_TRUE(matcher.Find(std::string_view(buffer.get(), length)).empty());
    }
}

// Random resumes built from the pieces the context rules look at (names that need context,
// separators, list markers, headings, addresses, capitals, line ends): the judging of lists and
// headings reads only inside the text, and every name it keeps is one the text holds.
TEST(Skills, RandomListsAndHeadingsStayInsideTheText) {
    // Each round joins up to 59 random pieces, so lists, headings, addresses and capitals meet in
    // many orders.
    const Taxonomy taxonomy = Taxonomy::Parse(kTaxonomy, kAmbiguous, kSupplement);
    const SkillMatcher matcher(taxonomy);
    const char* const pieces[] = {
        "Go",   "GO",    "Python", "Julia",    "Chef",    "Excel",  "EXCEL",  "C",          "A+",
        "and",  "or",    ", ",     "; ",       "/",       ":",      "\t",     "(",          ")",
        " ",    "\r\n",  "\n",     "\u2022 ",  "- ",      "Skills", "Tools:", "Experience", "@",
        "www.", ".com/", "3.8",    "advanced", "Node.js", "x",      "TCP/IP", "\xC3\xA9",   "."};
    std::uint32_t seed = 2024;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Round 0 uses 2024 % 60 = 44 pieces; the extra step at the end of each round changes the
        // next count.
        const int count = static_cast<int>(seed % 60);
        for (int i = 0; i < count; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        // An exactly sized copy, so that the address sanitizer sees any byte read beyond it.
        auto buffer = std::make_unique<char[]>(text.size());
        std::memcpy(buffer.get(), text.data(), text.size());
        for (const std::uint32_t skill :
             matcher.Find(std::string_view(buffer.get(), text.size()))) {
            // One of the skill's names or aliases is in the text, in some letter case.
            const std::string lower = LowerAscii(text);
            bool named = false;
            for (const Term& term : taxonomy.Terms()) {
                if (term.skill == skill && lower.find(LowerAscii(term.text)) != std::string::npos)
                    named = true;
            }
            const std::string& name = taxonomy.Skills()[skill].name;
            EXPECT_TRUE(named) << name << " from: " << text;
        }
        seed = seed * 1103515245u + 12345u;
    }
}

// Texts made of names that need context, as a converted document without line breaks or a
// bulleted list of thousands of lines can be: judging each name reads a bounded neighbourhood
// (judging it against every other name of its line took minutes for a megabyte), and the
// names come out as from a short piece of the same text.
TEST(Skills, TextsMadeOfNamesThatNeedContext) {
    // Each unit is repeated to two million bytes and must give the same names as three units. "C,
    // Go and Chef; " is sixteen bytes, so 125000 copies reach exactly 2000000 and the loop stops
    // there.
    const Taxonomy taxonomy = Taxonomy::Parse(kTaxonomy, kAmbiguous, kSupplement);
    const SkillMatcher matcher(taxonomy);
    const struct {
        const char* name;
        const char* unit;
        Names_t skills;
    } cases[] = {
        {"one line of names that never vouch", "C, Go and Chef; ", {}},
        {"one line of a list", "C, Python, Go / ", {"C", "Python", "Go"}},
        {"one line of capitals", "EXCEL, PYTHON, GO, ", {"Microsoft Excel", "Python", "Go"}},
        {"a name in running text, over and over", "I write Go daily and ", {}},
        {"bulleted lines without a voucher", "\u2022 Go\r\n\u2022 Chef\r\n", {}},
        {"bulleted lines with one", "\u2022 Go\r\n\u2022 Python\r\n", {"Go", "Python"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        std::string text;
        while (text.size() < 2000000)
            text += row.unit;
        EXPECT_EQ(Names(taxonomy, matcher.Find(text)), row.skills);
        const std::string piece = std::string(row.unit) + row.unit + row.unit;
        EXPECT_EQ(Names(taxonomy, matcher.Find(piece)), row.skills) << "a short piece";
    }
}

// Loads the shipped taxonomy from RENDAX_SKILLS_SOURCE with its supplement, and checks that Load
// throws std::runtime_error for a path that does not exist.
TEST(Skills, ShippedTaxonomyLoadsWithItsSupplement) {
    const Taxonomy taxonomy = Taxonomy::Load(RENDAX_SKILLS_SOURCE);
    EXPECT_GE(taxonomy.Skills().size(), 8181u);
    EXPECT_EQ(taxonomy.Categories().front(), "Accounting & Finance Skills");
    const SkillMatcher matcher(taxonomy);
    // Both ',' and '/' split names, so "C/C++" gives two skills.
    const auto found = Names(taxonomy, matcher.Find("MSSQL, Postgres, Javascript/ES6, C/C++"));
    EXPECT_EQ(found, (Names_t{"Microsoft SQL Server", "PostgreSQL", "JavaScript", "C", "C++"}));
    EXPECT_THROW(Taxonomy::Load("/nonexistent"), std::runtime_error);
}

// MakeSkillsXml takes the found indices, the element name for the candidate and an optional text
// for ResumeContent.
TEST(Skills, XmlLayout) {
    const Taxonomy taxonomy = Taxonomy::Parse(kTaxonomy, kAmbiguous, kSupplement);
    const SkillMatcher matcher(taxonomy);
    // Found in this order; the XML lists categories in taxonomy order.
    const auto found = matcher.Find("TCP/IP, Ansible, Python & C++");
    const std::string content = "text <&> here\r\nand a second line";
    // Categories follow taxonomy order, not the order of found: Python came after the others in
    // the text, but its category comes first.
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
        // The category's name is its first attribute, whatever that attribute is called.
        layout += category.first_attribute().value();
        layout += ":";
        for (pugi::xml_node skill : category.children())
            layout += std::string(" ") + skill.text().get();
        layout += ";";
    }
    EXPECT_EQ(layout,
              "Programming Languages: Python C++;Cloud & DevOps: Ansible;Networking: TCP/IP;");
    // The text read back through pugixml must equal the original, so its markup characters were
    // escaped on the way out.
    EXPECT_EQ(std::string(resume.child("ResumeContent").text().get()), content);
    // An element name that is not a valid XML name is replaced by Consultant; null content is
    // allowed.
    EXPECT_NE(MakeSkillsXml(taxonomy, {}, "not a name!", nullptr).find("<Consultant>"),
              std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The labelled set: resume excerpts of several professions with the skills a recruiter wants
// from each, and names that must never come out (people's names, addresses, headings,
// employers). The figures go into bench/README.md.

struct LabelledExcerpt {
    std::string title;
    // Skill names the excerpt should yield; never holds names that must not become a skill or part
    // of one.
    std::vector<std::string> want;
    std::vector<std::string> never;
    std::string text;  // with CR LF line breaks, as the converters give it
};

// Splits on ';', trims spaces at both ends and drops empty items. " Go ; ;C++" gives "Go", drops
// the blank item, then gives "C++", where find's npos is clipped to the list's length.
std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t end = std::min(list.find(';'), list.size());
        std::string_view name = list.substr(0, end);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (!name.empty())
            names.emplace_back(name);
        list.remove_prefix(std::min(end + 1, list.size()));
    }
    return names;
}

// Tries every occurrence, so in "mssql and sql" the second one counts; std::isalnum decides which
// bytes join a word.
bool HasWholeWord(const std::string& text, const std::string& word) {
    const auto isWordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || !isWordByte(text[at - 1])) &&
            (end == text.size() || !isWordByte(text[end])))
            return true;
    }
    return false;
}

// A line starting "=== " opens an excerpt with that title; "want:" and "never:" set its lists;
// "---" starts its text. Every following line, until the next "=== ", is appended with CR LF.
// Lines before the first title are skipped, and a missing file gives no excerpts.
std::vector<LabelledExcerpt> ReadLabelledExcerpts(const std::string& path) {
    std::ifstream in(path);
    std::vector<LabelledExcerpt> excerpts;
    std::string line;
    bool inText = false;
    while (std::getline(in, line)) {
        if (line.rfind("=== ", 0) == 0) {
            excerpts.push_back(LabelledExcerpt{line.substr(4), {}, {}, {}});
            inText = false;
        } else if (excerpts.empty()) {
            continue;  // the file's own comment
        } else if (inText) {
            excerpts.back().text += line + "\r\n";
        } else if (line == "---") {
            inText = true;
        } else if (line.rfind("want:", 0) == 0) {
            excerpts.back().want = SplitList(std::string_view(line).substr(5));
        } else if (line.rfind("never:", 0) == 0) {
            excerpts.back().never = SplitList(std::string_view(line).substr(6));
        }
    }
    return excerpts;
}

// Sums over all excerpts, with each set counted once: recall is right over wanted, and precision
// is right over reported. For example, 50 wanted, 47 reported and 46 right give recall 0.92 and
// precision about 0.979.
TEST(Skills, LabelledExcerptsMeetTheTargets) {
    const Taxonomy taxonomy = Taxonomy::Load(RENDAX_SKILLS_SOURCE);
    const SkillMatcher matcher(taxonomy);
    const auto excerpts =
        ReadLabelledExcerpts(std::string(RENDAX_FIXTURES) + "/skills/labelled_excerpts.txt");
    ASSERT_GE(excerpts.size(), 30u);
    std::set<std::string> known;
    for (const Skill& skill : taxonomy.Skills())
        known.insert(skill.name);
    std::size_t wanted = 0;
    std::size_t reported = 0;
    std::size_t right = 0;
    // Collects every reported name that was not wanted and every wanted name that was missed, for
    // the printout.
    std::ostringstream misses;
    for (const LabelledExcerpt& excerpt : excerpts) {
        SCOPED_TRACE(excerpt.title);
        for (const std::string& name : excerpt.want)
            EXPECT_EQ(known.count(name), 1u) << "a label that is no skill: " << name;
        const Names_t found = Names(taxonomy, matcher.Find(excerpt.text));
        const std::set<std::string> foundSet(found.begin(), found.end());
        const std::set<std::string> wantSet(excerpt.want.begin(), excerpt.want.end());
        wanted += wantSet.size();
        reported += foundSet.size();
        for (const std::string& name : foundSet) {
            if (wantSet.count(name) != 0) {
                ++right;
            } else {
                misses << excerpt.title << ": reported " << name << "\n";
            }
        }
        for (const std::string& name : wantSet) {
            if (foundSet.count(name) == 0)
                misses << excerpt.title << ": missed " << name << "\n";
        }
        // A person's name, an address, a heading or an employer never becomes a skill, nor
        // part of one's name ("ERIC" is a product's acronym too).
        for (const std::string& name : excerpt.never) {
            for (const std::string& skill : found) {
                // Only skills that were not wanted are checked, comparing whole words without
                // regard to ASCII case.
                if (wantSet.count(skill) == 0) {
                    EXPECT_FALSE(HasWholeWord(LowerAscii(skill), LowerAscii(name)))
                        << skill << ": a false skill from " << name;
                }
            }
        }
    }
    const double recall = static_cast<double>(right) / static_cast<double>(wanted);
    const double precision =
        reported == 0 ? 1.0 : static_cast<double>(right) / static_cast<double>(reported);
    // Printed on every run, pass or fail, with each miss listed.
    std::printf(
        "labelled set: %zu excerpts, %zu skills wanted, %zu reported, %zu right: "
        "recall %.3f, precision %.3f\n%s",
        excerpts.size(), wanted, reported, right, recall, precision, misses.str().c_str());
    EXPECT_GE(recall, 0.92);
    EXPECT_GE(precision, 0.95);
}

}  // namespace
}  // namespace gleanwell::rendax
