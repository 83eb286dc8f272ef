// The shape of the text around a name, which tells whether a name that is also an everyday
// word is meant as a skill: addresses (e-mail, web), lines written all in capitals, section
// headings, and the items of a list. Private to the skills matcher; everything works on byte
// offsets into the UTF-8 text and reads only a bounded neighbourhood of the offset given.
#pragma once

#include <string.h>  // memrchr

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    std::size_t end = 0;   // before its CR LF
    bool clipped = false;  // cut short: the line goes on beyond [start, end)
};

// The line holding `at`, cut short to `reach` bytes on either side of it, so that a line of
// megabytes (a text without line breaks) costs no more than a short one.
inline LineSpan LineAround(std::string_view text, std::size_t at, std::size_t reach) {
    LineSpan line;
    const std::size_t from = at > reach ? at - reach : 0;
    const void* before = ::memrchr(text.data() + from, '\n', at - from);
    if (before != nullptr) {
        line.start = static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1;
    } else {
        line.start = from;
        line.clipped = from > 0;
    }
    const std::size_t to = std::min(text.size(), at + reach);
    const void* after = std::memchr(text.data() + at, '\n', to - at);
    if (after != nullptr) {
        line.end = static_cast<std::size_t>(static_cast<const char*>(after) - text.data());
    } else {
        line.end = to;
        if (to < text.size()) {
            line.clipped = true;
            return line;
        }
    }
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

// Reading line breaks for headings: only a line of 4 to 64 bytes can be one ("Tools",
// "Technical Skills:"). Both readers pass each such line to `onShortLine(start, end)` and
// return the start of the line that holds `end`.
template <typename OnShortLine>
std::size_t ReadLines(const char* text, std::size_t from, std::size_t end, std::size_t lineStart,
                      OnShortLine& onShortLine) {
    for (;;) {
        const void* found = std::memchr(text + from, '\n', end - from);
        if (found == nullptr)
            return lineStart;
        const auto lineBreak = static_cast<std::size_t>(static_cast<const char*>(found) - text);
        if (lineBreak - lineStart - 4 <= 64 - 4)
            onShortLine(lineStart, lineBreak);
        lineStart = lineBreak + 1;
        from = lineStart;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define RENDAX_LINE_BREAKS_AVX2 1
// The same, 64 bytes at a time.
template <typename OnShortLine>
__attribute__((target("avx2"))) std::size_t ReadLinesAvx2(const char* text, std::size_t from,
                                                          std::size_t end, std::size_t lineStart,
                                                          OnShortLine& onShortLine) {
    const __m256i lf = _mm256_set1_epi8('\n');
    for (; end - from >= 64; from += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from + 32));
        std::uint64_t breaks =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf))) |
            static_cast<std::uint64_t>(
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf))))
                << 32;
        while (breaks != 0) {
            const std::size_t lineBreak = from + static_cast<std::size_t>(__builtin_ctzll(breaks));
            breaks &= breaks - 1;
            if (lineBreak - lineStart - 4 <= 64 - 4)
                onShortLine(lineStart, lineBreak);
            lineStart = lineBreak + 1;
        }
    }
    return ReadLines(text, from, end, lineStart, onShortLine);
}
#endif

// Reads the lines of a text forward, once, for the section headings: whether an offset stands
// under a skills heading (the nearest section heading above its line names skills), and where
// its line begins.
class LineCursor {
  public:
    explicit LineCursor(std::string_view text) : m_text(text) {}

    // Reads the lines that end before `at`, which never goes back.
    void MoveTo(std::size_t at) {
        if (at > m_read)
            Read(std::min(at, m_text.size()));
    }

    // Reads on towards `at` while the text there is likely still in the cache, so that a
    // later MoveTo has little left to read: whole blocks of 64 bytes, once a few kilobytes
    // have gathered.
    void Follow(std::size_t at) {
        if (at > m_read && at - m_read >= 4096)
            Read(at - (at - m_read) % 64);
    }

    // The line that MoveTo stopped in, which holds `at`, without its CR LF, cut short to
    // `reach` bytes on either side of `at`.
    LineSpan Line(std::size_t at, std::size_t reach) const {
        LineSpan line{m_lineStart, 0, false};
        if (at - line.start > reach) {
            line.start = at - reach;
            line.clipped = true;
        }
        const std::size_t limit = std::min(m_text.size(), at + reach);
        line.end = LineBreakFrom(at, limit);
        if (line.end == limit && limit < m_text.size())
            line.clipped = true;
        else if (line.end > line.start && m_text[line.end - 1] == '\r')
            --line.end;
        return line;
    }
    // The first LF in [at, limit), or `limit`.
    std::size_t LineBreakFrom(std::size_t at, std::size_t limit) const {
        const void* found = std::memchr(m_text.data() + at, '\n', limit - at);
        return found == nullptr
                   ? limit
                   : static_cast<std::size_t>(static_cast<const char*>(found) - m_text.data());
    }
    bool UnderSkillsHeading() const { return m_inSkills; }

  private:
    void Read(std::size_t at) {
        auto onShortLine = [this](std::size_t start, std::size_t end) { ReadHeading(start, end); };
#if defined(RENDAX_LINE_BREAKS_AVX2)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2) {
            m_lineStart = ReadLinesAvx2(m_text.data(), m_read, at, m_lineStart, onShortLine);
            m_read = at;
            return;
        }
#endif
        m_lineStart = ReadLines(m_text.data(), m_read, at, m_lineStart, onShortLine);
        m_read = at;
    }

    // A short line may be a heading: a section's start. Out of line: most lines are not.
    [[gnu::noinline]] void ReadHeading(std::size_t start, std::size_t end) {
        switch (ClassifyHeading(m_text.substr(start, end - start))) {
            case HeadingKind::Skills:
                m_inSkills = true;
                break;
            case HeadingKind::Other:
                m_inSkills = false;
                break;
            case HeadingKind::None:
                break;
        }
    }

    std::string_view m_text;
    std::size_t m_read = 0;       // the line breaks before this offset are read
    std::size_t m_lineStart = 0;  // the first byte after the last of them
    bool m_inSkills = false;
};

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
    // Levels, in any letter case. No two share both first letter and length, so those two
    // pick the one level a word can be.
    static constexpr std::string_view kLevels[] = {"basic",  "intermediate", "advanced",
                                                   "expert", "proficient",   "fluent",
                                                   "native", "beginner"};
    const char lead = ToLowerAscii(word[0]);
    for (const std::string_view level : kLevels) {
        if (level.size() != word.size() || level[0] != lead)
            continue;
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (ToLowerAscii(word[i]) != level[i])
                return false;
        }
        return true;
    }
    return false;
}

}  // namespace gleanwell::rendax::skills_detail
