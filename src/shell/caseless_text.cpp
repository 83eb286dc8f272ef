#include "caseless_text.h"

#include <QList>
#include <algorithm>
#include <unordered_map>

namespace gleanwell {

namespace {

// The folded form of one code point: canonical decomposition, case folding, and the
// decomposition again (folding can produce composed characters). Qt's folding maps one
// character to one, so the full mappings ("ß" to "ss", "ﬁ" to "fi") come from upper-casing
// first, which Qt does in full; it also lets the Turkish dotless and dotted "i" match "I".
//
// The Turkish capital "İ" is "I" with a dot above; folded in full it becomes "i" and a
// combining dot, which would match neither "I" nor "i". A name is written with or without
// the dot depending on the keyboard ("İstanbul", "Istanbul", "INCE" for "İnce"), so the dot
// is dropped here and after any "i" (see Fold), and every capital or small i matches.
constexpr char32_t kCapitalIWithDot = 0x0130;
constexpr char32_t kCombiningDotAbove = 0x0307;

std::u32string FoldCodePoint(char32_t codePoint) {
    if (codePoint == kCapitalIWithDot) {
        return U"i";
    }
    const QString single = QString::fromUcs4(&codePoint, 1);
    const QString folded = single.normalized(QString::NormalizationForm_D)
                               .toUpper()
                               .toCaseFolded()
                               .normalized(QString::NormalizationForm_D);
    const QList<uint> ucs4 = folded.toUcs4();
    return {ucs4.begin(), ucs4.end()};
}

bool IsMark(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            return false;
    }
}

}  // namespace

CaselessText::CaselessText(const QString& text) : m_text(text), m_folded(Fold(text, 0)) {}

CaselessText::Folded CaselessText::Fold(const QString& text, qsizetype offset) {
    Folded result;
    result.codePoints.reserve(size_t(text.size()));
    result.origins.reserve(size_t(text.size()));
    std::unordered_map<char32_t, std::u32string> cache;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            const char32_t lower = (unit >= u'A' && unit <= u'Z') ? char32_t(unit + 32) : unit;
            result.codePoints.push_back(lower);
            result.origins.push_back(offset + i);
            ++i;
            continue;
        }
        char32_t codePoint = unit;
        qsizetype width = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            width = 2;
        }
        if (QChar::isSurrogate(codePoint)) {
            // A lone surrogate stands for itself; it matches only the same unit.
            result.codePoints.push_back(codePoint);
            result.origins.push_back(offset + i);
        } else {
            auto cached = cache.find(codePoint);
            if (cached == cache.end()) {
                cached = cache.emplace(codePoint, FoldCodePoint(codePoint)).first;
            }
            for (char32_t part : cached->second) {
                if (part == kCombiningDotAbove && !result.codePoints.empty() &&
                    result.codePoints.back() == U'i') {
                    continue;  // the dot of a decomposed "İ": it belongs to the "i" before it
                }
                result.codePoints.push_back(part);
                result.origins.push_back(offset + i);
            }
        }
        i += width;
    }
    return result;
}

size_t CaselessText::FoldedIndexAt(qsizetype position) const {
    const auto& origins = m_folded.origins;
    return size_t(std::lower_bound(origins.begin(), origins.end(), position) - origins.begin());
}

qsizetype CaselessText::EndPositionOf(size_t foldedEnd) const {
    return foldedEnd < m_folded.origins.size() ? m_folded.origins[foldedEnd] : m_text.size();
}

bool CaselessText::IsCharacterStart(size_t index) const {
    return index == 0 || m_folded.origins[index - 1] != m_folded.origins[index];
}

bool CaselessText::IsCharacterEnd(size_t index) const {
    if (index >= m_folded.origins.size()) {
        return true;
    }
    return m_folded.origins[index - 1] != m_folded.origins[index] &&
           !IsMark(m_folded.codePoints[index]);
}

CaselessText::Span CaselessText::Find(const QString& pattern, qsizetype from) const {
    if (pattern.isEmpty() || from >= m_text.size()) {
        return {};
    }
    const std::vector<char32_t> wanted = Fold(pattern, 0).codePoints;
    const auto& folded = m_folded.codePoints;
    const size_t count = folded.size();
    const size_t length = wanted.size();
    if (length == 0 || length > count) {
        return {};
    }
    for (size_t i = FoldedIndexAt(std::max<qsizetype>(from, 0)); i + length <= count; ++i) {
        if (folded[i] != wanted[0] || !IsCharacterStart(i)) {
            continue;
        }
        if (std::equal(wanted.begin() + 1, wanted.end(), folded.begin() + qsizetype(i) + 1) &&
            IsCharacterEnd(i + length)) {
            const qsizetype start = m_folded.origins[i];
            return {start, EndPositionOf(i + length) - start};
        }
    }
    return {};
}

std::vector<CaselessText::Span> CaselessText::FindAll(const QString& pattern) const {
    std::vector<Span> spans;
    for (Span span = Find(pattern, 0); span.Found();
         span = Find(pattern, span.start + std::max<qsizetype>(span.length, 1))) {
        spans.push_back(span);
    }
    return spans;
}

void CaselessText::ReplaceSpans(const std::vector<Span>& spans, const QString& replacement,
                                QChar mask, bool masking) {
    if (spans.empty()) {
        return;
    }
    QString text;
    Folded folded;
    text.reserve(m_text.size());
    folded.codePoints.reserve(m_folded.codePoints.size());
    folded.origins.reserve(m_folded.origins.size());
    size_t cursor = 0;  // folded index of the next unchanged code point to copy
    qsizetype copied = 0;
    auto copyUpTo = [&](qsizetype position) {
        const qsizetype shift = text.size() - copied;
        text += QStringView(m_text).mid(copied, position - copied);
        while (cursor < m_folded.origins.size() && m_folded.origins[cursor] < position) {
            folded.codePoints.push_back(m_folded.codePoints[cursor]);
            folded.origins.push_back(m_folded.origins[cursor] + shift);
            ++cursor;
        }
        copied = position;
    };
    for (const Span& span : spans) {
        copyUpTo(span.start);
        const QString inserted = masking ? QString(span.length, mask) : replacement;
        const Folded insertedFolded = Fold(inserted, text.size());
        text += inserted;
        folded.codePoints.insert(folded.codePoints.end(), insertedFolded.codePoints.begin(),
                                 insertedFolded.codePoints.end());
        folded.origins.insert(folded.origins.end(), insertedFolded.origins.begin(),
                              insertedFolded.origins.end());
        copied = span.start + span.length;
        cursor = FoldedIndexAt(copied);
    }
    copyUpTo(m_text.size());
    m_text = std::move(text);
    m_folded = std::move(folded);
}

int CaselessText::ReplaceAll(const QString& pattern, const QString& replacement) {
    const std::vector<Span> spans = FindAll(pattern);
    ReplaceSpans(spans, replacement, QChar(), false);
    return int(spans.size());
}

int CaselessText::MaskAll(const QString& pattern, QChar mask) {
    const std::vector<Span> spans = FindAll(pattern);
    ReplaceSpans(spans, QString(), mask, true);
    return int(spans.size());
}

bool CaselessText::SetAsciiAt(qsizetype position, char character) {
    if (position < 0 || position >= m_text.size() || m_text[position].unicode() >= 0x80 ||
        static_cast<unsigned char>(character) >= 0x80) {
        return false;
    }
    const size_t index = FoldedIndexAt(position);
    m_text[position] = QChar(character);
    const bool upper = character >= 'A' && character <= 'Z';
    m_folded.codePoints[index] = char32_t(upper ? character + 32 : character);
    return true;
}

qsizetype IndexOfCaseless(const QString& text, const QString& pattern, qsizetype from) {
    return CaselessText(text).Find(pattern, from).start;
}

bool ContainsCaseless(const QString& text, const QString& pattern) {
    return IndexOfCaseless(text, pattern) >= 0;
}

QString ReplaceCaseless(const QString& text, const QString& pattern, const QString& replacement) {
    CaselessText caseless(text);
    caseless.ReplaceAll(pattern, replacement);
    return caseless.Text();
}

}  // namespace gleanwell
