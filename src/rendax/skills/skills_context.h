// The shape of the text around a name, which tells whether a name that is also an everyday
// word is meant as a skill: addresses (e-mail, web), lines written all in capitals, section
// headings, and the items of a list. Private to the skills matcher; everything works on byte
// offsets into the UTF-8 text and reads only a bounded neighbourhood of the offset given.
#pragma once

#include <string.h>  // memrchr
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace gleanwell::rendax::skills_detail {

inline bool IsAsciiLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
inline bool IsAsciiUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
inline bool IsWordByte(unsigned char c) {
    return IsAsciiLower(c) || IsAsciiUpper(c) || (c >= '0' && c <= '9') || c >= 0x80;
}
inline char ToLowerAscii(char c) {
    return IsAsciiUpper(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}

// ---------------------------------------------------------------------------------------------
// Addresses: "jane@example.com" holds no skill COM, "linkedin.com/in/jane" no skill LinkedIn.

// Characters that end the run of text an address could occupy.
inline bool EndsAddress(unsigned char c) {
    return c <= ' ' || c == 0x7F || c == '<' || c == '>' || c == '(' || c == ')' || c == '[' ||
           c == ']' || c == '"' || c == ',' || c == ';' || c == '|';
}

// Top-level domains that resumes show in addresses; a dot before one of these, in lower case,
// followed by a path or nothing, is a host name.
inline bool IsCommonTopLevelDomain(std::string_view label) {
    static constexpr std::array<std::string_view, 44> kDomains = {
        "ai",  "app", "at",   "au", "be",  "biz", "br", "ca", "ch",  "cn",  "co",
        "com", "de",  "dev",  "dk", "edu", "es",  "eu", "fi", "fr",  "gov", "hk",
        "ie",  "in",  "info", "io", "it",  "jp",  "me", "mx", "net", "nl",  "no",
        "nz",  "org", "pl",   "ru", "se",  "sg",  "tv", "uk", "us",  "ly",  "za"};
    return std::find(kDomains.begin(), kDomains.end(), label) != kDomains.end();
}

// Whether the name at [start, end) of `text` lies inside an e-mail address or a web address.
// A name that is the whole run of text (trailing sentence punctuation aside) is never inside
// one: "Node.js" or a product written as its site's name stands for itself.
inline bool InsideAddress(std::string_view text, std::size_t start, std::size_t end) {
    constexpr std::size_t kReach = 256;
    std::size_t from = start;
    while (from > 0 && start - from < kReach &&
           !EndsAddress(static_cast<unsigned char>(text[from - 1])))
        --from;
    std::size_t to = end;
    while (to < text.size() && to - end < kReach &&
           !EndsAddress(static_cast<unsigned char>(text[to])))
        ++to;
    while (to > end && std::strchr(".:!?'", text[to - 1]) != nullptr)
        --to;
    while (from < start && text[from] == '\'')
        ++from;
    if (from == start && to == end)
        return false;
    const std::string_view run = text.substr(from, to - from);
    if (run.find('@') != std::string_view::npos || run.find("://") != std::string_view::npos)
        return true;
    if (run.size() > 4 && ToLowerAscii(run[0]) == 'w' && ToLowerAscii(run[1]) == 'w' &&
        ToLowerAscii(run[2]) == 'w' && run[3] == '.')
        return true;
    for (std::size_t dot = run.find('.'); dot != std::string_view::npos;
         dot = run.find('.', dot + 1)) {
        if (dot == 0)
            continue;
        std::size_t label = dot + 1;
        while (label < run.size() && IsAsciiLower(static_cast<unsigned char>(run[label])))
            ++label;
        if (label == run.size() || run[label] == '/' || run[label] == ':') {
            if (IsCommonTopLevelDomain(run.substr(dot + 1, label - dot - 1)))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Lines

struct LineSpan {
    std::size_t start = 0;
    std::size_t end = 0;  // before its CR LF
};

inline LineSpan LineAround(std::string_view text, std::size_t at) {
    LineSpan line;
    const void* before = at == 0 ? nullptr : ::memrchr(text.data(), '\n', at);
    line.start = before == nullptr
                     ? 0
                     : static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1;
    const std::size_t after = text.find('\n', at);
    line.end = after == std::string_view::npos ? text.size() : after;
    if (line.end > line.start && text[line.end - 1] == '\r')
        --line.end;
    return line;
}

// A line with capital letters and no small ones: a heading ("BACHELOR OF ARTS"), a name
// printed in capitals, or a skills line typed in capitals.
inline bool IsAllCapitals(std::string_view line) {
    bool capital = false;
    for (const char c : line) {
        if (IsAsciiLower(static_cast<unsigned char>(c)))
            return false;
        capital = capital || IsAsciiUpper(static_cast<unsigned char>(c));
    }
    return capital;
}

// The length of a list marker at the start of `line` ("•", "·", "▪", "◦", "●", "■", "-", "*",
// "–"), or 0.
inline std::size_t BulletLength(std::string_view line) {
    static constexpr std::array<std::string_view, 9> kBullets = {
        "\u2022", "\u00B7", "\u25AA", "\u25E6", "\u25CF", "\u25A0", "\u2013", "-", "*"};
    for (const std::string_view bullet : kBullets) {
        if (line.substr(0, bullet.size()) == bullet)
            return bullet.size();
    }
    return 0;
}

inline std::string_view TrimLine(std::string_view line) {
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ')
        line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ')
        line.remove_suffix(1);
    return line;
}

// ---------------------------------------------------------------------------------------------
// Headings

enum class HeadingKind { None, Skills, Other };

inline bool IsOneOf(std::string_view word, const std::string_view* list, std::size_t count) {
    return std::find(list, list + count, word) != list + count;
}

// A short line that names a section: a skills section ("Skills", "Technical Skills", "Tools &
// Technologies", "SOFTWARE"), any other section ("Experience", "Education", "CALL CENTER
// EXPERIENCE"), or no heading. A trailing colon and a list marker are allowed.
inline HeadingKind ClassifyHeading(std::string_view line) {
    line = TrimLine(line);
    line.remove_prefix(BulletLength(line));
    line = TrimLine(line);
    while (!line.empty() && (line.back() == ':' || line.back() == '.'))
        line.remove_suffix(1);
    if (line.empty() || line.size() > 48)
        return HeadingKind::None;
    static constexpr std::string_view kSkillsWords[] = {
        "skills",    "skill",        "technologies", "technology",  "tools",
        "tool",      "software",     "competencies", "competences", "proficiencies",
        "expertise", "stack",        "frameworks",   "languages",   "equipment",
        "toolkit",   "applications", "platforms",    "toolbox",     "programs"};
    static constexpr std::string_view kSkillsFillers[] = {
        "technical",    "core",     "key",         "computer",   "it",    "and",
        "of",           "areas",    "programming", "additional", "other", "summary",
        "relevant",     "tech",     "digital",     "office",     "hard",  "specialized",
        "professional", "software", "systems",     "my",         "soft",  "language",
        "spoken",       "clinical", "trade"};
    static constexpr std::string_view kSectionWords[] = {
        "experience",   "employment",      "education",   "history",        "projects",
        "profile",      "objective",       "summary",     "references",     "contact",
        "interests",    "hobbies",         "volunteer",   "publications",   "awards",
        "achievements", "accomplishments", "training",    "courses",        "career",
        "about",        "certifications",  "licenses",    "qualifications", "personal",
        "activities",   "affiliations",    "memberships", "highlights",     "work",
        "overview",     "background",      "positions",   "internships"};
    std::size_t words = 0;
    bool skillsWord = false;
    bool sectionWord = false;
    bool allSkillsVocabulary = true;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto c = static_cast<unsigned char>(line[at]);
        if (!IsWordByte(c)) {
            if (c != ' ' && c != '&' && c != '/' && c != ',' && c != '-')
                return HeadingKind::None;  // sentences, addresses, numbers in parentheses
            ++at;
            continue;
        }
        char word[24];
        std::size_t length = 0;
        while (at < line.size() && IsWordByte(static_cast<unsigned char>(line[at]))) {
            if (length < sizeof word)
                word[length] = ToLowerAscii(line[at]);
            ++length;
            ++at;
        }
        if (length > sizeof word || ++words > 5)
            return HeadingKind::None;
        const std::string_view lower(word, length);
        const bool isSkills = IsOneOf(lower, kSkillsWords, std::size(kSkillsWords));
        skillsWord = skillsWord || isSkills;
        sectionWord = sectionWord || IsOneOf(lower, kSectionWords, std::size(kSectionWords));
        allSkillsVocabulary =
            allSkillsVocabulary &&
            (isSkills || IsOneOf(lower, kSkillsFillers, std::size(kSkillsFillers)));
    }
    if (skillsWord && allSkillsVocabulary)
        return HeadingKind::Skills;
    return sectionWord && words <= 4 ? HeadingKind::Other : HeadingKind::None;
}

// ---------------------------------------------------------------------------------------------
// Lists: items are separated by commas, slashes, semicolons, bars, colons, parentheses, tabs
// (table cells), list markers, and the words "and", "or" and "&".

// Bytes that may begin a separator: the punctuation that always is one, and the first bytes
// of the others (list markers, dashes, "and", "or").
struct SeparatorStarts {
    std::array<std::uint8_t, 256> kind{};  // 0: none, 1: always a separator, 2: maybe
    constexpr SeparatorStarts() {
        for (const char c : std::string_view(",;/|:()[]\t&"))
            kind[static_cast<unsigned char>(c)] = 1;
        for (const char c : std::string_view("-*aAoO"))
            kind[static_cast<unsigned char>(c)] = 2;
        kind[0xC2] = 2;  // "·"
        kind[0xE2] = 2;  // "•", "▪", "◦", "●", "■", "–"
    }
};
inline constexpr SeparatorStarts kSeparatorStarts;

// The separators that need a look at the bytes around them.
inline std::size_t LongerSeparatorLength(std::string_view line, std::size_t at) {
    const auto c = static_cast<unsigned char>(line[at]);
    if (c >= 0x80) {
        const std::size_t bullet = BulletLength(line.substr(at));
        return bullet > 1 ? bullet : 0;
    }
    if (c == '-' || c == '*') {
        // A list marker, or a dash between blanks; a hyphen inside a word joins it.
        const bool blankBefore = at == 0 || line[at - 1] == ' ';
        const bool blankAfter = at + 1 >= line.size() || line[at + 1] == ' ';
        return blankBefore && blankAfter ? 1 : 0;
    }
    if (at > 0 && IsWordByte(static_cast<unsigned char>(line[at - 1])))
        return 0;
    const std::size_t length = (c == 'a' || c == 'A') ? 3 : 2;
    if (at + length > line.size() ||
        (at + length < line.size() && IsWordByte(static_cast<unsigned char>(line[at + length]))))
        return 0;
    const std::string_view word = line.substr(at, length);
    return word == "and" || word == "AND" || word == "or" || word == "OR" ? length : 0;
}

// The length of the separator at `at` (0 when there is none). `at` is not inside a name.
inline std::size_t SeparatorLength(std::string_view line, std::size_t at) {
    const std::uint8_t kind = kSeparatorStarts.kind[static_cast<unsigned char>(line[at])];
    return kind == 2 ? LongerSeparatorLength(line, at) : kind;
}

// Words that qualify a skill in a list without being one: versions, years, levels.
inline bool IsQualifier(std::string_view word) {
    if (word.empty())
        return true;
    const auto first = static_cast<unsigned char>(word[0]);
    if (first >= '0' && first <= '9')
        return true;
    if ((first == 'v' || first == 'V') && word.size() > 1 && word[1] >= '0' && word[1] <= '9')
        return true;
    if (word.size() < 5 || word.size() > 12)
        return false;
    // Levels, in any letter case; most words are turned away by their first letter.
    const char lead = ToLowerAscii(word[0]);
    if (std::strchr("abefinp", lead) == nullptr)
        return false;
    char lower[12];
    for (std::size_t i = 0; i < word.size(); ++i)
        lower[i] = ToLowerAscii(word[i]);
    static constexpr std::string_view kLevels[] = {"basic",  "intermediate", "advanced",
                                                   "expert", "proficient",   "fluent",
                                                   "native", "beginner"};
    return IsOneOf(std::string_view(lower, word.size()), kLevels, std::size(kLevels));
}

}  // namespace gleanwell::rendax::skills_detail
