/*
 * Reads the text of a binary Word document from its document stream and, for Word 97 and later,
 * from its table stream. The constructor reads the File Information Block: the story lengths and
 * where the piece table, header table, styles, paragraph formatting and lists lie. ReadStories
 * reads lists and styles, builds the piece table and cuts the character positions into stories.
 * AppendRange maps ranges through the pieces to bytes, and Push adds list markers and row ends
 * using ParagraphAt, which caches the last run found. List counters and m_charactersRead persist
 * across every range the object reads.
 */
#include "word_binary.h"

#include <algorithm>
#include <limits>
#include <set>

#include "converter.h"
#include "encoding.h"
#include "list_numbers.h"

namespace gleanwell::rendax {

namespace {

constexpr std::uint16_t kWord97Ident = 0xA5EC;
constexpr std::uint16_t kWord6Ident = 0xA5DC;
constexpr int kFirstWord97Version = 0xC1;
constexpr int kFirstWord6Version = 0x65;
// Characters read from all stories together: a document stream of 64 MB holds at most this
// many; a piece table that maps the same bytes again and again stops here.
constexpr std::uint64_t kMaxCharacters = std::uint64_t{32} * 1024 * 1024;
// Each entry of the FIB's fibRgFcLcb: a 4-byte offset and a 4-byte length.
constexpr std::size_t kFcLcbBytes = 8;

// Values are little-endian. A read that would pass the end gives 0, and comparing at with the size
// first keeps the subtraction from wrapping.
std::uint16_t U16(std::string_view bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) {
        return 0;
    }
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 4) {
        return 0;
    }
    return static_cast<std::uint32_t>(U16(bytes, at)) |
           static_cast<std::uint32_t>(U16(bytes, at + 2)) << 16;
}

[[noreturn]] void Damaged(const std::string& what) {
    throw ConversionError("The Word document is damaged (" + what + ")");
}

// The ANSI code page of a Windows language identifier: what Word 6/95 stored 8-bit text in.
int LanguageCodePage(std::uint16_t lid) {
    // Only the low 10 bits choose the case, so sublanguages share their primary language's code
    // page. The exception is the two full identifiers tested under 0x04.
    switch (lid & 0x3FF) {
        case 0x02:  // Bulgarian
        case 0x19:  // Russian
        case 0x22:  // Ukrainian
        case 0x23:  // Belarusian
        case 0x2F:  // Macedonian
            return 1251;
        case 0x05:  // Czech
        case 0x0E:  // Hungarian
        case 0x15:  // Polish
        case 0x18:  // Romanian
        case 0x1A:  // Croatian
        case 0x1B:  // Slovak
        case 0x1C:  // Albanian
        case 0x24:  // Slovenian
            return 1250;
        case 0x08:
            return 1253;
        case 0x1F:
            return 1254;
        case 0x0D:
            return 1255;
        case 0x01:
        case 0x29:  // Farsi
            return 1256;
        case 0x25:  // Estonian
        case 0x26:  // Latvian
        case 0x27:  // Lithuanian
            return 1257;
        case 0x2A:
            return 1258;
        case 0x1E:
            return 874;
        case 0x11:
            return 932;
        case 0x12:
            return 949;
        case 0x04:
            return lid == 0x0404 || lid == 0x0C04 ? 950 : 936;
        default:
            return 1252;
    }
}

}  // namespace

WordBinary::WordBinary(std::string_view document) : m_document(document) {
    // Smaller streams cannot hold the identifier, version and flags read just below. Fixed fields
    // that lie past the end of the stream read as 0 through U16 and U32.
    if (document.size() < 0x60) {
        Damaged("its File Information Block is missing");
    }
    const std::uint16_t ident = U16(document, 0);
    m_version = U16(document, 2);
    const std::uint16_t flags = U16(document, 0x0A);
    if (ident != kWord97Ident && ident != kWord6Ident) {
        throw ConversionError(
            "The Word document's version is not supported (unsupported Word "
            "version, or not a Word document)");
    }
    // fEncrypted, or fObfuscated (the XOR scheme of Word 95): both need a password.
    if ((flags & 0x0100) != 0 || (flags & 0x8000) != 0) {
        throw ConversionError("The Word document is password-protected");
    }
    // 0x0004 marks a fast-saved (complex) file. 0x0200 puts the tables in 1Table rather than
    // 0Table, as TableStreamName shows.
    m_complex = (flags & 0x0004) != 0;
    m_table1 = (flags & 0x0200) != 0;
    if (m_version >= kFirstWord97Version) {
        // FibBase (32 bytes), then the counted arrays fibRgW, fibRgLw and fibRgFcLcb.
        std::size_t at = 32;
        // Example with csw 14 and cslw 22: fibRgW ends at 62, fibRgLw runs from 64 to 152,
        // cbRgFcLcb is read at 152, and the pairs begin at 154.
        const std::size_t csw = U16(document, at);
        at += 2 + csw * 2;
        const std::size_t cslw = U16(document, at);
        const std::size_t rgLw = at + 2;
        at = rgLw + cslw * 4;
        const std::size_t cbRgFcLcb = U16(document, at);
        const std::size_t rgFcLcb = at + 2;
        // cslw must reach index 10, the last count read, and cbRgFcLcb must reach pair 33 (fcClx).
        // cbRgFcLcb counts pairs, hence the 8 bytes per pair in the size check.
        if (cslw < 11 || cbRgFcLcb < 34 || rgFcLcb + cbRgFcLcb * 8 > document.size()) {
            Damaged("its File Information Block is truncated");
        }
        // The eight counts are consecutive longs starting at index 3, in the story order that
        // ReadStories relies on.
        for (std::size_t i = 0; i < 8; ++i) {
            m_ccp[i] = U32(document, rgLw + (3 + i) * 4);  // ccpText ... ccpHdrTxbx
        }
        m_fcPlcfHdd = U32(document, rgFcLcb + 11 * kFcLcbBytes);
        m_lcbPlcfHdd = U32(document, rgFcLcb + 11 * kFcLcbBytes + 4);
        m_fcStshf = U32(document, rgFcLcb + 1 * kFcLcbBytes);
        m_lcbStshf = U32(document, rgFcLcb + 1 * kFcLcbBytes + 4);
        m_fcPlcfBtePapx = U32(document, rgFcLcb + 13 * kFcLcbBytes);
        m_lcbPlcfBtePapx = U32(document, rgFcLcb + 13 * kFcLcbBytes + 4);
        m_fcClx = U32(document, rgFcLcb + 33 * kFcLcbBytes);
        // Pair 74 is needed for the list tables, so they are only read when the FIB has it.
        if (cbRgFcLcb > 74) {
            m_fcPlfLst = U32(document, rgFcLcb + 73 * kFcLcbBytes);
            m_lcbPlfLst = U32(document, rgFcLcb + 73 * kFcLcbBytes + 4);
            m_fcPlfLfo = U32(document, rgFcLcb + 74 * kFcLcbBytes);
            m_lcbPlfLfo = U32(document, rgFcLcb + 74 * kFcLcbBytes + 4);
        }
        m_lcbClx = U32(document, rgFcLcb + 33 * kFcLcbBytes + 4);
        return;
    }
    if (m_version < kFirstWord6Version) {
        throw ConversionError(
            "The Word document's version is not supported (unsupported Word "
            "version: files older than Word 6 are not read)");
    }
    // Word 6 and Word 95: a fixed FIB, 8-bit text in the code page of the document's language,
    // and the tables inside the document stream.
    m_word6 = true;
    // The language identifier at offset 6 picks the code page for all 8-bit text in the file.
    m_charset = CodePageCharset(LanguageCodePage(U16(document, 6)));
    // fcMin is the byte offset where the text begins when the file is not fast-saved.
    m_fcMin = U32(document, 0x18);
    for (std::size_t i = 0; i < 8; ++i) {
        m_ccp[i] = U32(document, 0x34 + i * 4);
    }
    // Its offset and length pairs start at 0x58, in the order Word 97 kept.
    constexpr std::size_t kRgFcLcb6 = 0x58;
    m_fcPlcfHdd = U32(document, kRgFcLcb6 + 11 * kFcLcbBytes);
    m_lcbPlcfHdd = U32(document, kRgFcLcb6 + 11 * kFcLcbBytes + 4);
    m_fcClx = U32(document, kRgFcLcb6 + 33 * kFcLcbBytes);
    m_lcbClx = U32(document, kRgFcLcb6 + 33 * kFcLcbBytes + 4);
}

std::string WordBinary::TableStreamName() const {
    if (m_word6) {
        return {};
    }
    return m_table1 ? "1Table" : "0Table";
}

std::vector<WordBinary::Piece> WordBinary::ReadPieces(std::string_view tableStream) const {
    std::vector<Piece> pieces;
    std::uint64_t total = 0;
    // The sum is 64-bit so that eight 32-bit counts cannot wrap.
    for (const std::uint32_t ccp : m_ccp) {
        total += ccp;
    }
    // The single piece runs from position 0 to one past the summed story lengths, capped at
    // kMaxCharacters. It is 8-bit and read straight from fcMin.
    if (m_word6 && !m_complex) {
        // Not fast-saved: the text runs from fcMin, one byte a character.
        pieces.push_back(
            {0, static_cast<std::uint32_t>(std::min<std::uint64_t>(total + 1, kMaxCharacters)),
             m_fcMin, true});
        return pieces;
    }
    // lcbClx is compared with the space left after fcClx, so neither comparison can wrap. A Word
    // 6/95 file that reaches this point is fast-saved, and it is refused rather than reported as
    // damaged.
    if (m_fcClx > tableStream.size() || m_lcbClx > tableStream.size() - m_fcClx || m_lcbClx == 0) {
        if (m_word6) {
            throw ConversionError(
                "The Word document's version is not supported (unsupported "
                "Word version: a fast-saved Word 6/95 file)");
        }
        Damaged("its piece table is missing");
    }
    const std::string_view clx = tableStream.substr(m_fcClx, m_lcbClx);
    std::size_t at = 0;
    // Property runs (clxt 1) precede the piece table (clxt 2).
    while (at < clx.size() && clx[at] == 0x01) {
        // Each Prc is a type byte, a 2-byte size and that many bytes of properties.
        at += 3 + U16(clx, at + 1);
    }
    // The Pcdt is a type byte, a 4-byte length lcb and then the PlcPcd. lcb must fit in what
    // follows those 5 bytes and must hold at least the first position.
    const std::uint32_t lcb = at < clx.size() ? U32(clx, at + 1) : 0;
    if (at >= clx.size() || clx[at] != 0x02 || lcb < 4 ||
        lcb > clx.size() - std::min(clx.size(), at + 5)) {
        if (m_word6) {
            throw ConversionError(
                "The Word document's version is not supported (unsupported "
                "Word version: a fast-saved Word 6/95 file)");
        }
        Damaged("its piece table cannot be read");
    }
    const std::string_view plc = clx.substr(at + 5, lcb);
    // A PlcPcd of n pieces is n + 1 positions of 4 bytes and n descriptors of 8 bytes, so n =
    // (size - 4) / 12. Example: lcb 28 gives 2 pieces, with positions at 0, 4 and 8 and
    // descriptors at 12 and 20. The fc of piece 1 lies 2 bytes into its descriptor, at 22.
    const std::size_t count = (plc.size() - 4) / 12;
    pieces.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t cpStart = U32(plc, i * 4);
        const std::uint32_t cpEnd = U32(plc, (i + 1) * 4);
        const std::uint32_t fcValue = U32(plc, (count + 1) * 4 + i * 8 + 2);
        if (cpEnd <= cpStart) {
            continue;  // an empty or backwards piece holds nothing we can place
        }
        // Word 6/95 pieces are taken as 8-bit text at the stored offset.
        if (m_word6) {
            pieces.push_back({cpStart, cpEnd, fcValue, true});
        } else if ((fcValue & 0x40000000u) != 0) {
            // fCompressed: 8-bit text at half the stored offset.
            pieces.push_back({cpStart, cpEnd, (fcValue & 0x3FFFFFFFu) / 2, true});
        } else {
            // Otherwise the piece is UTF-16 at the stored offset, with the top two flag bits
            // masked off.
            pieces.push_back({cpStart, cpEnd, fcValue & 0x3FFFFFFFu, false});
        }
    }
    return pieces;
}

void WordBinary::Push(std::u32string& out, char32_t c, std::uint32_t fc) {
    // Both 0x0D and 0x07 are marks after which the next character starts a new paragraph for the
    // marker logic.
    const bool mark = c == 0x0D || c == 0x07;
    if (m_paragraphStart && !mark) {
        // A list item's marker comes before its first character.
        const ParagraphProperties properties = ParagraphAt(fc);
        if (properties.listFormat > 0) {
            const std::u32string marker =
                NextListMarker(properties.listFormat, properties.listLevel);
            if (!marker.empty()) {
                out += marker;
                out.push_back(U' ');
            }
        }
    }
    m_paragraphStart = mark;
    // A 0x07 whose paragraph carries the row-end property becomes kWordRowEnd, so the caller can
    // tell row ends from other 0x07 marks.
    out.push_back(c == 0x07 && ParagraphAt(fc).endsRow ? kWordRowEnd : c);
}

void WordBinary::AppendRange(std::u32string& out, const std::vector<Piece>& pieces,
                             std::uint32_t from, std::uint32_t to) {
    // Each range begins as a new paragraph, so the first paragraph of a story or header part can
    // still take a list marker.
    m_paragraphStart = true;
    for (const Piece& piece : pieces) {
        // The range is clipped to each piece. Example: for a UTF-16 piece over positions 100 to
        // 200 at fc 4096 and a range of 150 to 300, 50 characters are read starting at byte 4196.
        const std::uint32_t start = std::max(from, piece.cpStart);
        const std::uint32_t end = std::min(to, piece.cpEnd);
        // m_charactersRead carries over from earlier calls, so the budget is shared by all the
        // ranges ReadStories reads.
        if (start >= end || m_charactersRead >= kMaxCharacters) {
            continue;
        }
        std::uint64_t length =
            std::min<std::uint64_t>(end - start, kMaxCharacters - m_charactersRead);
        const std::uint64_t width = piece.eightBit ? 1 : 2;
        const std::uint64_t offset = piece.fc + (start - piece.cpStart) * width;
        if (offset >= m_document.size()) {
            continue;
        }
        // A piece that runs past the stream is read as far as the stream goes.
        length = std::min<std::uint64_t>(length, (m_document.size() - offset) / width);
        // The budget counts characters of the piece as stored, not the code points produced.
        m_charactersRead += length;
        const std::string_view bytes = m_document.substr(offset, length * width);
        if (!piece.eightBit) {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                char32_t unit = U16(bytes, i);
                // A high surrogate followed by a low one becomes one code point. An unpaired half
                // is passed on unchanged.
                if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                    const char32_t low = U16(bytes, i + 2);
                    if (low >= 0xDC00 && low < 0xE000) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        i += 2;
                    }
                }
                Push(out, unit, static_cast<std::uint32_t>(offset + i));
            }
        } else if (m_word6 && m_charset != "CP1252" && !m_charset.empty()) {
            const std::string utf8 = DecodeCharset(bytes, m_charset);
            std::size_t at = 0;
            while (at < utf8.size()) {
                out.push_back(NextCodePoint(utf8, at));
            }
        } else {
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // File offsets are passed so Push can find the paragraph. In 8-bit pieces each
                // byte is one character.
                Push(out, Windows1252ToCodePoint(static_cast<unsigned char>(bytes[i])),
                     static_cast<std::uint32_t>(offset + i));
            }
        }
    }
}

WordBinary::ParagraphProperties WordBinary::ParagraphAt(std::uint32_t fc) const {
    // Consecutive characters usually share a paragraph, so checking the run found last often
    // spares the search.
    if (m_runStart <= fc && fc < m_runEnd) {
        return m_runProperties;
    }
    if (m_word6 || m_fcPlcfBtePapx >= m_table.size() ||
        m_lcbPlcfBtePapx > m_table.size() - m_fcPlcfBtePapx || m_lcbPlcfBtePapx < 12) {
        return {};
    }
    // PlcBtePapx: n + 1 file offsets, then n page numbers of the formatting pages (FKP).
    const std::string_view plc = m_table.substr(m_fcPlcfBtePapx, m_lcbPlcfBtePapx);
    // The structure holds n + 1 offsets of 4 bytes and n page numbers of 4 bytes, so n = (size -
    // 4) / 8.
    const std::size_t count = (plc.size() - 4) / 8;
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {  // the last run starting at or before fc
        const std::size_t middle = (low + high) / 2;
        // Entry middle + 1 is the end of run middle, so the search stops at the first run whose
        // end passes fc.
        if (U32(plc, (middle + 1) * 4) <= fc) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // An fc before the first run or after the last one has no properties.
    if (low >= count || U32(plc, low * 4) > fc) {
        return {};
    }
    // The page number is the low 22 bits, and pages are 512 bytes, so page 3 starts at byte 1536.
    const std::uint64_t pageAt =
        std::uint64_t(U32(plc, (count + 1) * 4 + low * 4) & 0x3FFFFF) * 512;
    if (pageAt + 512 > m_document.size()) {
        return {};
    }
    const std::string_view page = m_document.substr(pageAt, 512);
    // The last byte of the page is its run count. The count + 1 offsets and the 13-byte entries
    // must fit before that byte.
    const std::size_t runs = static_cast<unsigned char>(page[511]);
    if (runs == 0 || (runs + 1) * 4 + runs * 13 > 511) {
        return {};
    }
    for (std::size_t run = 0; run < runs; ++run) {
        // Within the page, run r covers fc from entry r up to, but not including, entry r + 1.
        if (!(U32(page, run * 4) <= fc && fc < U32(page, (run + 1) * 4))) {
            continue;
        }
        // The run is cached so the following characters of the same paragraph skip both searches.
        m_runStart = U32(page, run * 4);
        m_runEnd = U32(page, (run + 1) * 4);
        m_runProperties = ReadProperties(page, run, runs);
        return m_runProperties;
    }
    return {};
}

WordBinary::ParagraphProperties WordBinary::ReadProperties(std::string_view page, std::size_t run,
                                                           std::size_t runs) const {
    // The first byte of the run's 13-byte entry is the offset of its properties in 2-byte words.
    // An offset of 0 means the run has none.
    const std::size_t offset =
        static_cast<unsigned char>(page[(runs + 1) * 4 + run * 13]) * std::size_t(2);
    if (offset == 0 || offset + 2 > 511) {
        return {};
    }
    std::size_t cb = static_cast<unsigned char>(page[offset]);
    std::size_t at = offset + 1;
    // A size byte of 0 means the next byte holds the size in words. Otherwise the properties take
    // size * 2 - 1 bytes. Example: a size byte of 5 gives 9 bytes, starting right after that byte.
    if (cb == 0) {
        cb = static_cast<unsigned char>(page[offset + 1]) * std::size_t(2);
        at = offset + 2;
    } else {
        cb = cb * 2 - 1;
    }
    // The end is bounded by the page's last byte, which holds the run count.
    const std::size_t end = std::min<std::size_t>(at + cb, 511);
    ParagraphProperties properties;
    if (at + 2 <= end) {
        const std::size_t style = U16(page, at);
        // The style's properties come first, and the run's own property list applied below
        // overrides them.
        if (style < m_styles.size()) {
            properties = m_styles[style];
            properties.endsRow = false;
        }
    }
    at += 2;  // the style index
    ApplyParagraphSprms(page, at, end, properties);
    return properties;
}

void WordBinary::ApplyParagraphSprms(std::string_view bytes, std::size_t at, std::size_t end,
                                     ParagraphProperties& properties) {
    // The property list: "ends a row" (sprmPFTtp, sprmPFInnerTtp), list format and level
    // (sprmPIlfo, sprmPIlvl).
    end = std::min(end, bytes.size());
    while (at + 2 <= end) {
        const std::uint16_t sprm = U16(bytes, at);
        at += 2;
        std::size_t size = 0;
        // The top three bits of a sprm give its operand size. Case 6 is a variable operand: size
        // is 1 plus the length read at the operand, which is a 2-byte length for 0xD608 and 1 byte
        // otherwise.
        switch (sprm >> 13) {
            case 0:
            case 1:
                size = 1;
                break;
            case 2:
            case 4:
            case 5:
                size = 2;
                break;
            case 3:
                size = 4;
                break;
            case 7:
                size = 3;
                break;
            default:
                if (at >= end) {
                    return;
                }
                size =
                    sprm == 0xD608 ? 1 + U16(bytes, at) : 1 + static_cast<unsigned char>(bytes[at]);
                break;
        }
        // An operand that would start at or past end is cut off, so reading stops.
        if (at >= end) {
            break;
        }
        if (sprm == 0x2417 || sprm == 0x244C) {
            // Either table flag sets endsRow, and a later zero does not clear it.
            properties.endsRow = properties.endsRow || bytes[at] != 0;
        } else if (sprm == 0x460B) {
            // Later sprms replace earlier values. This is how a run's list settings override its
            // style's.
            properties.listFormat = static_cast<std::int16_t>(U16(bytes, at));
        } else if (sprm == 0x260A) {
            properties.listLevel = static_cast<unsigned char>(bytes[at]);
        }
        at += size;
    }
}

void WordBinary::ReadStyles(std::string_view table) {
    m_styles.clear();
    // Without a usable sheet, m_styles stays empty and every style index falls outside it.
    if (m_word6 || m_fcStshf >= table.size() || m_lcbStshf < 6) {
        return;
    }
    // The STSH: its header (the style count and the size of each style's fixed part), then
    // per style its size and its STD: the fixed part (kind in the low 4 bits of bytes 2-3, the
    // style it is based on in their high 12; the count of property lists in the low 4 bits of
    // bytes 4-5), the name (a 16-bit count, the characters, a terminator), then the property
    // lists, each on an even offset: for a paragraph style first its paragraph properties
    // (a size, the style index, the property list).
    constexpr std::size_t kMaxStyles = 4096;
    constexpr std::uint16_t kNoStyle = 0x0FFF;
    const std::string_view sheet = table.substr(m_fcStshf, m_lcbStshf);
    const std::size_t headerSize = U16(sheet, 0);
    // The count is capped so a damaged header cannot make the vectors huge.
    const std::size_t count = std::min<std::size_t>(U16(sheet, 2), kMaxStyles);
    const std::size_t fixedSize = U16(sheet, 4);
    struct RawStyle {
        std::uint16_t base = kNoStyle;
        std::string_view properties;
    };
    std::vector<RawStyle> raw(count);
    // The header size counts from after its own 2-byte size field.
    std::size_t at = 2 + headerSize;
    for (std::size_t index = 0; index < count && at + 2 <= sheet.size(); ++index) {
        const std::size_t size = U16(sheet, at);
        at += 2;
        if (size > sheet.size() - at) {
            break;
        }
        const std::string_view style = sheet.substr(at, size);
        at += size;
        // Empty slots and short styles keep an empty property list and no base.
        if (size == 0 || fixedSize < 10 || style.size() < fixedSize + 2) {
            continue;
        }
        const std::uint16_t kindAndBase = U16(style, 2);
        if ((kindAndBase & 0x0F) != 1 || (U16(style, 4) & 0x0F) == 0) {
            continue;  // not a paragraph style, or one without properties
        }
        std::size_t position = fixedSize;
        // Example: with a fixed part of 18 bytes and a 6-character name, 18 + 2 + 12 + 2 = 34,
        // which is already even. The list size is read at 34, and the sprms start at 38, after the
        // 2-byte style index.
        position += 2 + std::size_t{U16(style, position)} * 2 + 2;  // the name
        position += position % 2;
        const std::size_t listSize = U16(style, position);
        position += 2;
        // The list must hold at least the 2-byte style index.
        if (listSize < 2 || position + listSize > style.size()) {
            continue;
        }
        raw[index] = {static_cast<std::uint16_t>(kindAndBase >> 4),
                      style.substr(position + 2, listSize - 2)};
    }
    // Each style over its base: at most kMaxChain styles down, which also ends a loop.
    constexpr std::size_t kMaxChain = 16;
    m_styles.assign(count, ParagraphProperties{});
    for (std::size_t index = 0; index < count; ++index) {
        // The walk follows base links from the style itself toward its root. A base index at or
        // past count ends the walk.
        std::vector<std::size_t> chain;
        for (std::size_t style = index; style < count && chain.size() < kMaxChain;
             style = raw[style].base) {
            chain.push_back(style);
        }
        ParagraphProperties properties;
        // Bases are applied root first, so each derived style's properties override those of its
        // base.
        for (auto style = chain.rbegin(); style != chain.rend(); ++style) {
            ApplyParagraphSprms(raw[*style].properties, 0, raw[*style].properties.size(),
                                properties);
        }
        // Row ends come from the paragraph itself, never from a style.
        properties.endsRow = false;
        m_styles[index] = properties;
    }
}

void WordBinary::ReadLists(std::string_view table) {
    m_lists.clear();
    m_formatLists.clear();
    if (m_word6 || m_fcPlfLst >= table.size() || m_lcbPlfLst < 2 || m_fcPlfLfo >= table.size() ||
        m_lcbPlfLfo < 4) {
        return;
    }
    // PlfLst: the list definitions, and after them (beyond lcbPlfLst) their levels.
    const std::string_view lists = table.substr(m_fcPlfLst);
    // Each LSTF is 28 bytes, with the list id first and the simple-list flag in bit 0 of byte 26.
    // The count is capped at what the bytes could hold.
    const std::size_t count = std::min<std::size_t>(U16(lists, 0) & 0x7FFF, lists.size() / 28);
    std::size_t at = 2 + count * 28;
    for (std::size_t i = 0; i < count && at < lists.size(); ++i) {
        List list;
        list.id = U32(lists, 2 + i * 28);
        const bool simple = (static_cast<unsigned char>(lists[2 + i * 28 + 26]) & 1) != 0;
        // A simple list has one level and other lists have nine. Each LVL is a 28-byte fixed part,
        // then the two property lists, then its text as a count followed by UTF-16 units. The
        // fixed part holds the start number, the number format at byte 4 and the property list
        // sizes at bytes 24 and 25.
        for (int level = 0; level < (simple ? 1 : 9) && at + 28 <= lists.size(); ++level) {
            ListLevel definition;
            definition.startAt = ClampListNumber(static_cast<std::int32_t>(U32(lists, at)));
            definition.numberFormat = static_cast<unsigned char>(lists[at + 4]);
            const std::size_t chpx = static_cast<unsigned char>(lists[at + 24]);
            const std::size_t papx = static_cast<unsigned char>(lists[at + 25]);
            at += 28 + papx + chpx;
            const std::size_t characters = U16(lists, at);
            at += 2;
            // At most 64 units are kept. The rest are skipped rather than read, so the next level
            // is still found at the right offset.
            for (std::size_t c = 0; c < characters && at + 2 <= lists.size() && c < 64; ++c) {
                definition.text.push_back(static_cast<char16_t>(U16(lists, at)));
                at += 2;
            }
            at += characters > 64 ? (characters - 64) * 2 : 0;
            list.levels.push_back(std::move(definition));
        }
        // Every counter starts at 0, which means the level has not been used yet.
        list.counters.assign(list.levels.size(), 0);
        m_lists.push_back(std::move(list));
    }
    // PlfLfo: the list format overrides that paragraphs name, each pointing at a list.
    const std::string_view formats = table.substr(m_fcPlfLfo);
    // PlfLfo is a 4-byte count followed by 16-byte entries whose first 4 bytes are a list id.
    // Entry i serves list format i + 1.
    const std::size_t formatCount = std::min<std::size_t>(U32(formats, 0), formats.size() / 16);
    for (std::size_t i = 0; i < formatCount; ++i) {
        m_formatLists.push_back(U32(formats, 4 + i * 16));
    }
}

namespace {

// The list numbers are ASCII: each character is its own code point.
std::u32string Widen(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

std::u32string FormatNumber(std::int32_t number, std::uint8_t format) {
    switch (format) {
        case 1:
        case 2:
            // Codes 1 to 4 go to the roman and letter forms, with the bool telling each pair
            // apart. Any other code is written in decimal.
            return Widen(RomanNumber(number, format == 1));
        case 3:
        case 4:
            return Widen(LetterNumber(number, format == 3));
        default:
            return Widen(std::to_string(number));
    }
}

}  // namespace

std::u32string WordBinary::NextListMarker(int listFormat, int level) {
    // List format numbers are 1-based indices into m_formatLists, so 0 and negative values give no
    // marker.
    if (listFormat <= 0 || static_cast<std::size_t>(listFormat) > m_formatLists.size()) {
        return {};
    }
    const std::uint32_t id = m_formatLists[static_cast<std::size_t>(listFormat) - 1];
    for (List& list : m_lists) {
        if (list.id != id || list.levels.empty()) {
            continue;
        }
        const std::size_t depth =
            std::min<std::size_t>(static_cast<std::size_t>(level), list.levels.size() - 1);
        const ListLevel& definition = list.levels[depth];
        // A level with format 0x17 gets a bullet marker, and no counter moves.
        if (definition.numberFormat == 0x17) {
            return U"\u2022";
        }
        // A level with format 0xFF shows no marker and is not counted.
        if (definition.numberFormat == 0xFF) {
            return {};
        }
        // The first item of a level takes its start number, and each later one takes
        // NextListNumber. Deeper levels are reset, so a sub-list after this item begins again at
        // its start.
        list.counters[depth] =
            list.counters[depth] == 0 ? definition.startAt : NextListNumber(list.counters[depth]);
        std::fill(list.counters.begin() + static_cast<std::ptrdiff_t>(depth) + 1,
                  list.counters.end(), 0);
        // The level's text names the numbers of this and the upper levels by placeholder.
        std::u32string marker;
        for (const char16_t c : definition.text) {
            // Units below 9 stand for a level's number. Example: the text {0, '.', 1, '.'} with
            // counters {2, 3} gives "2.3.". An upper level that has not been counted yet shows its
            // start number.
            if (c < 9) {
                const std::size_t upper = c;
                if (upper < list.levels.size()) {
                    marker +=
                        FormatNumber(std::max(list.counters[upper], list.levels[upper].startAt),
                                     list.levels[upper].numberFormat);
                }
            } else if (c >= 0x20 && (c < 0xD800 || c >= 0xE000)) {
                // Units from 0x20 up, except surrogate halves, are copied. Other control units are
                // dropped.
                marker.push_back(c);
            }
        }
        return marker;
    }
    return {};
}

std::vector<WordStoryText> WordBinary::ReadStories(std::string_view tableStream) {
    // m_table must be set before any text is read, because ParagraphAt reads the formatting table
    // from it. Lists and styles must also be ready before Push asks for markers.
    m_table = tableStream;
    ReadLists(tableStream);
    ReadStyles(tableStream);
    // Word 6/95 keeps its piece table in the document stream.
    const std::vector<Piece> pieces = ReadPieces(m_word6 ? m_document : tableStream);
    // Stories follow one another in character positions: main text, footnotes, headers,
    // macros, comments, endnotes, text boxes, header text boxes.
    std::uint32_t starts[9] = {};
    for (std::size_t i = 0; i < 8; ++i) {
        // Example: ccpText 100, ccpFtn 20 and ccpHdd 50 give starts 0, 100, 120 and 170. Sums are
        // capped at the 32-bit maximum.
        const std::uint64_t next = std::uint64_t(starts[i]) + m_ccp[i];
        starts[i + 1] = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(next, std::numeric_limits<std::uint32_t>::max()));
    }
    auto story = [&](std::size_t index) {
        std::u32string text;
        AppendRange(text, pieces, starts[index], starts[index + 1]);
        return text;
    };
    std::vector<WordStoryText> stories;
    // Headers and footers share one story, cut by the PlcfHdd: six separators, then for each
    // section even header, odd header, even footer, odd footer, first-page header and footer.
    std::u32string headers;
    std::u32string footers;
    const std::string_view hddSource = m_word6 ? m_document : tableStream;
    // PlcfHdd positions are relative to the start of the header story.
    const std::uint32_t hddLength = starts[3] - starts[2];
    if (hddLength > 0) {
        std::vector<std::uint32_t> limits;
        if (m_fcPlcfHdd < hddSource.size() && m_lcbPlcfHdd <= hddSource.size() - m_fcPlcfHdd &&
            m_lcbPlcfHdd >= 8) {
            for (std::uint32_t i = 0; i + 4 <= m_lcbPlcfHdd; i += 4) {
                limits.push_back(U32(hddSource, m_fcPlcfHdd + i));
            }
        }
        // Fewer than 8 limits leave no section part to cut. The whole header story then goes to
        // the headers, and the loop below does not run.
        if (limits.size() < 8) {
            headers = story(2);
        }
        std::set<std::u32string> seenParts;
        for (std::size_t i = 6; i + 1 < limits.size(); ++i) {
            const std::uint32_t from = std::min(limits[i], hddLength);
            const std::uint32_t to = std::min(limits[i + 1], hddLength);
            if (from >= to) {
                continue;
            }
            // Kinds 2, 3 and 5 are footers (even, odd and first page), and the rest are headers.
            const std::size_t kind = (i - 6) % 6;
            std::u32string part;
            AppendRange(part, pieces, starts[2] + from, starts[2] + to);
            // Sections and page kinds often repeat one header: give it once.
            if (!seenParts.insert(part).second) {
                continue;
            }
            std::u32string& target = kind == 2 || kind == 3 || kind == 5 ? footers : headers;
            target += part;
            // Each part ends with a paragraph mark so parts do not run together.
            target.push_back(U'\r');
        }
    }
    // The order of these calls sets the order of the result and also the order in which the
    // character budget and list counters are spent. The macro story (3) and comment story (4) are
    // not returned.
    stories.push_back({WordStory::Header, std::move(headers)});
    stories.push_back({WordStory::Main, story(0)});
    stories.push_back({WordStory::Footnotes, story(1)});
    stories.push_back({WordStory::Endnotes, story(5)});
    stories.push_back({WordStory::TextBoxes, story(6)});
    stories.push_back({WordStory::TextBoxes, story(7)});
    stories.push_back({WordStory::Footer, std::move(footers)});
    return stories;
}

}  // namespace gleanwell::rendax
