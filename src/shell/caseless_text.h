// Searching and replacing without regard to letter case, correct for any Unicode text.
//
// Two texts match when they are equal after full case folding and canonical decomposition
// ("MÜLLER" matches "müller" whether the "ü" is one code point or "u" plus a combining
// diaeresis; "STRASSE" matches "straße"). A match always covers whole characters of the
// searched text: it never begins or ends inside a surrogate pair, inside the expansion of one
// character ("s" does not match half of "ß"), or between a letter and the accents that follow
// it ("Jose" does not match the start of "José"). Positions and lengths are in UTF-16 code
// units of the searched text, as everywhere in QString, and refer to that text, never to its
// folded form, which may be longer or shorter.
//
// Every search is linear in the length of the text times the length of the pattern; nothing
// here rescans the text from its start after a replacement.
#pragma once

#include <QString>
#include <vector>

namespace gleanwell {

// A text held together with its case-folded form, for repeated searches and edits.
class CaselessText {
  public:
    struct Span {
        qsizetype start = -1;  // -1: not found
        qsizetype length = 0;
        bool Found() const { return start >= 0; }
    };

    explicit CaselessText(const QString& text);

    const QString& Text() const { return m_text; }

    // The first match of `pattern` that begins at or after `from` (a position in the text).
    // An empty pattern never matches.
    Span Find(const QString& pattern, qsizetype from = 0) const;

    // Replaces every match of `pattern`, left to right, each search continuing after the
    // previous match, by `replacement`. Returns the number of matches replaced.
    int ReplaceAll(const QString& pattern, const QString& replacement);

    // Replaces every match of `pattern` by as many `mask` characters as the matched text has
    // UTF-16 code units, so the text keeps its length. Returns the number of matches masked.
    int MaskAll(const QString& pattern, QChar mask);

    // Replaces the one character at `position` by `character`; both must be ASCII (neither a
    // letter's fold nor a surrogate), so the folded form is patched in place. Returns false,
    // changing nothing, when either is not ASCII or the position is outside the text.
    bool SetAsciiAt(qsizetype position, char character);

  private:
    struct Folded {
        std::vector<char32_t> codePoints;
        std::vector<qsizetype> origins;  // for each folded code point, its character's position
    };
    static Folded Fold(const QString& text, qsizetype offset);
    // Folded index of the first folded code point of the character at or after `position`.
    size_t FoldedIndexAt(qsizetype position) const;
    // The text position where the folded code point at `index` ends its match.
    qsizetype EndPositionOf(size_t foldedEnd) const;
    bool IsCharacterStart(size_t index) const;
    bool IsCharacterEnd(size_t index) const;
    std::vector<Span> FindAll(const QString& pattern) const;
    void ReplaceSpans(const std::vector<Span>& spans, const QString& replacement, QChar mask,
                      bool masking);

    QString m_text;
    Folded m_folded;
};

// The position of the first match of `pattern` in `text` at or after `from`, or -1.
qsizetype IndexOfCaseless(const QString& text, const QString& pattern, qsizetype from = 0);

// Whether `pattern` occurs in `text` without regard to case.
bool ContainsCaseless(const QString& text, const QString& pattern);

// `text` with every match of `pattern` replaced by `replacement`, left to right.
QString ReplaceCaseless(const QString& text, const QString& pattern, const QString& replacement);

}  // namespace gleanwell
