// Skills extraction: the taxonomy (skills with aliases in categories), one automaton over all of
// its names, and the skills XML that the app reads.
//
// Matching rules. Whole words, without regard to case, across line breaks and runs of blanks
// (the automaton runs over word and punctuation tokens, so "Microsoft\r\n  Excel" is
// "Microsoft Excel"); an alias counts as its skill; names bearing punctuation (C++, C#, .NET,
// Node.js, TCP/IP) match as written token for token, so "C" never matches inside "C++".
// Overlapping names resolve leftmost-longest ("SQL Server" is not also "SQL"). Nothing inside
// an e-mail address or a web address is a skill.
// Names that are also everyday words, people's names or places carry a rule (ambiguous_terms.tsv,
// supplement_terms.tsv; a one- or two-character name that neither lists is `Context`):
//   - Plain: like any other name (Python, Java, GitHub);
//   - Case: only as the taxonomy writes it, letter case too (Excel but not "excel at", Slack);
//   - Context: as the taxonomy writes it, and only in a skills context: an item of a list
//     (commas, slashes, semicolons, "and", bullets, table cells) that holds another item
//     needing no context, or under a skills heading ("Skills", "Technical Skills", "Tools").
//     Such names never vouch for each other (Go, Chef, Julia, R).
// A line written all in capitals ("BACHELOR OF ARTS", a name printed in capitals) gives Case
// and Context names only when it is itself such a list or stands under a skills heading; there
// the names count in capitals too ("EXCEL, OUTLOOK, SQL"). Each skill is reported once, in order
// of first mention.
// Bounds for untrusted text: judging a name reads at most 2 KB of its line on either side and
// tries at most sixteen names that may vouch for it, and a text may have 1024 names judged
// plus one per kilobyte; the names beyond that count as standing in no skills context.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gleanwell::rendax {

enum class TermRule : std::uint8_t {
    Plain,    // any letter case
    Case,     // the taxonomy's letter case
    Context,  // the taxonomy's letter case, in a skills context
};

struct Skill {
    std::string name;  // canonical name
    std::uint32_t category = 0;
};

struct Term {
    std::string text;  // as written in the taxonomy
    std::uint32_t skill = 0;
    TermRule rule = TermRule::Plain;
};

class Taxonomy {
  public:
    // Builds from the texts of taxonomy.tsv (category, skill, aliases separated by "|"; one
    // header line), ambiguous_terms.tsv (term, category, reason, rule "plain", "case" or
    // "context"; one header line), the supplement (the taxonomy's columns, "#" lines are
    // comments; a skill already known gains the aliases) and the supplement's term rules
    // (term, rule; "#" lines are comments; they override the ambiguous list). Terms are exact
    // text; a listed term with no valid rule is `Context`. Malformed lines are skipped.
    static Taxonomy Parse(std::string_view taxonomyTsv, std::string_view ambiguousTsv,
                          std::string_view supplementTsv, std::string_view supplementTermsTsv = {});

    // Loads taxonomy.tsv, ambiguous_terms.tsv, supplement.tsv and supplement_terms.tsv from
    // `folder` (the last two are optional). Throws std::runtime_error when a required file
    // cannot be read.
    static Taxonomy Load(const std::filesystem::path& folder);

    // The folder of the skills data: $RENDAX_SKILLS_DIR when set, else "skills" beside the
    // running executable.
    static std::filesystem::path DefaultFolder();

    const std::vector<std::string>& Categories() const { return m_categories; }
    const std::vector<Skill>& Skills() const { return m_skills; }
    const std::vector<Term>& Terms() const { return m_terms; }

  private:
    std::vector<std::string> m_categories;  // in taxonomy order
    std::vector<Skill> m_skills;
    std::vector<Term> m_terms;
};

// One automaton over every term of a taxonomy. Immutable once built; Find is thread-safe.
class SkillMatcher {
  public:
    // Borrows `taxonomy`, which must outlive the matcher. Throws std::length_error for a
    // taxonomy beyond the automaton's limits (about two million states or distinct words).
    explicit SkillMatcher(const Taxonomy& taxonomy);
    ~SkillMatcher();
    SkillMatcher(const SkillMatcher&) = delete;
    SkillMatcher& operator=(const SkillMatcher&) = delete;

    // The skills found in `text` (UTF-8), as indexes into the taxonomy's Skills(), in order
    // of first mention.
    std::vector<std::uint32_t> Find(std::string_view text) const;

    std::size_t StateCount() const;

  private:
    struct Automaton;
    std::unique_ptr<Automaton> m_automaton;
    const Taxonomy& m_taxonomy;
};

// The skills XML: <Consultants><NAME><XMLResume><Skills><Category name="..."><Skill>...</Skill>
// ...</Category>...</Skills>[<ResumeContent>text</ResumeContent>]</XMLResume></NAME>
// </Consultants>, categories in taxonomy order, skills in order of first mention, no
// whitespace between elements. NAME is `candidateElement` ("Consultant" when it is empty or
// not a valid XML name). `content`, when given, is the resume text itself.
std::string MakeSkillsXml(const Taxonomy& taxonomy, const std::vector<std::uint32_t>& skills,
                          std::string_view candidateElement, const std::string* content);

}  // namespace gleanwell::rendax
