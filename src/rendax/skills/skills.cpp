#include "skills.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "skills_context.h"

namespace gleanwell::rendax {

namespace {

enum ByteClass : std::uint8_t { kSpace = 0, kWord = 1, kPunct = 2 };

struct ByteTables {
    std::array<std::uint8_t, 256> byteClass{};
    std::array<std::uint8_t, 256> lower{};
    ByteTables() {
        for (int b = 0; b < 256; ++b) {
            const auto c = static_cast<unsigned char>(b);
            lower[c] = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c >= 0x80) {
                byteClass[c] = kWord;
            } else if (c <= 0x20 || c == 0x7F) {
                byteClass[c] = kSpace;
            } else {
                byteClass[c] = kPunct;
            }
        }
    }
};

const ByteTables kTables;

// Words are hashed with the cheap h * 33 + c per byte and spread once per word with a
// multiplication; the table stores a check value and the id, and the id's text settles a tie.
constexpr std::uint64_t kHashStart = 5381;
constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ull;
constexpr std::size_t kMaxTermTokens = 32;

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> SplitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string LowerText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(kTables.lower[static_cast<unsigned char>(c)]);
    return lower;
}

std::string ReadWholeFile(const std::filesystem::path& path, bool required) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (required) {
            throw std::runtime_error("Cannot read the skills file " + path.string());
        }
        return {};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Alphanumeric characters of a term, and whether it holds punctuation other than blanks.
void Measure(std::string_view term, std::size_t& alnum, bool& punctuation) {
    alnum = 0;
    punctuation = false;
    for (char c : term) {
        const std::uint8_t cls = kTables.byteClass[static_cast<unsigned char>(c)];
        if (cls == kWord)
            ++alnum;
        if (cls == kPunct)
            punctuation = true;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Taxonomy

Taxonomy Taxonomy::Parse(std::string_view taxonomyTsv, std::string_view ambiguousTsv,
                         std::string_view supplementTsv, std::string_view supplementTermsTsv) {
    Taxonomy taxonomy;
    std::unordered_map<std::string, std::uint32_t> categoryIndex;
    std::unordered_map<std::string, std::uint32_t> skillIndex;  // lower-case name
    std::unordered_map<std::string, std::uint32_t> termIndex;   // exact text

    // The rule of each listed term, by its exact text. A listed term without a rule of its own
    // needs context: it was listed because it is ambiguous.
    std::unordered_map<std::string, TermRule> rules;
    auto addRules = [&](std::string_view tsv, std::size_t ruleColumn, bool hasHeader) {
        bool first = hasHeader;
        for (std::string_view line : SplitLines(tsv)) {
            if (first) {
                first = false;
                continue;
            }
            if (line.empty() || line.front() == '#')
                continue;
            const auto fields = SplitFields(line, '\t');
            const std::string_view term = Trim(fields[0]);
            if (term.empty())
                continue;
            const std::string_view rule =
                fields.size() > ruleColumn ? Trim(fields[ruleColumn]) : std::string_view();
            rules[std::string(term)] = rule == "plain"  ? TermRule::Plain
                                       : rule == "case" ? TermRule::Case
                                                        : TermRule::Context;
        }
    };
    addRules(ambiguousTsv, 3, true);
    addRules(supplementTermsTsv, 1, false);

    auto addTerm = [&](std::string_view text, std::uint32_t skill) {
        text = Trim(text);
        if (text.empty() || termIndex.count(std::string(text)) != 0) {
            return;
        }
        std::size_t alnum = 0;
        bool punctuation = false;
        Measure(text, alnum, punctuation);
        if (alnum == 0) {
            return;
        }
        // One or two characters ("R", "QA", "A+", "ml") are too often something else.
        TermRule rule = text.size() <= 2 ? TermRule::Context : TermRule::Plain;
        if (const auto listed = rules.find(std::string(text)); listed != rules.end())
            rule = listed->second;
        termIndex.emplace(std::string(text), static_cast<std::uint32_t>(taxonomy.m_terms.size()));
        taxonomy.m_terms.push_back(Term{std::string(text), skill, rule});
    };

    auto addLines = [&](std::string_view tsv, bool hasHeader) {
        bool first = hasHeader;
        for (std::string_view line : SplitLines(tsv)) {
            if (first) {
                first = false;
                continue;
            }
            if (line.empty() || line.front() == '#') {
                continue;
            }
            const auto fields = SplitFields(line, '\t');
            if (fields.size() < 2) {
                continue;
            }
            const std::string category(Trim(fields[0]));
            const std::string_view name = Trim(fields[1]);
            if (category.empty() || name.empty()) {
                continue;
            }
            auto [categoryIt, newCategory] = categoryIndex.emplace(
                category, static_cast<std::uint32_t>(taxonomy.m_categories.size()));
            if (newCategory) {
                taxonomy.m_categories.push_back(category);
            }
            auto [skillIt, newSkill] = skillIndex.emplace(
                LowerText(name), static_cast<std::uint32_t>(taxonomy.m_skills.size()));
            if (newSkill) {
                taxonomy.m_skills.push_back(Skill{std::string(name), categoryIt->second});
            }
            const std::uint32_t skill = skillIt->second;
            addTerm(name, skill);
            if (fields.size() >= 3) {
                for (std::string_view alias : SplitFields(fields[2], '|')) {
                    addTerm(alias, skill);
                }
            }
        }
    };
    addLines(taxonomyTsv, true);
    addLines(supplementTsv, false);
    return taxonomy;
}

Taxonomy Taxonomy::Load(const std::filesystem::path& folder) {
    return Parse(ReadWholeFile(folder / "taxonomy.tsv", true),
                 ReadWholeFile(folder / "ambiguous_terms.tsv", true),
                 ReadWholeFile(folder / "supplement.tsv", false),
                 ReadWholeFile(folder / "supplement_terms.tsv", false));
}

std::filesystem::path Taxonomy::DefaultFolder() {
    if (const char* overrideFolder = std::getenv("RENDAX_SKILLS_DIR");
        overrideFolder != nullptr && *overrideFolder != '\0') {
        return overrideFolder;
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return "skills";
    }
    return executable.parent_path() / "skills";
}

// ---------------------------------------------------------------------------------------------
// The automaton: a scanner cuts the text into word and punctuation tokens (blanks only
// separate), the vocabulary gives each word its id, and an Aho-Corasick automaton over token
// ids finds every term ending at each token.
//
// The scanner classifies 64 bytes at a time into two bit masks (word bytes, punctuation) and
// visits only the tokens' first bytes, so blanks cost nothing and a word's length is one count
// of zero bits. A word's key is its first sixteen bytes, lower-cased and masked to its length
// in one step: for the words of up to sixteen bytes (all but a few dozen in the taxonomy) the
// key is the word itself, so a vocabulary slot settles a lookup without touching the text
// again. The slot also holds the state the root goes to on that word, that state's first
// output and its fail-chain summary, so the usual step costs no further look.

namespace {

// What matching needs of a term, compactly (eight bytes, where a Term holds its text).
struct TermFacts {
    std::uint32_t skill;
    TermRule rule;
    // The term's first byte and its capital: a name matched only as written is turned away
    // on its first letter ("go", "word") without reading its text.
    unsigned char lead;
    unsigned char leadCapital;
    // A small letter before the term's first blank or punctuation: written so, the name
    // shows a small letter of its own and so is not on a line of capitals.
    bool smallLetter;
};

}  // namespace

struct SkillMatcher::Automaton {
    struct VocabularySlot {
        std::uint64_t low = 0;   // key: lower-case bytes 0..7, zero past the word's end
        std::uint64_t high = 0;  // bytes 8..15
        std::uint32_t length = 0;
        std::uint32_t id = 0;           // 0: empty slot
        std::uint32_t rootNext = 0;     // the root's edge on this word, or 0
        std::uint32_t rootOutput = 0;   // firstOutput of rootNext
        std::uint64_t rootSummary = 0;  // chainSummary of rootNext
    };
    // An edge in eight bytes: next << 43 | state << 21 | token; 0 is an empty slot (the
    // root's edges live in rootNext). Hence at most 2^21 states and tokens.
    static constexpr std::uint64_t kFieldMask = (1ull << 21) - 1;
    static constexpr std::uint64_t kKeyMask = (1ull << 43) - 1;
    using EdgeSlot = std::uint64_t;

    std::vector<VocabularySlot> vocabulary;
    std::array<std::uint64_t, 2048> vocabularyFilter{};  // 131,072 bits: "maybe a known word"
    std::uint64_t vocabularyMask = 0;
    int vocabularyShift = 0;
    std::string pool;  // the words' lower-case text, for words longer than their key
    std::vector<std::uint32_t> tokenOffset{0};  // by id
    std::vector<std::uint32_t> tokenLength{0};
    std::uint32_t tokenCount = 0;
    std::array<std::uint32_t, 256> punctuationToken{};
    std::array<std::uint32_t, 256> punctuationRootNext{};
    std::array<std::uint32_t, 256> punctuationRootOutput{};
    std::array<std::uint64_t, 256> punctuationRootSummary{};

    std::vector<std::uint32_t> rootNext;  // by token id
    std::vector<EdgeSlot> edges;
    std::uint64_t edgeMask = 0;
    int edgeShift = 0;

    std::vector<std::uint32_t> fail;
    std::vector<std::uint32_t> dictionary;  // nearest state on the fail chain with a term, or 0
    std::vector<std::int32_t> term;         // term ending here, or -1
    std::vector<std::uint8_t> depth;        // tokens from the root
    using TermInfo = TermFacts;
    std::vector<TermInfo> termInfo;  // by term index: what matching needs, compactly
    // By output state: when its only term is one word matched only as written, that word's
    // first byte and its capital (and 1 in the third byte), else 0. Words written otherwise
    // ("go", "word") are turned away in the scanning loop without a call.
    std::vector<std::uint32_t> writtenLead;
    std::vector<std::uint32_t> firstOutput;  // the state itself when a term ends there, else
                                             // its dictionary link: one look per token

    // What a search step reads, by state: the state's own edges lie together (tokens in
    // groups of four, compared at once), so the few states that common words lead to keep
    // their edges in cache, where a table hashed on (state, token) would spread them.
    // Most steps find no edge (the next word does not continue a name): a 64-bit summary of
    // the state's edge tokens turns most of them away before the edges are read.
    struct StateRecord {
        std::uint64_t edgeSummary = 0;  // bit SummaryBit(token) for each edge token
        // The edge summaries of the state and of every state down its fail chain: when the
        // token's bit is clear, the step goes to the root's edge without reading any record.
        std::uint64_t chainSummary = 0;
        std::uint32_t edgeBegin = 0;
        std::uint32_t edgeCount = 0;  // a multiple of four; padding tokens are 0
        std::uint32_t fail = 0;
        std::uint32_t firstOutput = 0;
    };
    static std::uint64_t SummaryBit(std::uint32_t token) {
        return 1ull << ((token * 0x9E3779B9u) >> 26);
    }
    std::vector<StateRecord> states;
    std::vector<std::uint32_t> edgeToken;
    std::vector<std::uint32_t> edgeNext;

    static std::uint64_t Mix(std::uint64_t low, std::uint64_t high, std::uint64_t tail,
                             std::size_t length) {
        // Two products side by side rather than one after the other: shorter latency.
        return (low * kSpread) ^ ((high ^ tail ^ length) * 0xFF51AFD7ED558CCDull);
    }

    // h * 33 + c over the bytes past the key (lower case), for the rare long word.
    static std::uint64_t TailHash(const unsigned char* word, std::size_t length) {
        std::uint64_t tail = kHashStart;
        for (std::size_t i = 16; i < length; ++i)
            tail = tail * 33 + kTables.lower[word[i]];
        return tail;
    }

    // The id of the word of `length` bytes at `word`, the root's edge on it, and that state's
    // first output and chain summary (all zero when the word is unknown). `low` and `high` are its
    // key; bytes past the key are read from `word`.
    struct Found {
        std::uint32_t id;
        std::uint32_t rootNext;
        std::uint32_t rootOutput;
        std::uint64_t rootSummary;
    };
    // The filter's bits lie below the ones that pick the slot, so that it tells more.
    static std::uint64_t FilterBit(std::uint64_t mixed) { return (mixed >> 30) & 0x1FFFF; }

    Found FindWord(std::uint64_t low, std::uint64_t high, const unsigned char* word,
                   std::size_t length) const {
        const std::uint64_t tail = length > 16 ? TailHash(word, length) : 0;
        const std::uint64_t mixed = Mix(low, high, tail, length);
        const std::uint64_t bit = FilterBit(mixed);
        if ((vocabularyFilter[bit >> 6] & (1ull << (bit & 63))) == 0)
            return {0, 0, 0, 0};
        std::uint64_t slot = mixed >> vocabularyShift;
        for (;;) {
            const VocabularySlot& entry = vocabulary[slot];
            if (entry.low == low && entry.high == high && entry.length == length) {
                if (length <= 16 || SameTail(entry.id, word, length))
                    return {entry.id, entry.rootNext, entry.rootOutput, entry.rootSummary};
            } else if (entry.id == 0) {
                return {0, 0, 0, 0};
            }
            slot = (slot + 1) & vocabularyMask;
        }
    }

    bool SameTail(std::uint32_t id, const unsigned char* word, std::size_t length) const {
        const char* known = pool.data() + tokenOffset[id];
        for (std::size_t i = 16; i < length; ++i) {
            if (static_cast<unsigned char>(known[i]) != kTables.lower[word[i]])
                return false;
        }
        return true;
    }

    // At most half full, so that a miss that passes the filter ends after a probe or two.
    void SizeVocabulary(std::size_t entries) {
        std::uint64_t capacity = 1024;
        int bits = 10;
        while (capacity < entries * 2) {
            capacity <<= 1;
            ++bits;
        }
        vocabulary.assign(capacity, VocabularySlot{});
        vocabularyFilter.fill(0);
        vocabularyMask = capacity - 1;
        vocabularyShift = 64 - bits;
    }

    void InsertSlot(std::string_view lower, std::uint32_t id) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        KeyOf(lower, low, high);
        const auto* bytes = reinterpret_cast<const unsigned char*>(lower.data());
        const std::uint64_t tail = lower.size() > 16 ? TailHash(bytes, lower.size()) : 0;
        const std::uint64_t mixed = Mix(low, high, tail, lower.size());
        vocabularyFilter[FilterBit(mixed) >> 6] |= 1ull << (FilterBit(mixed) & 63);
        std::uint64_t slot = mixed >> vocabularyShift;
        while (vocabulary[slot].id != 0)
            slot = (slot + 1) & vocabularyMask;
        vocabulary[slot] =
            VocabularySlot{low, high, static_cast<std::uint32_t>(lower.size()), id, 0, 0};
    }

    static void KeyOf(std::string_view lower, std::uint64_t& low, std::uint64_t& high) {
        low = 0;
        high = 0;
        for (std::size_t i = 0; i < lower.size() && i < 16; ++i) {
            const std::uint64_t c = static_cast<unsigned char>(lower[i]);
            if (i < 8) {
                low |= c << (8 * i);
            } else {
                high |= c << (8 * (i - 8));
            }
        }
    }

    std::uint32_t AddWord(std::string_view lower) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        KeyOf(lower, low, high);
        const auto* bytes = reinterpret_cast<const unsigned char*>(lower.data());
        const std::uint32_t known = FindWord(low, high, bytes, lower.size()).id;
        if (known != 0)
            return known;
        const std::uint32_t id = ++tokenCount;
        tokenOffset.push_back(static_cast<std::uint32_t>(pool.size()));
        tokenLength.push_back(static_cast<std::uint32_t>(lower.size()));
        pool.append(lower);
        InsertSlot(lower, id);
        return id;
    }

    // Re-inserts every word into a table sized for the words there are, which stays in cache,
    // with the root's edge on each word beside it.
    void CompactVocabulary() {
        SizeVocabulary(tokenLength.size());
        for (std::uint32_t id = 1; id < tokenLength.size(); ++id) {
            if (tokenLength[id] == 0)
                continue;  // punctuation
            InsertSlot(std::string_view(pool).substr(tokenOffset[id], tokenLength[id]), id);
        }
    }

    void FillRootNext() {
        for (VocabularySlot& slot : vocabulary) {
            if (slot.id != 0) {
                slot.rootNext = rootNext[slot.id];
                slot.rootOutput = firstOutput[slot.rootNext];
                slot.rootSummary = states[slot.rootNext].chainSummary;
            }
        }
        for (std::size_t c = 0; c < 256; ++c)
            punctuationRootNext[c] = rootNext[punctuationToken[c]];
        for (std::size_t c = 0; c < 256; ++c)
            punctuationRootOutput[c] = firstOutput[punctuationRootNext[c]];
        for (std::size_t c = 0; c < 256; ++c)
            punctuationRootSummary[c] = states[punctuationRootNext[c]].chainSummary;
    }

    void CompactEdges() {
        std::vector<EdgeSlot> old;
        old.swap(edges);
        std::uint64_t capacity = 1024;
        int bits = 10;
        while (capacity < fail.size() * 2) {
            capacity <<= 1;
            ++bits;
        }
        edges.assign(capacity, 0);
        edgeMask = capacity - 1;
        edgeShift = 64 - bits;
        for (const EdgeSlot entry : old) {
            if (entry != 0) {
                SetEdge(static_cast<std::uint32_t>((entry >> 21) & ((1ull << 22) - 1)),
                        static_cast<std::uint32_t>(entry & kFieldMask),
                        static_cast<std::uint32_t>(entry >> 43));
            }
        }
    }

    std::uint32_t Edge(std::uint32_t state, std::uint32_t token) const {
        if (state == 0)
            return rootNext[token];
        const std::uint64_t key = (static_cast<std::uint64_t>(state) << 21) | token;
        std::uint64_t slot = (key * kSpread) >> edgeShift;
        for (;;) {
            const EdgeSlot entry = edges[slot];
            if ((entry & kKeyMask) == key)
                return static_cast<std::uint32_t>(entry >> 43);
            if (entry == 0)
                return 0;
            slot = (slot + 1) & edgeMask;
        }
    }

    void SetEdge(std::uint32_t state, std::uint32_t token, std::uint32_t next) {
        if (state == 0) {
            rootNext[token] = next;
            return;
        }
        const std::uint64_t key = (static_cast<std::uint64_t>(state) << 21) | token;
        std::uint64_t slot = (key * kSpread) >> edgeShift;
        while (edges[slot] != 0)
            slot = (slot + 1) & edgeMask;
        edges[slot] = (static_cast<std::uint64_t>(next) << 43) | key;
    }

    // The edges of every state but the root, gathered by state in token order.
    struct Child {
        std::uint32_t parent;
        std::uint32_t state;
        std::uint32_t token;
    };
    void LayOutStates(std::vector<Child> children) {
        std::sort(children.begin(), children.end(), [](const Child& x, const Child& y) {
            return x.parent != y.parent ? x.parent < y.parent : x.token < y.token;
        });
        states.assign(fail.size(), StateRecord{});
        std::size_t at = 0;
        while (at < children.size()) {
            const std::uint32_t parent = children[at].parent;
            std::size_t end = at;
            while (end < children.size() && children[end].parent == parent)
                ++end;
            if (parent != 0) {
                StateRecord& record = states[parent];
                record.edgeBegin = static_cast<std::uint32_t>(edgeToken.size());
                for (std::size_t i = at; i < end; ++i) {
                    record.edgeSummary |= SummaryBit(children[i].token);
                    edgeToken.push_back(children[i].token);
                    edgeNext.push_back(children[i].state);
                }
                while (edgeToken.size() % 4 != 0) {
                    edgeToken.push_back(0);
                    edgeNext.push_back(0);
                }
                record.edgeCount = static_cast<std::uint32_t>(edgeToken.size()) - record.edgeBegin;
            }
            at = end;
        }
        for (std::size_t state = 0; state < states.size(); ++state) {
            states[state].fail = fail[state];
            states[state].firstOutput = firstOutput[state];
        }
        // A state's fail link is shallower than the state: by depth, the chain's summary is
        // ready before the states that lead to it.
        std::vector<std::uint32_t> byDepth(states.size());
        for (std::uint32_t state = 0; state < byDepth.size(); ++state)
            byDepth[state] = state;
        std::stable_sort(byDepth.begin(), byDepth.end(),
                         [&](std::uint32_t x, std::uint32_t y) { return depth[x] < depth[y]; });
        for (const std::uint32_t state : byDepth) {
            if (state != 0) {
                states[state].chainSummary =
                    states[state].edgeSummary | states[states[state].fail].chainSummary;
            }
        }
    }

    std::uint32_t InnerEdge(const StateRecord& record, std::uint32_t token) const {
        const std::uint32_t* tokens = edgeToken.data() + record.edgeBegin;
        if (record.edgeCount > 32) {
            const std::uint32_t* end = tokens + record.edgeCount;
            while (end > tokens && end[-1] == 0)
                --end;  // padding
            const std::uint32_t* found = std::lower_bound(tokens, end, token);
            return found != end && *found == token ? edgeNext[record.edgeBegin + (found - tokens)]
                                                   : 0;
        }
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi32(static_cast<int>(token));
        for (std::uint32_t i = 0; i < record.edgeCount; i += 4) {
            const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tokens + i));
            const int same = _mm_movemask_epi8(_mm_cmpeq_epi32(group, wanted));
            if (same != 0)
                return edgeNext[record.edgeBegin + i +
                                static_cast<std::uint32_t>(__builtin_ctz(same)) / 4];
        }
#else
        for (std::uint32_t i = 0; i < record.edgeCount; ++i) {
            if (tokens[i] == token)
                return edgeNext[record.edgeBegin + i];
        }
#endif
        return 0;
    }

    // From a state past the root: its edge on `token`, else down the fail chain; 0 when the
    // chain reaches the root, whose own edge the caller has already.
    std::uint32_t StepInner(std::uint32_t state, std::uint32_t token) const {
        const std::uint64_t bit = SummaryBit(token);
        while (state != 0) {
            const StateRecord& record = states[state];
            if ((record.edgeSummary & bit) != 0) {
                const std::uint32_t next = InnerEdge(record, token);
                if (next != 0)
                    return next;
            }
            state = record.fail;
        }
        return 0;
    }
};

namespace {

#if defined(__GNUC__)
#define RENDAX_ALWAYS_INLINE __attribute__((always_inline))
#define RENDAX_NOINLINE __attribute__((noinline))
#else
#define RENDAX_ALWAYS_INLINE
#define RENDAX_NOINLINE
#endif

// A word's key: its first sixteen bytes (of the sixteen readable at `p`) in lower case, zero
// past its `length`.
#if defined(__SSE2__) && defined(__x86_64__)
alignas(16) constexpr unsigned char kKeepBytes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline void WordKey(const unsigned char* p, std::size_t length, std::uint64_t& low,
                    std::uint64_t& high) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(raw, _mm_set1_epi8('A' - 1)),
                                        _mm_cmplt_epi8(raw, _mm_set1_epi8('Z' + 1)));
    const __m128i lower = _mm_or_si128(raw, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    const std::size_t kept = length < 16 ? length : 16;
    const __m128i key = _mm_and_si128(
        lower, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepBytes + 16 - kept)));
    low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(key));
    high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(key, key)));
}
#else
// "A" to "Z" become "a" to "z" in each of eight bytes; every other byte stays.
inline std::uint64_t LowerAscii8(std::uint64_t x) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t seven = x & ~kHigh;
    const std::uint64_t atLeastA = seven + 0x3F3F3F3F3F3F3F3Full;  // top bit: byte >= 'A'
    const std::uint64_t aboveZ = seven + 0x2525252525252525ull;    // top bit: byte > 'Z'
    const std::uint64_t upper = atLeastA & ~aboveZ & ~x & kHigh;
    return x | (upper >> 2);
}

// The first `length` bytes of eight, the rest zero.
inline std::uint64_t KeepBytes(std::uint64_t x, std::size_t length) {
    return length >= 8 ? x : x & ((1ull << (8 * length)) - 1);
}

inline void WordKey(const unsigned char* p, std::size_t length, std::uint64_t& low,
                    std::uint64_t& high) {
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + 8, 8);
    low = KeepBytes(LowerAscii8(low), length);
    high = length <= 8 ? 0 : KeepBytes(LowerAscii8(high), length - 8);
}
#endif

// Bit i of `word`: byte i is a letter, digit or non-ASCII byte; of `punctuation`: any other
// byte that is not a blank or control character.
struct BlockMasks {
    std::uint64_t word;
    std::uint64_t punctuation;
};

#if defined(__SSE2__)
inline BlockMasks Classify64(const unsigned char* p) {
    std::uint64_t word = 0;
    std::uint64_t printable = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
        // Bytes of 0x80 and above are negative as signed bytes: the range tests above leave
        // them out, their top bit lets them in (and keeps them out of the blanks).
        const __m128i visible = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)),
                                                 _mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x20)));
        const auto wordBits = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(letter, digit)) | _mm_movemask_epi8(bytes));
        word |= static_cast<std::uint64_t>(wordBits) << (16 * part);
        printable |=
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(visible)))
            << (16 * part);
    }
    return {word, printable & ~word};
}
#else
inline BlockMasks Classify64(const unsigned char* p) {
    std::uint64_t word = 0;
    std::uint64_t punctuation = 0;
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t cls = kTables.byteClass[p[i]];
        word |= static_cast<std::uint64_t>(cls == kWord) << i;
        punctuation |= static_cast<std::uint64_t>(cls == kPunct) << i;
    }
    return {word, punctuation};
}
#endif

// Cuts `text` into tokens and calls `onToken(found, start, end)` for each: the token's
// vocabulary id (0: unknown), the root's edge on it and that state's first output and chain
// summary. Shared by the build (terms) and the search (documents).
template <typename Automaton, typename OnToken>
RENDAX_ALWAYS_INLINE inline void Tokenize(const Automaton& automaton, std::string_view text,
                                          OnToken&& onToken) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    if (size == 0)
        return;
    // The last bytes are read from copies padded with blanks, so that every load of 64 bytes
    // (a block) or 16 (a word's key) stays inside the text or a copy: two copies, as each block
    // is classified a step ahead, so that a word that runs into it is measured without a loop.
    alignas(64) unsigned char padded[2][64 + 16];
    const auto blockAt = [&](std::size_t base, unsigned char* copy) {
        if (size - base >= 64 + 16)
            return data + base;
        std::memset(copy, ' ', 64 + 16);
        std::memcpy(copy, data + base, std::min<std::size_t>(size - base, 64 + 16));
        return static_cast<const unsigned char*>(copy);
    };
    const unsigned char* block = blockAt(0, padded[0]);
    BlockMasks masks = Classify64(block);
    std::uint64_t carry = 0;  // the block before ended inside a word
    for (std::size_t base = 0, copy = 0; base < size; base += 64, copy ^= 1) {
        const unsigned char* next = nullptr;
        BlockMasks nextMasks{0, 0};
        if (size - base > 64) {
            next = blockAt(base + 64, padded[copy ^ 1]);
            nextMasks = Classify64(next);
        }
        std::uint64_t starts = (masks.word & ~((masks.word << 1) | carry)) | masks.punctuation;
        carry = masks.word >> 63;
        while (starts != 0) {
            const auto at = static_cast<std::size_t>(__builtin_ctzll(starts));
            starts &= starts - 1;
            const std::size_t start = base + at;
            if ((masks.punctuation >> at) & 1) {
                const unsigned char c = block[at];
                onToken(typename Automaton::Found{automaton.punctuationToken[c],
                                                  automaton.punctuationRootNext[c],
                                                  automaton.punctuationRootOutput[c],
                                                  automaton.punctuationRootSummary[c]},
                        start, start + 1);
                continue;
            }
            const std::uint64_t after = ~masks.word >> at;
            std::size_t length = 0;
            if (after != 0) {
                length = static_cast<std::size_t>(__builtin_ctzll(after));
            } else if (~nextMasks.word != 0) {
                length = 64 - at + static_cast<std::size_t>(__builtin_ctzll(~nextMasks.word));
            } else {
                // A word longer than the rest of this block and all of the next (rare).
                length = 128 - at;
                while (start + length < size && kTables.byteClass[data[start + length]] == kWord)
                    ++length;
            }
            // The key's sixteen bytes are readable: a block is either 80 bytes short of the
            // end or a padded copy.
            std::uint64_t low = 0;
            std::uint64_t high = 0;
            WordKey(block + at, length, low, high);
            const auto found = automaton.FindWord(low, high, data + start, length);
            onToken(found, start, start + length);
        }
        block = next;
        masks = nextMasks;
    }
}

// Whether `span` is `term` as written, or, with `capitals`, `term` in capital letters; blanks
// stand for any run of blanks.
bool SameAsWritten(std::string_view term, std::string_view span, bool capitals) {
    if (!capitals && span == term)
        return true;  // the usual case: one word, or words one blank apart
    std::size_t j = 0;
    for (char t : term) {
        if (t == ' ') {
            if (j >= span.size() ||
                kTables.byteClass[static_cast<unsigned char>(span[j])] != kSpace)
                return false;
            while (j < span.size() &&
                   kTables.byteClass[static_cast<unsigned char>(span[j])] == kSpace)
                ++j;
            continue;
        }
        while (j < span.size() &&
               kTables.byteClass[static_cast<unsigned char>(span[j])] == kSpace &&
               kTables.byteClass[static_cast<unsigned char>(t)] == kPunct)
            ++j;  // "Node . js" written with blanks around punctuation
        if (capitals && t >= 'a' && t <= 'z')
            t = static_cast<char>(t - 'a' + 'A');
        if (j >= span.size() || span[j] != t)
            return false;
        ++j;
    }
    return j == span.size();
}

bool AtSentenceStart(std::string_view text, std::size_t start) {
    while (start > 0 && kTables.byteClass[static_cast<unsigned char>(text[start - 1])] == kSpace) {
        if (text[start - 1] == '\n')
            return true;
        --start;
    }
    if (start == 0)
        return true;
    const char before = text[start - 1];
    return before == '.' || before == '!' || before == '?';
}

// "Excel at", "Zoom in", "Word of mouth", "Access to": a name that opens a sentence and is
// followed by one of these is the everyday word.
bool FollowedByVerbParticle(std::string_view text, std::size_t end) {
    while (end < text.size() && text[end] == ' ')
        ++end;
    std::size_t after = end;
    while (after < text.size() &&
           skills_detail::IsAsciiLower(static_cast<unsigned char>(text[after])))
        ++after;
    if (after < text.size() && kTables.byteClass[static_cast<unsigned char>(text[after])] == kWord)
        return false;
    static constexpr std::string_view kParticles[] = {"at", "in",   "on", "out", "up",   "into",
                                                      "to", "with", "of", "for", "from", "by"};
    const std::string_view word = text.substr(end, after - end);
    return std::find(std::begin(kParticles), std::end(kParticles), word) != std::end(kParticles);
}

// A final match: the skill's name at [start, end) of the text.
struct FoundName {
    std::size_t start;
    std::size_t end;
    std::uint32_t term;
    bool capitals;  // written in capitals where the taxonomy has small letters
};

// Final matches in text order, never overlapping.
using FoundNames = std::span<const FoundName>;

// Decides whether names that need context (TermRule::Context, and TermRule::Case names in
// capitals or on a line of capitals) stand in one: under a skills heading, after a skills
// label, or in a list of skills beside a name that needs none. The first two are read from
// the text alone as the name is found; only a name that may be a list item waits for the
// names around it.
class ContextJudge {
  public:
    ContextJudge(std::string_view text, const std::vector<TermFacts>& terms)
        : m_text(text), m_terms(terms) {}

    // Whether a Case name stands without context: as written, on a line that is not all in
    // capitals, and not an everyday verb opening a sentence ("Excel at"). Looks first at the
    // name and the bytes beside it: almost always a small letter settles the line.
    bool StandsAlone(const FoundName& name) const {
        if (m_terms[name.term].rule != TermRule::Case || name.capitals)
            return false;
        if (!SmallLetterNear(name)) {
            const skills_detail::LineSpan line =
                skills_detail::LineAround(m_text, name.start, kLineReach);
            if (skills_detail::IsAllCapitals(m_text.substr(line.start, line.end - line.start)))
                return false;
        }
        return !(AtSentenceStart(m_text, name.start) && FollowedByVerbParticle(m_text, name.end));
    }

    // A quick test that rules out most names in running text before the items are cut: a
    // list item has a separator, a line end or a qualifier on at least one side.
    bool MaybeItem(const FoundName& name) const {
        std::size_t before = name.start;
        while (before > 0 && m_text[before - 1] == ' ')
            --before;
        if (before == 0 || m_text[before - 1] == '\n' ||
            skills_detail::SeparatorLength(m_text, before - 1) != 0 ||
            static_cast<unsigned char>(m_text[before - 1]) >= 0x80)
            return true;
        std::size_t wordStart = before;
        while (wordStart > 0 &&
               kTables.byteClass[static_cast<unsigned char>(m_text[wordStart - 1])] == kWord)
            --wordStart;
        const std::string_view previous = m_text.substr(wordStart, before - wordStart);
        if (previous == "and" || previous == "or" || previous == "AND" || previous == "OR")
            return true;
        std::size_t after = name.end;
        while (after < m_text.size() && m_text[after] == ' ')
            ++after;
        if (after == m_text.size() || m_text[after] == '\r' || m_text[after] == '\n')
            return true;
        const auto next = static_cast<unsigned char>(m_text[after]);
        return next >= 0x80 || (next >= '0' && next <= '9') ||
               skills_detail::SeparatorLength(m_text, after) != 0 ||
               skills_detail::IsQualifier(WordAt(after, m_text.size()));
    }

    // An inline label before `at` on its line: "Technical Skills: Go, Rust".
    bool AfterSkillsLabel(const skills_detail::LineSpan& line, std::size_t at) const {
        if (line.clipped)
            return false;
        const void* colon = std::memchr(m_text.data() + line.start, ':', at - line.start);
        if (colon == nullptr)
            return false;
        const auto length =
            static_cast<std::size_t>(static_cast<const char*>(colon) - m_text.data()) - line.start;
        return skills_detail::ClassifyHeading(m_text.substr(line.start, length)) ==
               skills_detail::HeadingKind::Skills;
    }

    // Whether names[self], on `line`, is an item of a list of skills: beside another item that
    // is a name needing no context, or, one item to a line, among bulleted lines of which one
    // is such a name. `names` must hold every final match within kListReach of the line.
    // Vouching names are tried nearest first, at most kMaxVouchers of them, so that a line of
    // thousands of names costs no more per name than a list does.
    bool InSkillsList(FoundNames names, std::size_t self,
                      const skills_detail::LineSpan& line) const {
        const std::string_view lineText = m_text.substr(line.start, line.end - line.start);
        // Read only when a Case name might vouch.
        int capitals = -1;
        const auto vouches = [&](const FoundName& found) {
            const TermRule rule = m_terms[found.term].rule;
            if (rule != TermRule::Case)
                return rule == TermRule::Plain;
            if (capitals < 0)
                capitals = skills_detail::IsAllCapitals(lineText) ? 1 : 0;
            return Vouches(found, capitals == 1);
        };
        std::size_t first = self;  // the names on the line: [first, last)
        while (first > 0 && names[first - 1].end > line.start)
            --first;
        std::size_t last = self + 1;
        while (last < names.size() && names[last].start < line.end)
            ++last;
        // Most lines hold no name that could vouch: then no item need be cut.
        bool anyVoucher = false;
        for (std::size_t other = first; other < last && !anyVoucher; ++other)
            anyVoucher = other != self && vouches(names[other]);
        const bool bulletLine =
            !line.clipped && skills_detail::BulletLength(skills_detail::TrimLine(lineText)) != 0;
        if (!anyVoucher && !bulletLine)
            return false;
        if (!StandsAsItem(names, self, line))
            return false;
        if (anyVoucher) {
            const std::size_t itemStart = ItemStart(names, self, line);
            int tried = 0;
            for (std::size_t distance = 1; tried < kMaxVouchers; ++distance) {
                const bool before = self - first >= distance;
                const bool after = last - self > distance;
                if (!before && !after)
                    break;
                for (const std::size_t other :
                     {before ? self - distance : self, after ? self + distance : self}) {
                    if (other == self || tried == kMaxVouchers || !vouches(names[other]))
                        continue;
                    ++tried;
                    if (StandsAsItem(names, other, line) &&
                        ItemStart(names, other, line) != itemStart)
                        return true;
                }
            }
        }
        // One item per line, as bulleted lists are written: the lines above and below.
        if (!bulletLine || !AloneOnLine(names, self, line))
            return false;
        for (const int direction : {-1, 1}) {
            skills_detail::LineSpan other = line;
            for (int step = 0; step < 12; ++step) {
                if (direction < 0) {
                    if (other.start < 2 || line.start - other.start > kListReach)
                        break;
                    other = skills_detail::LineAround(m_text, other.start - 1, kLineReach);
                } else {
                    const std::size_t next = m_text.find('\n', other.end);
                    if (next == std::string_view::npos || next + 1 - line.end > kListReach)
                        break;
                    other = skills_detail::LineAround(m_text, next + 1, kLineReach);
                }
                const std::string_view otherText =
                    skills_detail::TrimLine(m_text.substr(other.start, other.end - other.start));
                if (other.clipped || skills_detail::BulletLength(otherText) == 0)
                    break;
                if (BulletLineVouches(names, other))
                    return true;
            }
        }
        return false;
    }

    static constexpr std::size_t kListReach = 1024;
    // The most of a name's line that judging reads on either side of it.
    static constexpr std::size_t kLineReach = 2 * kListReach;

  private:
    static constexpr int kMaxVouchers = 16;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // A small letter in the name or within a few words of it on its line.
    bool SmallLetterNear(const FoundName& name) const {
        constexpr std::size_t kLook = 48;
        const std::size_t from = name.start > kLook ? name.start - kLook : 0;
        const std::size_t to = std::min(m_text.size(), name.end + kLook);
        for (std::size_t at = name.start; at < to && m_text[at] != '\n'; ++at) {
            if (skills_detail::IsAsciiLower(static_cast<unsigned char>(m_text[at])))
                return true;
        }
        for (std::size_t at = name.start; at > from && m_text[at - 1] != '\n'; --at) {
            if (skills_detail::IsAsciiLower(static_cast<unsigned char>(m_text[at - 1])))
                return true;
        }
        return false;
    }

    std::string_view WordAt(std::size_t at, std::size_t limit) const {
        std::size_t end = at;
        while (end < limit && kTables.byteClass[static_cast<unsigned char>(m_text[end])] == kWord)
            ++end;
        return m_text.substr(at, end - at);
    }

    // Whether [from, to) holds a word other than a separator word ("and", "or").
    bool HoldsWord(std::size_t from, std::size_t to) const {
        const std::string_view text = m_text.substr(0, to);
        for (std::size_t at = from; at < to; ++at) {
            if (kTables.byteClass[static_cast<unsigned char>(m_text[at])] != kWord)
                continue;
            const std::size_t separator = skills_detail::SeparatorLength(text, at);
            if (separator == 0)
                return true;
            at += separator - 1;
        }
        return false;
    }

    // One side of the item that holds a name, read outwards from the name up to the separator
    // that ends the item (separators inside other names, "TCP/IP", do not cut) or the line's
    // end, skipping other names.
    struct Side {
        bool word = false;     // a word that is neither a name nor a qualifier ("3.8", "advanced")
        bool bounded = false;  // a separator ends the item on this side
        std::size_t separator = 0;
        std::size_t separatorLength = 0;
    };

    // Leftwards from names[self]. With `untilWord`, stops at the first word that counts: in
    // running text that settles most names within a word or two. Words are read whole: a
    // separator can start inside one only at a list marker (non-ASCII), else at its start
    // ("and", "or").
    Side ScanBefore(FoundNames names, std::size_t self, const skills_detail::LineSpan& line,
                    bool untilWord) const {
        const std::size_t found = names[self].start;
        const std::string_view text = m_text.substr(0, line.end);
        Side side;
        const auto bound = [&](std::size_t at, std::size_t length) {
            side.bounded = true;
            side.separator = at;
            side.separatorLength = length;
        };
        std::size_t name = self;
        std::size_t at = std::max(found, line.start);
        while (at > line.start) {
            if (name > 0 && names[name - 1].end >= at) {
                --name;
                at = std::max(names[name].start, line.start);
                continue;
            }
            const auto c = static_cast<unsigned char>(text[at - 1]);
            if (kTables.byteClass[c] != kWord) {
                --at;
                const std::size_t separator = skills_detail::SeparatorLength(text, at);
                if (separator != 0 && at + separator <= found) {
                    bound(at, separator);
                    return side;
                }
                continue;
            }
            const std::size_t wordEnd = at;
            std::size_t wordStart = at - 1;
            for (;;) {
                const auto b = static_cast<unsigned char>(text[wordStart]);
                if (b >= 0x80 || wordStart == line.start ||
                    kTables.byteClass[static_cast<unsigned char>(text[wordStart - 1])] != kWord) {
                    const std::size_t separator = skills_detail::SeparatorLength(text, wordStart);
                    if (separator != 0 && wordStart + separator <= found) {
                        bound(wordStart, separator);
                        if (!skills_detail::IsQualifier(text.substr(
                                wordStart + separator, wordEnd - wordStart - separator)))
                            side.word = true;
                        return side;
                    }
                }
                if (wordStart == line.start ||
                    kTables.byteClass[static_cast<unsigned char>(text[wordStart - 1])] != kWord)
                    break;
                --wordStart;
            }
            if (!skills_detail::IsQualifier(text.substr(wordStart, wordEnd - wordStart))) {
                side.word = true;
                if (untilWord)
                    return side;
            }
            at = wordStart;
        }
        return side;
    }

    // Rightwards from names[self], likewise.
    Side ScanAfter(FoundNames names, std::size_t self, const skills_detail::LineSpan& line,
                   bool untilWord) const {
        const std::string_view text = m_text.substr(0, line.end);
        Side side;
        const auto bound = [&](std::size_t at, std::size_t length) {
            side.bounded = true;
            side.separator = at;
            side.separatorLength = length;
        };
        std::size_t name = self + 1;
        std::size_t at = names[self].end;
        while (at < line.end) {
            if (name < names.size() && names[name].start <= at) {
                at = names[name].end;
                ++name;
                continue;
            }
            const auto c = static_cast<unsigned char>(text[at]);
            if (kTables.byteClass[c] != kWord) {
                const std::size_t separator = skills_detail::SeparatorLength(text, at);
                if (separator != 0) {
                    bound(at, separator);
                    return side;
                }
                ++at;
                continue;
            }
            const std::size_t wordStart = at;
            std::size_t wordEnd = at;
            for (;;) {
                const auto b = static_cast<unsigned char>(text[wordEnd]);
                if (b >= 0x80 || wordEnd == wordStart) {
                    const std::size_t separator = skills_detail::SeparatorLength(text, wordEnd);
                    if (separator != 0) {
                        bound(wordEnd, separator);
                        if (!skills_detail::IsQualifier(
                                text.substr(wordStart, wordEnd - wordStart)))
                            side.word = true;
                        return side;
                    }
                }
                ++wordEnd;
                if (wordEnd == line.end ||
                    kTables.byteClass[static_cast<unsigned char>(text[wordEnd])] != kWord)
                    break;
            }
            if (!skills_detail::IsQualifier(text.substr(wordStart, wordEnd - wordStart))) {
                side.word = true;
                if (untilWord)
                    return side;
            }
            at = wordEnd;
        }
        return side;
    }

    // No item before the name's item on its line, or none after it.
    bool FirstOnLine(const Side& before, const skills_detail::LineSpan& line) const {
        return !before.bounded || !HoldsWord(line.start, before.separator);
    }
    bool LastOnLine(const Side& after, const skills_detail::LineSpan& line) const {
        return !after.bounded || !HoldsWord(after.separator + after.separatorLength, line.end);
    }

    std::size_t ItemStart(FoundNames names, std::size_t self,
                          const skills_detail::LineSpan& line) const {
        const Side before = ScanBefore(names, self, line, false);
        return before.bounded ? before.separator + before.separatorLength : line.start;
    }

    // Whether names[self] stands as a list item of its own: the whole item (qualifiers aside),
    // or in a list of several items, the end of the first ("Proficient in Go, ...") or the
    // start of the last ("..., Rust and Go developer").
    bool StandsAsItem(FoundNames names, std::size_t self,
                      const skills_detail::LineSpan& line) const {
        const Side before = ScanBefore(names, self, line, true);
        const Side after = ScanAfter(names, self, line, true);
        if (before.word == after.word)
            return !before.word;
        if (!before.word)
            return LastOnLine(ScanAfter(names, self, line, false), line) &&
                   !FirstOnLine(before, line);
        return FirstOnLine(ScanBefore(names, self, line, false), line) && !LastOnLine(after, line);
    }

    // The whole of its line's only item, qualifiers aside.
    bool AloneOnLine(FoundNames names, std::size_t self,
                     const skills_detail::LineSpan& line) const {
        const Side before = ScanBefore(names, self, line, true);
        if (before.word || !FirstOnLine(before, line))
            return false;
        const Side after = ScanAfter(names, self, line, true);
        return !after.word && LastOnLine(after, line);
    }

    // A name that stands without context vouches for its list.
    bool Vouches(const FoundName& found, bool capitalsLine) const {
        const TermRule rule = m_terms[found.term].rule;
        return rule == TermRule::Plain ||
               (rule == TermRule::Case && !found.capitals && !capitalsLine);
    }

    // A line of a bulleted list holding one item that is a single name vouching for it.
    bool BulletLineVouches(FoundNames names, const skills_detail::LineSpan& line) const {
        const std::string_view lineText = m_text.substr(line.start, line.end - line.start);
        if (skills_detail::BulletLength(skills_detail::TrimLine(lineText)) == 0)
            return false;
        const bool capitalsLine = skills_detail::IsAllCapitals(lineText);
        const auto onLine = std::lower_bound(
            names.begin(), names.end(), line.start,
            [](const FoundName& found, std::size_t offset) { return found.end <= offset; });
        for (auto found = static_cast<std::size_t>(onLine - names.begin());
             found < names.size() && names[found].start < line.end; ++found) {
            if (Vouches(names[found], capitalsLine) && AloneOnLine(names, found, line))
                return true;
        }
        return false;
    }

    std::string_view m_text;
    const std::vector<TermFacts>& m_terms;
};

}  // namespace

SkillMatcher::SkillMatcher(const Taxonomy& taxonomy)
    : m_automaton(std::make_unique<Automaton>()), m_taxonomy(taxonomy) {
    Automaton& a = *m_automaton;
    // Vocabulary: every word of every term (lower case); punctuation characters by byte.
    std::size_t words = 0;
    for (const Term& term : taxonomy.Terms())
        words += term.text.size() / 2 + 1;
    a.SizeVocabulary(words);
    for (const Term& term : taxonomy.Terms()) {
        const std::string lower = LowerText(term.text);
        std::size_t at = 0;
        while (at < lower.size()) {
            const auto c = static_cast<unsigned char>(lower[at]);
            if (kTables.byteClass[c] == kPunct) {
                if (a.punctuationToken[c] == 0) {
                    a.punctuationToken[c] = ++a.tokenCount;
                    a.tokenOffset.push_back(0);  // no text: a word never matches it
                    a.tokenLength.push_back(0);
                }
                ++at;
            } else if (kTables.byteClass[c] == kWord) {
                const std::size_t start = at;
                while (at < lower.size() &&
                       kTables.byteClass[static_cast<unsigned char>(lower[at])] == kWord)
                    ++at;
                a.AddWord(std::string_view(lower).substr(start, at - start));
            } else {
                ++at;
            }
        }
    }
    a.CompactVocabulary();
    // Trie over token ids.
    a.rootNext.assign(a.tokenCount + 1, 0);
    std::uint64_t edgeCapacity = 1024;
    int edgeBits = 10;
    while (edgeCapacity < words * 2) {
        edgeCapacity <<= 1;
        ++edgeBits;
    }
    a.edges.assign(edgeCapacity, 0);
    a.edgeMask = edgeCapacity - 1;
    a.edgeShift = 64 - edgeBits;
    if (a.tokenCount >= Automaton::kFieldMask || words >= Automaton::kFieldMask) {
        throw std::length_error("The skills taxonomy is too large for the matcher");
    }
    a.fail.push_back(0);
    a.term.push_back(-1);
    a.depth.push_back(0);
    using Child = Automaton::Child;
    std::vector<Child> children;
    std::vector<std::uint32_t> tokens;
    for (std::size_t index = 0; index < taxonomy.Terms().size(); ++index) {
        tokens.clear();
        Tokenize(a, taxonomy.Terms()[index].text,
                 [&](const Automaton::Found& found, std::size_t, std::size_t) {
                     tokens.push_back(found.id);
                 });
        if (tokens.empty() || tokens.size() > kMaxTermTokens)
            continue;
        std::uint32_t state = 0;
        for (std::uint32_t token : tokens) {
            std::uint32_t next = a.Edge(state, token);
            if (next == 0) {
                next = static_cast<std::uint32_t>(a.fail.size());
                a.fail.push_back(0);
                a.term.push_back(-1);
                a.depth.push_back(static_cast<std::uint8_t>(a.depth[state] + 1));
                a.SetEdge(state, token, next);
                children.push_back(Child{state, next, token});
            }
            state = next;
        }
        if (a.term[state] < 0)
            a.term[state] = static_cast<std::int32_t>(index);
    }
    a.CompactEdges();
    // Fail links, breadth first: a stable sort by depth keeps parents before children.
    std::stable_sort(children.begin(), children.end(), [&](const Child& x, const Child& y) {
        return a.depth[x.state] < a.depth[y.state];
    });
    a.dictionary.assign(a.fail.size(), 0);
    for (const Child& entry : children) {
        const std::uint32_t parent = entry.parent;
        const std::uint32_t child = entry.state;
        const std::uint32_t token = entry.token;
        std::uint32_t f = 0;
        if (parent != 0) {
            std::uint32_t state = a.fail[parent];
            for (;;) {
                const std::uint32_t next = a.Edge(state, token);
                if (next != 0) {
                    f = next;
                    break;
                }
                if (state == 0)
                    break;
                state = a.fail[state];
            }
        }
        a.fail[child] = f;
        a.dictionary[child] = a.term[f] >= 0 ? f : a.dictionary[f];
    }
    for (const Term& term : taxonomy.Terms()) {
        const auto lead = static_cast<unsigned char>(term.text[0]);
        bool smallLetter = false;
        for (std::size_t i = 0;
             i < term.text.size() &&
             kTables.byteClass[static_cast<unsigned char>(term.text[i])] == kWord;
             ++i)
            smallLetter = smallLetter || skills_detail::IsAsciiLower(term.text[i]);
        a.termInfo.push_back(
            {term.skill, term.rule, lead,
             static_cast<unsigned char>(lead >= 'a' && lead <= 'z' ? lead - 32 : lead),
             smallLetter});
    }
    a.firstOutput.resize(a.fail.size());
    for (std::size_t state = 0; state < a.fail.size(); ++state) {
        a.firstOutput[state] =
            a.term[state] >= 0 ? static_cast<std::uint32_t>(state) : a.dictionary[state];
    }
    a.firstOutput[0] = 0;
    a.writtenLead.assign(a.fail.size(), 0);
    for (std::size_t state = 1; state < a.fail.size(); ++state) {
        if (a.term[state] < 0 || a.depth[state] != 1 || a.dictionary[state] != 0)
            continue;
        const TermFacts& facts = a.termInfo[static_cast<std::size_t>(a.term[state])];
        if (facts.rule != TermRule::Plain)
            a.writtenLead[state] = facts.lead | (facts.leadCapital << 8) | (1u << 16);
    }
    a.LayOutStates(std::move(children));
    a.FillRootNext();
    // The hashed edges served the build; searches go by the states' own edges.
    std::vector<Automaton::EdgeSlot>().swap(a.edges);
}

SkillMatcher::~SkillMatcher() = default;

std::size_t SkillMatcher::StateCount() const {
    return m_automaton->fail.size();
}

std::vector<std::uint32_t> SkillMatcher::Find(std::string_view text) const {
    const Automaton& a = *m_automaton;
    const auto& skills = m_taxonomy.Skills();

    // The bookkeeping of matches, out of the scanning loop: about one token in ten ends a
    // term, and the loop keeps its own few variables in registers. A final match whose name
    // needs no context costs an address test, a place among the recent matches (the lists of
    // other names are judged against those) and its mention; only names that need context
    // are judged, and only while their skill is not yet reported.
    struct Matches {
        struct Candidate {
            std::size_t startToken;
            std::size_t endToken;
            std::size_t startByte;
            std::size_t endByte;
            std::uint32_t term;
            bool capitals;
        };
        // A name that may be an item of a list of skills, judged once the matches up to
        // `reach` (its line and the bulleted lines after it) are final.
        struct Waiting {
            std::size_t index;  // in `recent`, counting the entries dropped from its front
            skills_detail::LineSpan line;
            std::size_t reach;
        };
        Matches(const Automaton& automaton, const std::vector<Term>& taxonomyTerms,
                std::string_view matched, std::size_t skillCount)
            : a(automaton),
              terms(taxonomyTerms),
              text(matched),
              firstMention(skillCount, -1),
              judgeBudget(1024 + matched.size() / 1024),
              lines(matched),
              judge(matched, automaton.termInfo) {}

        const Automaton& a;
        const std::vector<Term>& terms;
        std::string_view text;
        std::array<std::size_t, kMaxTermTokens> startByte{};  // ring of token start offsets
        // Matches not yet final, oldest first from `head`: a later, longer match may still
        // replace them while they lie within the longest term's reach.
        std::vector<Candidate> accepted;
        std::size_t head = 0;
        struct FirstMention {
            std::int64_t at;
            std::uint32_t skill;
        };
        std::vector<std::int64_t> firstMention;  // by skill: byte offset, or -1
        // First mentions as they were accepted: those in order of offset, and the rest (a
        // skill may have several here, of which the earliest counts).
        std::vector<FirstMention> mentioned;
        std::vector<FirstMention> late;
        std::int64_t lastMention = -1;  // of `mentioned`
        // Final matches of the last few kilobytes, from `recentHead`, for the lists of the
        // waiting names and of those still to come; `recentDropped` entries left the front.
        std::vector<FoundName> recent;
        std::size_t recentHead = 0;
        std::size_t recentLive = 0;  // entries from recentHead
        std::size_t recentDropped = 0;
        std::vector<Waiting> waiting;
        std::size_t waitingHead = 0;
        std::size_t judgeFrom = static_cast<std::size_t>(-1);  // the oldest waiting name's reach
        // How many more names may be judged: far more than a resume holds, and a bound on the
        // time that a text made of such names takes.
        std::size_t judgeBudget;
        skills_detail::LineCursor lines;
        // Once a name has needed the headings, the cursor follows the final matches, so that
        // it reads the text while it is still in the cache.
        bool followLines = false;
        ContextJudge judge;

        // The token at which the scanning loop makes the pending matches final: a while after
        // the oldest could first be, so that several are made final at once.
        std::size_t NextDue() const {
            return head < accepted.size() ? accepted[head].startToken + 4 * kMaxTermTokens
                                          : static_cast<std::size_t>(-1);
        }

        RENDAX_ALWAYS_INLINE void Mention(const FoundName& found) {
            const std::uint32_t skill = a.termInfo[found.term].skill;
            const auto at = static_cast<std::int64_t>(found.start);
            if (firstMention[skill] < 0) {
                firstMention[skill] = at;
                if (at > lastMention) {
                    mentioned.push_back(FirstMention{at, skill});
                    lastMention = at;
                } else {
                    late.push_back(FirstMention{at, skill});
                }
            } else if (at < firstMention[skill]) {
                firstMention[skill] = at;
                late.push_back(FirstMention{at, skill});
            }
        }

        // The skills in order of first mention: `mentioned` is in order; names judged after
        // the text past them was read may have come late.
        RENDAX_NOINLINE std::vector<std::uint32_t> InOrderOfMention() {
            std::vector<std::uint32_t> skills;
            skills.reserve(mentioned.size() + late.size());
            const auto current = [&](const FirstMention& entry) {
                return firstMention[entry.skill] == entry.at;
            };
            if (late.empty()) {
                for (const FirstMention& entry : mentioned)
                    skills.push_back(entry.skill);
                return skills;
            }
            std::sort(late.begin(), late.end(),
                      [](const FirstMention& x, const FirstMention& y) { return x.at < y.at; });
            std::size_t next = 0;
            for (const FirstMention& entry : mentioned) {
                if (!current(entry))
                    continue;  // moved earlier by a name judged later: in `late`
                for (; next < late.size() && late[next].at < entry.at; ++next) {
                    if (current(late[next]))
                        skills.push_back(late[next].skill);
                }
                skills.push_back(entry.skill);
            }
            for (; next < late.size(); ++next) {
                if (current(late[next]))
                    skills.push_back(late[next].skill);
            }
            return skills;
        }

        RENDAX_NOINLINE void JudgeWaiting(std::size_t readUpTo) {
            const FoundNames live(recent.data() + recentHead, recent.size() - recentHead);
            while (waitingHead < waiting.size() && waiting[waitingHead].reach <= readUpTo) {
                const Waiting& name = waiting[waitingHead];
                const std::size_t self = name.index - recentDropped - recentHead;
                if (judge.InSkillsList(live, self, name.line))
                    Mention(live[self]);
                ++waitingHead;
            }
            if (waitingHead == waiting.size()) {
                waiting.clear();
                waitingHead = 0;
                judgeFrom = static_cast<std::size_t>(-1);
            } else {
                judgeFrom = waiting[waitingHead].reach;
            }
        }

        // Keeps what the waiting names and the lists still to come can reach.
        RENDAX_NOINLINE void DropOldMatches(std::size_t at) {
            std::size_t keepFrom =
                at > 4 * ContextJudge::kListReach ? at - 4 * ContextJudge::kListReach : 0;
            if (waitingHead < waiting.size()) {
                const std::size_t oldest = recent[waiting[waitingHead].index - recentDropped].start;
                keepFrom = std::min(keepFrom, oldest > 2 * ContextJudge::kListReach
                                                  ? oldest - 2 * ContextJudge::kListReach
                                                  : 0);
            }
            recentHead = static_cast<std::size_t>(
                std::lower_bound(
                    recent.begin() + static_cast<std::ptrdiff_t>(recentHead), recent.end(),
                    keepFrom,
                    [](const FoundName& name, std::size_t offset) { return name.start < offset; }) -
                recent.begin());
            recentLive = recent.size() - recentHead;
            if (recentHead >= 512) {  // a small vector stays in the cache
                recent.erase(recent.begin(),
                             recent.begin() + static_cast<std::ptrdiff_t>(recentHead));
                recentDropped += recentHead;
                recentHead = 0;
            }
        }

        // A name that needs context, or a Case name that may: accepted at once when the
        // text around it settles it, else waiting for the names of its list.
        RENDAX_NOINLINE void Judge(const FoundName& found) {
            if (judgeBudget == 0)
                return;
            --judgeBudget;
            if (judge.StandsAlone(found)) {
                Mention(found);
                return;
            }
            lines.MoveTo(found.start);
            followLines = true;
            if (lines.UnderSkillsHeading()) {
                Mention(found);
                return;
            }
            if (!judge.MaybeItem(found))
                return;
            const skills_detail::LineSpan line = lines.Line(found.start, ContextJudge::kLineReach);
            if (judge.AfterSkillsLabel(line, found.start)) {
                Mention(found);
                return;
            }
            // Judged once the matches of its line and of a bulleted list after it are final;
            // of a line that goes on and on, those within reach of the name.
            const std::size_t limit = std::min(text.size(), found.end + ContextJudge::kLineReach);
            const std::size_t lineBreak = lines.LineBreakFrom(found.end, limit);
            const std::size_t reach =
                lineBreak == limit ? limit
                                   : std::min(text.size(), lineBreak + ContextJudge::kListReach);
            if (waitingHead == waiting.size())
                judgeFrom = reach;
            waiting.push_back(Waiting{recentDropped + recent.size() - 1, line, reach});
        }

        RENDAX_ALWAYS_INLINE void Finalize(const Candidate& candidate) {
            // A name between blanks, or followed by a comma or a full stop and a blank, is no
            // part of an address; only otherwise look further.
            const std::size_t after = candidate.endByte;
            const bool blankBefore =
                candidate.startByte == 0 ||
                static_cast<unsigned char>(text[candidate.startByte - 1]) <= ' ';
            const bool endsWord =
                after == text.size() || static_cast<unsigned char>(text[after]) <= ' ' ||
                ((text[after] == ',' || text[after] == '.' || text[after] == ';') &&
                 (after + 1 == text.size() || static_cast<unsigned char>(text[after + 1]) <= ' '));
            if (!(blankBefore && endsWord) &&
                skills_detail::InsideAddress(text, candidate.startByte, candidate.endByte))
                return;
            const FoundName found{candidate.startByte, candidate.endByte, candidate.term,
                                  candidate.capitals};
            if (found.start >= judgeFrom)
                JudgeWaiting(found.start);
            if (recentLive >= 512)
                DropOldMatches(found.start);
            recent.push_back(found);
            ++recentLive;
            // A skill already reported from earlier in the text, the usual case: the name
            // changes nothing (it stays among the recent matches for the lists of others).
            const TermFacts& facts = a.termInfo[candidate.term];
            const std::int64_t reported = firstMention[facts.skill];
            if (reported >= 0 && reported <= static_cast<std::int64_t>(found.start))
                return;
            if (facts.rule == TermRule::Plain) {
                Mention(found);
                return;
            }
            // The usual Case name ("Excel" in "reports in Excel") stands alone: it is no
            // sentence's first word, and written as the taxonomy writes it, it shows a small
            // letter of its own.
            if (facts.rule == TermRule::Case && facts.smallLetter && !found.capitals &&
                !AtSentenceStart(text, found.start))
                Mention(found);
            else
                Judge(found);
        }

        // Makes final the pending matches that no match ending at token `current` or later
        // can replace: those starting a term's greatest length before it.
        RENDAX_NOINLINE std::size_t FinalizeDue(std::size_t current) {
            // Finalizing never changes `accepted`.
            const Candidate* const pending = accepted.data();
            const std::size_t count = accepted.size();
            std::size_t next = head;
            while (next < count && pending[next].startToken + kMaxTermTokens <= current) {
                Finalize(pending[next]);
                ++next;
            }
            if (followLines && next != head)
                lines.Follow(pending[next - 1].startByte);
            head = next;
            if (head == accepted.size()) {
                accepted.clear();
                head = 0;
            } else if (head >= 64) {  // a small vector stays in the cache
                accepted.erase(accepted.begin(),
                               accepted.begin() + static_cast<std::ptrdiff_t>(head));
                head = 0;
            }
            return NextDue();
        }

        RENDAX_NOINLINE void FinalizeAll() {
            for (std::size_t i = head; i < accepted.size(); ++i)
                Finalize(accepted[i]);
            JudgeWaiting(text.size());
        }

        // The terms ending at token `current` (ending at byte `end`), longest first from
        // `output`: the longest valid one counts.
        RENDAX_NOINLINE std::size_t Add(std::uint32_t output, std::size_t current,
                                        std::size_t end) {
            for (; output != 0; output = a.dictionary[output]) {
                const auto termIndex = static_cast<std::uint32_t>(a.term[output]);
                const Automaton::TermInfo& term = a.termInfo[termIndex];
                const std::size_t length = a.depth[output];
                const std::size_t first = current + 1 - length;
                const std::size_t from = startByte[first % kMaxTermTokens];
                bool capitals = false;
                if (term.rule != TermRule::Plain) {
                    // As written, or in capitals (a skills line typed in capitals). Most
                    // words that are not the name ("go", "word") differ in the first letter.
                    const auto written = static_cast<unsigned char>(text[from]);
                    if (written != term.lead && written != term.leadCapital)
                        continue;
                    const std::string_view span = text.substr(from, end - from);
                    if (!SameAsWritten(terms[termIndex].text, span, false)) {
                        if (!SameAsWritten(terms[termIndex].text, span, true))
                            continue;
                        capitals = true;
                    }
                }
                // Leftmost-longest: drop a match that overlaps an earlier one only in part,
                // replace earlier matches that this one contains. Matches a term's greatest
                // length before `current` are final, though not yet made so.
                std::size_t keep = accepted.size();
                while (keep > head && accepted[keep - 1].endToken >= first &&
                       accepted[keep - 1].startToken + kMaxTermTokens > current)
                    --keep;
                bool partial = false;
                for (std::size_t i = keep; i < accepted.size(); ++i) {
                    if (accepted[i].startToken < first)
                        partial = true;
                }
                if (!partial) {
                    accepted.erase(accepted.begin() + static_cast<std::ptrdiff_t>(keep),
                                   accepted.end());
                    accepted.push_back(Candidate{first, current, from, end, termIndex, capitals});
                }
                break;
            }
            return NextDue();
        }
    };
    Matches matches(a, m_taxonomy.Terms(), text, skills.size());

    std::uint32_t state = 0;
    std::uint64_t summary = 0;  // the current state's chainSummary
    std::size_t tokenIndex = 0;
    auto nextDue = static_cast<std::size_t>(-1);
    Tokenize(a, text,
             [&](const Automaton::Found& found, std::size_t start, std::size_t end)
                 RENDAX_ALWAYS_INLINE {
                     matches.startByte[tokenIndex % kMaxTermTokens] = start;
                     const std::size_t current = tokenIndex++;
                     if (current >= nextDue)
                         nextDue = matches.FinalizeDue(current);
                     // An unknown token (id 0) has no edge from anywhere: rootNext is 0 then.
                     // The root's summary is 0: from the root, and from most states for
                     // most words, the step is the word's own root edge.
                     const std::uint32_t inner =
                         found.id == 0 || (summary & Automaton::SummaryBit(found.id)) == 0
                             ? 0
                             : a.StepInner(state, found.id);
                     std::uint32_t output = 0;
                     if (inner == 0) {
                         state = found.rootNext;
                         output = found.rootOutput;
                         summary = found.rootSummary;
                     } else {
                         state = inner;
                         output = a.states[state].firstOutput;
                         summary = a.states[state].chainSummary;
                     }
                     if (output != 0) {
                         const std::uint32_t lead = a.writtenLead[output];
                         const auto first =
                             static_cast<std::uint32_t>(static_cast<unsigned char>(text[start]));
                         if (lead == 0 || first == (lead & 0xFF) || first == ((lead >> 8) & 0xFF))
                             nextDue = matches.Add(output, current, end);
                     }
                 });
    matches.FinalizeAll();

    return matches.InOrderOfMention();
}

// ---------------------------------------------------------------------------------------------
// The skills XML

namespace {

bool IsXmlName(std::string_view name) {
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return false;
    }
    return name.size() < 3 || LowerText(name.substr(0, 3)) != "xml";
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

std::string MakeSkillsXml(const Taxonomy& taxonomy, const std::vector<std::uint32_t>& skills,
                          std::string_view candidateElement, const std::string* content) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    const std::string candidateName =
        IsXmlName(candidateElement) ? std::string(candidateElement) : "Consultant";
    pugi::xml_node resume = document.append_child("Consultants")
                                .append_child(candidateName.c_str())
                                .append_child("XMLResume");
    pugi::xml_node skillsNode = resume.append_child("Skills");

    std::vector<std::vector<std::uint32_t>> byCategory(taxonomy.Categories().size());
    for (std::uint32_t skill : skills) {
        byCategory[taxonomy.Skills()[skill].category].push_back(skill);
    }
    for (std::size_t category = 0; category < byCategory.size(); ++category) {
        if (byCategory[category].empty())
            continue;
        pugi::xml_node categoryNode = skillsNode.append_child("Category");
        categoryNode.append_attribute("name") = taxonomy.Categories()[category].c_str();
        for (std::uint32_t skill : byCategory[category]) {
            categoryNode.append_child("Skill").text().set(taxonomy.Skills()[skill].name.c_str());
        }
    }
    if (content != nullptr) {
        // Text nodes cannot hold NUL; the converters never produce one, but be safe.
        std::string clean;
        clean.reserve(content->size());
        for (char c : *content) {
            if (c != '\0')
                clean.push_back(c);
        }
        resume.append_child("ResumeContent").text().set(clean.c_str());
    }
    StringWriter writer;
    document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    // A reader turns a literal CR LF into LF; written as a reference, the text's CR LF line
    // breaks survive the round trip. Literal CRs can only stand in text here.
    std::string xml;
    xml.reserve(writer.text.size());
    for (char c : writer.text) {
        if (c == '\r') {
            xml += "&#13;";
        } else {
            xml.push_back(c);
        }
    }
    return xml;
}

}  // namespace gleanwell::rendax
