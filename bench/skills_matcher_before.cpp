// The skills matcher as it stood before the byte-block scanner (commit 78f3713), kept so that
// rendax_bench can time it beside the current one in the same run and check that both find the
// same skills. Not part of the product.
#include "skills_matcher_before.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace gleanwell::rendax::before {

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

std::string LowerText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(kTables.lower[static_cast<unsigned char>(c)]);
    return lower;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The automaton: a byte-level scanner cuts the text into word and punctuation tokens (blanks
// only separate), a perfect-enough hash gives each token its vocabulary id, and an Aho-Corasick
// automaton over token ids finds every term ending at each token.

struct SkillMatcher::Automaton {
    // A word's first eight lower-case bytes live in its slot, so that most lookups touch one
    // cache line; longer words compare the rest with the pool.
    struct VocabularySlot {
        std::uint64_t prefix = 0;
        std::uint32_t id = 0;  // 0: empty slot
        std::uint32_t length = 0;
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
    std::string pool;
    std::vector<std::uint32_t> tokenOffset{0};  // by id
    std::vector<std::uint32_t> tokenLength{0};
    std::uint32_t tokenCount = 0;
    std::array<std::uint32_t, 256> punctuationToken{};

    std::vector<std::uint32_t> rootNext;   // by token id
    std::vector<std::uint8_t> innerToken;  // by token id: some state past the root goes on it
    std::vector<EdgeSlot> edges;
    std::uint64_t edgeMask = 0;
    int edgeShift = 0;

    std::vector<std::uint32_t> fail;
    std::vector<std::uint32_t> dictionary;  // nearest state on the fail chain with a term, or 0
    std::vector<std::int32_t> term;         // term ending here, or -1
    std::vector<std::uint8_t> depth;        // tokens from the root
    struct TermInfo {
        std::uint32_t skill;
        TermRule rule;
    };
    std::vector<TermInfo> termInfo;          // by term index: what matching needs, compactly
    std::vector<std::uint32_t> firstOutput;  // the state itself when a term ends there, else
                                             // its dictionary link: one look per token

    // `prefix`: the first eight lower-case bytes (little-endian); `tail`: h * 33 + c over the
    // bytes after them.
    static std::uint64_t Mix(std::uint64_t prefix, std::uint64_t tail, std::size_t length) {
        return (prefix ^ (tail * 0xFF51AFD7ED558CCDull) ^ length) * kSpread;
    }

    std::uint32_t WordToken(std::uint64_t prefix, std::uint64_t tail, const char* text,
                            std::size_t length) const {
        const std::uint64_t mixed = Mix(prefix, tail, length);
        const std::uint64_t bit = mixed >> 47;
        if ((vocabularyFilter[bit >> 6] & (1ull << (bit & 63))) == 0)
            return 0;
        std::uint64_t slot = mixed >> vocabularyShift;
        for (;;) {
            const VocabularySlot& entry = vocabulary[slot];
            if (entry.id == 0)
                return 0;
            if (entry.prefix == prefix && entry.length == length) {
                if (length <= 8)
                    return entry.id;
                const char* known = pool.data() + tokenOffset[entry.id];
                bool same = true;
                for (std::size_t i = 8; i < length && same; ++i) {
                    same = static_cast<unsigned char>(known[i]) ==
                           kTables.lower[static_cast<unsigned char>(text[i])];
                }
                if (same)
                    return entry.id;
            }
            slot = (slot + 1) & vocabularyMask;
        }
    }

    static void KeyOf(std::string_view lower, std::uint64_t& prefix, std::uint64_t& tail) {
        prefix = 0;
        tail = kHashStart;
        for (std::size_t i = 0; i < lower.size(); ++i) {
            const auto c = static_cast<unsigned char>(lower[i]);
            if (i < 8) {
                prefix |= static_cast<std::uint64_t>(c) << (8 * i);
            } else {
                tail = tail * 33 + c;
            }
        }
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
        std::uint64_t prefix = 0;
        std::uint64_t tail = 0;
        KeyOf(lower, prefix, tail);
        const std::uint64_t mixed = Mix(prefix, tail, lower.size());
        vocabularyFilter[(mixed >> 47) >> 6] |= 1ull << ((mixed >> 47) & 63);
        std::uint64_t slot = mixed >> vocabularyShift;
        while (vocabulary[slot].id != 0)
            slot = (slot + 1) & vocabularyMask;
        vocabulary[slot] = VocabularySlot{prefix, id, static_cast<std::uint32_t>(lower.size())};
    }

    std::uint32_t AddWord(std::string_view lower) {
        std::uint64_t prefix = 0;
        std::uint64_t tail = 0;
        KeyOf(lower, prefix, tail);
        const std::uint32_t known = WordToken(prefix, tail, lower.data(), lower.size());
        if (known != 0)
            return known;
        const std::uint32_t id = ++tokenCount;
        tokenOffset.push_back(static_cast<std::uint32_t>(pool.size()));
        tokenLength.push_back(static_cast<std::uint32_t>(lower.size()));
        pool.append(lower);
        InsertSlot(lower, id);
        return id;
    }

    // Re-inserts every word into a table sized for the words there are, which stays in cache.
    void CompactVocabulary() {
        SizeVocabulary(tokenLength.size());
        for (std::uint32_t id = 1; id < tokenLength.size(); ++id) {
            if (tokenLength[id] == 0)
                continue;  // punctuation
            InsertSlot(std::string_view(pool).substr(tokenOffset[id], tokenLength[id]), id);
        }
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

    std::uint32_t Step(std::uint32_t state, std::uint32_t token) const {
        if (token == 0)
            return 0;
        for (;;) {
            const std::uint32_t next = Edge(state, token);
            if (next != 0 || state == 0)
                return next;
            state = fail[state];
        }
    }
};

namespace {

// Cuts `text` into tokens and calls `onToken(id, start, end)` for each (id 0: not in the
// vocabulary). Shared by the build (terms) and the search (documents).
#if defined(__SSE2__)
// A bit per byte of p[0..15]: set for letters, digits and non-ASCII bytes (word bytes).
inline std::uint32_t WordBytes16(const unsigned char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    // Bytes of 0x80 and above are negative as signed bytes: the range tests above leave them
    // out, their top bit lets them in.
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(letter, digit)) |
                                      _mm_movemask_epi8(bytes));
}
#endif

// "A" to "Z" become "a" to "z" in each of eight bytes; every other byte stays.
inline std::uint64_t LowerAscii8(std::uint64_t x) {
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const std::uint64_t seven = x & ~kHigh;
    const std::uint64_t atLeastA = seven + 0x3F3F3F3F3F3F3F3Full;  // top bit: byte >= 'A'
    const std::uint64_t aboveZ = seven + 0x2525252525252525ull;    // top bit: byte > 'Z'
    const std::uint64_t upper = atLeastA & ~aboveZ & ~x & kHigh;
    return x | (upper >> 2);
}

template <typename Automaton, typename OnToken>
void Tokenize(const Automaton& automaton, std::string_view text, OnToken&& onToken) {
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t cls = kTables.byteClass[data[at]];
        if (cls == kSpace) {
            ++at;
            continue;
        }
        if (cls == kPunct) {
            onToken(automaton.punctuationToken[data[at]], at, at + 1);
            ++at;
            continue;
        }
        const std::size_t start = at;
        std::uint64_t prefix = 0;
        std::uint64_t tail = kHashStart;
#if defined(__SSE2__)
        if (size - at >= 16) {
            // Sixteen bytes classified at once: the word ends at the first byte that is not a
            // letter, digit or non-ASCII byte; its first eight bytes, lower-cased eight at a
            // time, are its prefix.
            const std::uint32_t nonWord = ~WordBytes16(data + at) & 0xFFFFu;
            if (nonWord != 0) {
                const std::size_t length = static_cast<std::size_t>(__builtin_ctz(nonWord));
                std::uint64_t eight = 0;
                std::memcpy(&eight, data + at, 8);
                eight = LowerAscii8(eight);
                prefix = length >= 8 ? eight : eight & ((1ull << (8 * length)) - 1);
                for (std::size_t i = 8; i < length; ++i) {
                    tail = tail * 33 + kTables.lower[data[at + i]];
                }
                at += length;
                onToken(automaton.WordToken(prefix, tail, text.data() + start, length), start, at);
                continue;
            }
        }
#endif
        while (at < size && kTables.byteClass[data[at]] == kWord) {
            const std::uint64_t c = kTables.lower[data[at]];
            const std::size_t index = at - start;
            if (index < 8) {
                prefix |= c << (8 * index);
            } else {
                tail = tail * 33 + c;
            }
            ++at;
        }
        onToken(automaton.WordToken(prefix, tail, text.data() + start, at - start), start, at);
    }
}

bool SameAsWritten(std::string_view term, std::string_view span) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < term.size(); ++i) {
        if (term[i] == ' ') {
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
               kTables.byteClass[static_cast<unsigned char>(term[i])] == kPunct)
            ++j;  // "Node . js" written with blanks around punctuation
        if (j >= span.size() || span[j] != term[i])
            return false;
        ++j;
    }
    return j == span.size();
}

bool AtSentenceStart(std::string_view text, std::size_t start) {
    while (start > 0 && kTables.byteClass[static_cast<unsigned char>(text[start - 1])] == kSpace) {
        --start;
    }
    if (start == 0)
        return true;
    const char before = text[start - 1];
    return before == '.' || before == '!' || before == '?';
}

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
    struct Child {
        std::uint32_t parent;
        std::uint32_t state;
        std::uint32_t token;
    };
    std::vector<Child> children;
    for (std::size_t index = 0; index < taxonomy.Terms().size(); ++index) {
        std::vector<std::uint32_t> tokens;
        Tokenize(a, taxonomy.Terms()[index].text,
                 [&](std::uint32_t id, std::size_t, std::size_t) { tokens.push_back(id); });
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
    a.innerToken.assign(a.tokenCount + 1, 0);
    for (const Child& entry : children) {
        if (entry.parent != 0)
            a.innerToken[entry.token] = 1;
    }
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
    for (const Term& term : taxonomy.Terms())
        a.termInfo.push_back({term.skill, term.rule});
    a.firstOutput.resize(a.fail.size());
    for (std::size_t state = 0; state < a.fail.size(); ++state) {
        a.firstOutput[state] =
            a.term[state] >= 0 ? static_cast<std::uint32_t>(state) : a.dictionary[state];
    }
    a.firstOutput[0] = 0;
}

SkillMatcher::~SkillMatcher() = default;

std::size_t SkillMatcher::StateCount() const {
    return m_automaton->fail.size();
}

std::vector<std::uint32_t> SkillMatcher::Find(std::string_view text) const {
    const Automaton& a = *m_automaton;
    const auto& terms = m_taxonomy.Terms();
    const auto& skills = m_taxonomy.Skills();

    struct Candidate {
        std::size_t startToken;
        std::size_t endToken;
        std::uint32_t term;
    };
    std::array<std::size_t, kMaxTermTokens> startByte{};  // ring of token start offsets
    std::deque<Candidate> accepted;
    std::vector<std::int64_t> firstMention(skills.size(), -1);
    std::vector<std::uint8_t> confirmed(skills.size(), 0);
    std::vector<std::uint32_t> mentioned;  // skills in order of first mention

    auto finalize = [&](const Candidate& candidate) {
        const Automaton::TermInfo& term = a.termInfo[candidate.term];
        if (firstMention[term.skill] < 0) {
            firstMention[term.skill] = static_cast<std::int64_t>(candidate.startToken);
            mentioned.push_back(term.skill);
        }
        if (term.rule == TermRule::Plain || term.rule == TermRule::ExactCase) {
            confirmed[term.skill] = 1;
        }
    };

    std::uint32_t state = 0;
    std::size_t tokenIndex = 0;
    Tokenize(a, text, [&](std::uint32_t id, std::size_t start, std::size_t end) {
        startByte[tokenIndex % kMaxTermTokens] = start;
        const std::size_t current = tokenIndex++;
        while (!accepted.empty() && accepted.front().startToken + kMaxTermTokens <= current) {
            finalize(accepted.front());
            accepted.pop_front();
        }
        state = a.Step(state, id);
        if (state == 0)
            return;
        std::uint32_t output = a.firstOutput[state];
        for (; output != 0; output = a.dictionary[output]) {
            const auto termIndex = static_cast<std::uint32_t>(a.term[output]);
            const Automaton::TermInfo& term = a.termInfo[termIndex];
            const std::size_t length = a.depth[output];
            const std::size_t first = current + 1 - length;
            if (term.rule == TermRule::Careful || term.rule == TermRule::ExactCase) {
                const std::size_t from = startByte[first % kMaxTermTokens];
                if (!SameAsWritten(terms[termIndex].text, text.substr(from, end - from)))
                    continue;
                if (term.rule == TermRule::Careful && AtSentenceStart(text, from))
                    continue;
            }
            // Leftmost-longest: drop a match that overlaps an earlier one only in part,
            // replace earlier matches that this one contains.
            std::size_t keep = accepted.size();
            while (keep > 0 && accepted[keep - 1].endToken >= first)
                --keep;
            bool partial = false;
            for (std::size_t i = keep; i < accepted.size(); ++i) {
                if (accepted[i].startToken < first)
                    partial = true;
            }
            if (!partial) {
                accepted.erase(accepted.begin() + static_cast<std::ptrdiff_t>(keep),
                               accepted.end());
                accepted.push_back(Candidate{first, current, termIndex});
            }
            break;  // the longest valid term ending here is the one that counts
        }
    });
    for (const Candidate& candidate : accepted)
        finalize(candidate);

    // Careful and proper-name skills need another skill of their category.
    std::vector<std::uint32_t> perCategory(m_taxonomy.Categories().size(), 0);
    for (std::uint32_t skill : mentioned)
        ++perCategory[skills[skill].category];
    std::vector<std::uint32_t> result;
    result.reserve(mentioned.size());
    for (std::uint32_t skill : mentioned) {
        if (confirmed[skill] || perCategory[skills[skill].category] >= 2) {
            result.push_back(skill);
        }
    }
    return result;
}

}  // namespace gleanwell::rendax::before
