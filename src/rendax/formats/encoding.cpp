#include "encoding.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace gleanwell::rendax {

namespace {

constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool UsesOwnTable(std::string_view charset) {
    const std::string name = LowerAscii(charset);
    return name.empty() || name == "windows-1252" || name == "cp1252" || name == "1252" ||
           name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "latin-1" ||
           name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968" ||
           name == "x-cp1252" || name == "ansi";
}

struct IconvCloser {
    void operator()(void* handle) const { iconv_close(static_cast<iconv_t>(handle)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenToUtf8(std::string_view charset) {
    const iconv_t handle = iconv_open("UTF-8", std::string(charset).c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports failure as (iconv_t)-1.
    if (handle == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    return IconvHandle(handle);
}

// Decodes with iconv; `strict` stops at the first bad byte and reports failure.
bool IconvDecode(iconv_t handle, std::string_view bytes, bool strict, std::string& out) {
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[16384];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (result != static_cast<std::size_t>(-1)) {
            continue;
        }
        if (errno == E2BIG) {
            continue;
        }
        if (strict) {
            return false;
        }
        AppendUtf8(out, kReplacement);
        if (errno == EINVAL) {
            break;  // an incomplete sequence at the end
        }
        ++in;  // EILSEQ: skip the bad byte and go on
        --inLeft;
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
}

// A single-byte character set as a table of 256 code points, built once with iconv; none for a
// multi-byte one (a lead byte alone is an incomplete sequence).
const std::optional<std::array<char32_t, 256>>& SingleByteTable(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<std::array<char32_t, 256>>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = cache.find(name);
    if (found != cache.end()) {
        return found->second;
    }
    std::optional<std::array<char32_t, 256>> table;
    const IconvHandle handle = OpenToUtf8(name);
    if (handle) {
        table.emplace();
        for (int byte = 0; byte < 256 && table; ++byte) {
            char in = static_cast<char>(byte);
            char* inPtr = &in;
            std::size_t inLeft = 1;
            char out[8];
            char* outPtr = out;
            std::size_t outLeft = sizeof out;
            iconv(static_cast<iconv_t>(handle.get()), nullptr, nullptr, nullptr, nullptr);
            const std::size_t result =
                iconv(static_cast<iconv_t>(handle.get()), &inPtr, &inLeft, &outPtr, &outLeft);
            if (result == static_cast<std::size_t>(-1)) {
                if (errno == EINVAL) {
                    table.reset();
                } else {
                    (*table)[static_cast<std::size_t>(byte)] = kReplacement;
                }
                continue;
            }
            const std::string_view decoded(out, static_cast<std::size_t>(outPtr - out));
            std::size_t at = 0;
            (*table)[static_cast<std::size_t>(byte)] =
                decoded.empty() ? kReplacement : NextCodePoint(decoded, at);
        }
    }
    return cache.emplace(name, table).first->second;
}

bool IsLatinLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7) || c == 0x0192;
}

bool IsOtherScriptLetter(char32_t c) {
    return (c >= 0x0370 && c <= 0x052F) ||  // Greek, Cyrillic
           (c >= 0x0590 && c <= 0x06FF) ||  // Hebrew, Arabic
           (c >= 0x0E00 && c <= 0x0E7F);    // Thai
}

bool IsLetter(char32_t c) {
    return IsLatinLetter(c) || IsOtherScriptLetter(c);
}

// Capitals beyond ASCII: Latin-1's and Latin Extended-A's.
bool IsUpperBeyondAscii(char32_t c) {
    if (c >= 0x00C0 && c <= 0x00DE) {
        return c != 0x00D7;
    }
    if ((c >= 0x0100 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177)) {
        return c % 2 == 0;
    }
    if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E)) {
        return c % 2 == 1;
    }
    return c == 0x0178;
}

bool IsLowerLatinLetter(char32_t c) {
    return IsLatinLetter(c) && !(c >= U'A' && c <= U'Z') && !IsUpperBeyondAscii(c);
}

// Signs that do sit between two letters in ordinary text: apostrophes, the middle dot, dashes.
bool JoinsWords(char32_t c) {
    return c == 0x2019 || c == 0x2018 || c == 0x00B7 || c == 0x2013 || c == 0x2014;
}

// Signs that ordinary text never sets against a letter on either side: currency signs, the
// diacritics standing alone, plus-minus, pilcrow, broken bar, not sign, fractions. They are what
// a Central European letter turns into in the wrong code page ("£ódŸ" for "Łódź", "gęśl±" for
// "gęślą", "¦więto" for "Święto").
bool IsStraySign(char32_t c) {
    switch (c) {
        case 0x00A2:  // cent
        case 0x00A3:  // pound
        case 0x00A4:  // currency
        case 0x00A5:  // yen
        case 0x00A6:  // broken bar
        case 0x00A8:  // diaeresis
        case 0x00AC:  // not
        case 0x00AF:  // macron
        case 0x00B1:  // plus-minus
        case 0x00B4:  // acute
        case 0x00B6:  // pilcrow
        case 0x00B8:  // cedilla
        case 0x00BC:  // one quarter
        case 0x00BD:  // one half
        case 0x00BE:  // three quarters
        case 0x02C7:  // caron
        case 0x02D8:  // breve
        case 0x02D9:  // dot above
        case 0x02DB:  // ogonek
        case 0x02DD:  // double acute
            return true;
        default:
            return false;
    }
}

// The code points of the five bytes that Windows-1252 leaves unassigned.
bool IsWindows1252Unassigned(char32_t c) {
    return c == 0x0081 || c == 0x008D || c == 0x008F || c == 0x0090 || c == 0x009D;
}

struct Reading {
    int oddities = 0;          // characters that ordinary text does not hold where they stand
    bool otherScript = false;  // letters of a script other than Latin
};

// How odd a character beyond ASCII is where it stands, between `before` and `after`: 0 for
// ordinary text, 2 for a control or replacement character.
int OddityOf(char32_t before, char32_t current, char32_t after) {
    if (IsWindows1252Unassigned(current)) {
        return 1;  // passed through by Windows, as ScrambleText's bytes are
    }
    if (current == kReplacement || current < 0xA0) {
        return 2;
    }
    if (current >= 0x2500 && current <= 0x25FF) {
        return 1;
    }
    if (IsStraySign(current)) {
        return IsLetter(before) || IsLetter(after) ? 1 : 0;
    }
    if (IsUpperBeyondAscii(current)) {
        return IsLowerLatinLetter(before) ? 1 : 0;
    }
    return !IsLetter(current) && !JoinsWords(current) && IsLetter(before) && IsLetter(after) ? 1
                                                                                             : 0;
}

// How ordinary `text` (valid UTF-8) looks: control characters and replacement characters,
// box-drawing and block characters, signs between two letters ("N┌ĐEZ"), stray signs against a
// letter ("£ód") and accented capitals after a small letter ("WoŸniak") are oddities.
Reading ReadingOf(std::string_view text) {
    Reading reading;
    std::size_t at = 0;
    char32_t before = 0;
    char32_t current = 0;
    bool haveCurrent = false;
    while (true) {
        const bool haveAfter = at < text.size();
        const char32_t after = haveAfter ? NextCodePoint(text, at) : 0;
        if (haveCurrent && current >= 0x80) {
            reading.oddities += OddityOf(before, current, after);
            reading.otherScript = reading.otherScript || IsOtherScriptLetter(current);
        }
        if (!haveAfter) {
            break;
        }
        before = current;
        current = after;
        haveCurrent = true;
    }
    return reading;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char32_t NextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    if (text.size() - at < static_cast<std::size_t>(length)) {
        ++at;
        return kReplacement;
    }
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        c = (c << 6) | (next & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += static_cast<std::size_t>(length);
    return c;
}

bool IsValidUtf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const std::size_t before = at;
        if (NextCodePoint(bytes, at) == kReplacement && at == before + 1) {
            // A literal U+FFFD is three bytes long; one byte consumed means a bad sequence.
            return false;
        }
    }
    return true;
}

std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

char32_t Windows1252ToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) {
        return kWindows1252High[byte - 0x80];
    }
    return byte;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) {
        AppendUtf8(out, Windows1252ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    char32_t high = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        const char32_t unit = bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
        if (unit >= 0xD800 && unit < 0xDC00) {
            if (high != 0) {
                AppendUtf8(out, kReplacement);
            }
            high = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit < 0xE000) {
            AppendUtf8(out, high != 0 ? 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00)
                                      : kReplacement);
            high = 0;
            continue;
        }
        if (high != 0) {
            AppendUtf8(out, kReplacement);
            high = 0;
        }
        AppendUtf8(out, unit);
    }
    if (high != 0 || bytes.size() % 2 != 0) {
        AppendUtf8(out, kReplacement);
    }
    return out;
}

std::string DecodeCharset(std::string_view bytes, std::string_view charset) {
    const std::string name = LowerAscii(charset);
    if (name == "utf-8" || name == "utf8") {
        std::string out;
        out.reserve(bytes.size());
        std::size_t at = 0;
        while (at < bytes.size()) {
            AppendUtf8(out, NextCodePoint(bytes, at));
        }
        return out;
    }
    if (name == "utf-16le" || name == "utf-16be" || name == "utf-16") {
        return Utf16ToUtf8(bytes, name == "utf-16be");
    }
    if (UsesOwnTable(name)) {
        return Windows1252ToUtf8(bytes);
    }
    const auto& table = SingleByteTable(name);
    if (table) {
        std::string out;
        out.reserve(bytes.size() * 2);
        for (char c : bytes) {
            AppendUtf8(out, (*table)[static_cast<unsigned char>(c)]);
        }
        return out;
    }
    const IconvHandle handle = OpenToUtf8(name);
    if (!handle) {
        return Windows1252ToUtf8(bytes);
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    IconvDecode(static_cast<iconv_t>(handle.get()), bytes, false, out);
    return out;
}

bool FitsCharset(std::string_view bytes, std::string_view charset) {
    const std::string name = LowerAscii(charset);
    if (name == "utf-8" || name == "utf8") {
        return IsValidUtf8(bytes);
    }
    const IconvHandle handle = OpenToUtf8(UsesOwnTable(name) && !name.empty() ? "CP1252" : name);
    if (!handle) {
        return false;
    }
    std::string out;
    return IconvDecode(static_cast<iconv_t>(handle.get()), bytes, true, out);
}

std::string CodePageCharset(int codePage) {
    static const std::map<int, const char*> kNames = {
        {437, "CP437"},          {708, "ISO-8859-6"},   {720, "CP720"},    {737, "CP737"},
        {775, "CP775"},          {850, "CP850"},        {852, "CP852"},    {855, "CP855"},
        {857, "CP857"},          {860, "CP860"},        {861, "CP861"},    {862, "CP862"},
        {863, "CP863"},          {864, "CP864"},        {865, "CP865"},    {866, "CP866"},
        {869, "CP869"},          {874, "CP874"},        {932, "CP932"},    {936, "GBK"},
        {949, "CP949"},          {950, "BIG5"},         {1250, "CP1250"},  {1251, "CP1251"},
        {1252, "CP1252"},        {1253, "CP1253"},      {1254, "CP1254"},  {1255, "CP1255"},
        {1256, "CP1256"},        {1257, "CP1257"},      {1258, "CP1258"},  {10000, "MACINTOSH"},
        {10007, "MAC-CYRILLIC"}, {20866, "KOI8-R"},     {21866, "KOI8-U"}, {28591, "ISO-8859-1"},
        {28592, "ISO-8859-2"},   {28595, "ISO-8859-5"}, {65001, "UTF-8"}};
    const auto found = kNames.find(codePage);
    return found == kNames.end() ? std::string() : std::string(found->second);
}

std::string DetectCharset(std::string_view bytes) {
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector) {
        return {};
    }
    // The first megabyte is plenty to tell an encoding, and bounds the detector's work.
    const std::size_t length = std::min<std::size_t>(bytes.size(), 1u << 20);
    if (uchardet_handle_data(detector.get(), bytes.data(), length) != 0) {
        return {};
    }
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name != nullptr ? std::string(name) : std::string();
}

std::optional<std::string> DecodeAfterByteOrderMark(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return DecodeCharset(bytes.substr(3), "UTF-8");
    }
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        return Utf16ToUtf8(bytes.substr(2), false);
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        return Utf16ToUtf8(bytes.substr(2), true);
    }
    return std::nullopt;
}

std::string DecodeUnknownText(std::string_view bytes) {
    if (std::optional<std::string> text = DecodeAfterByteOrderMark(bytes)) {
        return std::move(*text);
    }
    if (IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    const std::string detected = DetectCharset(bytes);
    const std::string name = LowerAscii(detected);
    const bool windowsGuess = UsesOwnTable(detected);
    if (!windowsGuess && !SingleByteTable(name)) {
        return DecodeCharset(bytes, detected);  // a multi-byte encoding
    }
    const std::string_view head = bytes.substr(0, std::size_t{1} << 20);
    const auto nonAscii = static_cast<std::size_t>(std::count_if(
        head.begin(), head.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    constexpr std::size_t kWeakEvidence = 16;  // non-ASCII bytes
    const bool weak = nonAscii < kWeakEvidence;

    struct Candidate {
        std::string charset;
        std::string text;  // of the head
        Reading reading;
    };
    const auto read = [head](std::string charset) {
        std::string text = DecodeCharset(head, charset);
        const Reading reading = ReadingOf(text);
        return Candidate{std::move(charset), std::move(text), reading};
    };
    // Besides uchardet's guess, the readings that resumes come in most: Windows-1252, and for
    // Central European text Windows-1250 or ISO-8859-2. Those two share most letters but not
    // all ("ą ś ź" differ; 0x80 to 0x9F are letters in Windows-1250 and control codes in
    // ISO-8859-2), and uchardet tells them apart badly on a short text: it takes "Łódź" in
    // Windows-1250 for ISO-8859-2 and "Wrocław" for Baltic ISO-8859-13.
    const Candidate windows = read("windows-1252");
    const Candidate central = read("windows-1250");
    const Candidate iso = read("iso-8859-2");
    if (windowsGuess) {
        // A guess of Windows-1252 gives way only to a reading plainly better: a Western text
        // read as Central European loses "è à ù" without a visible oddity.
        constexpr int kClearMargin = 2;
        const Candidate& twin = iso.reading.oddities < central.reading.oddities ? iso : central;
        return twin.reading.oddities + kClearMargin <= windows.reading.oddities
                   ? DecodeCharset(bytes, twin.charset)
                   : Windows1252ToUtf8(bytes);
    }
    // Another single-byte code page. The reading with the fewest oddities wins. On a tie the
    // guess holds when it is a Windows code page, ISO-8859-2, -9 or -15, in a script other
    // than Latin, or rests on plenty of evidence (uchardet tells "Jiří" in Windows-1250 and
    // "Şişli" in ISO-8859-9 well). Otherwise Windows-1252 comes first: resumes written on
    // Windows are in it far more often than in a DOS or Mac code page, which is what uchardet
    // guesses from a few accented capitals ("BJÖRN" read as DOS Latin 2 is "BJÍRN", "CHLOÉ"
    // as Mac Central European "CHLO…"). Then a guess that reads as one of the Central
    // European pages does, then those pages, Windows' first.
    const Candidate guess = read(detected);
    const int least = std::min({guess.reading.oddities, windows.reading.oddities,
                                central.reading.oddities, iso.reading.oddities});
    const auto fewest = [least](const Candidate& candidate) {
        return candidate.reading.oddities == least;
    };
    const bool guessHolds = guess.reading.otherScript || !weak ||
                            name.compare(0, 8, "windows-") == 0 ||
                            name.compare(0, 5, "cp125") == 0 || name == "iso-8859-2" ||
                            name == "iso-8859-9" || name == "iso-8859-15";
    if (fewest(guess) && guessHolds) {
        return DecodeCharset(bytes, guess.charset);
    }
    if (fewest(windows)) {
        return Windows1252ToUtf8(bytes);
    }
    const bool readsAsCentral = guess.text == central.text || guess.text == iso.text;
    if (!(fewest(guess) && readsAsCentral)) {
        if (fewest(central)) {
            return DecodeCharset(bytes, central.charset);
        }
        if (fewest(iso)) {
            return DecodeCharset(bytes, iso.charset);
        }
    }
    return DecodeCharset(bytes, guess.charset);
}

}  // namespace gleanwell::rendax
