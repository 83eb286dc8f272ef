// Character sets for the converters: UTF-8 helpers, our own Windows-1252 table (glibc's iconv
// rejects its five unassigned bytes), lenient iconv decoding that never stops at a bad byte,
// and uchardet's guess for text of unknown encoding. Every decoder returns valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gleanwell::rendax {

inline constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t codePoint);

// Decodes one code point of `text` at `at` and advances `at`; an invalid sequence gives
// kReplacement and advances one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& at);

bool IsValidUtf8(std::string_view bytes);

// `text` with the ASCII letters A to Z made lower case; every other byte as it is.
std::string LowerAscii(std::string_view text);

// Windows-1252 with Windows' mapping of 0x81, 0x8D, 0x8F, 0x90 and 0x9D (to U+0081 ...).
char32_t Windows1252ToCodePoint(unsigned char byte);
std::string Windows1252ToUtf8(std::string_view bytes);

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// `bytes` in the character set `charset` (an iconv or IANA name, any case) as UTF-8. Windows-1252,
// ISO-8859-1 and ASCII (and any name iconv does not know) use our Windows-1252 table. A byte the
// character set cannot hold becomes U+FFFD and decoding goes on.
std::string DecodeCharset(std::string_view bytes, std::string_view charset);

// True when every byte sequence of `bytes` is valid in `charset` (a strict decode succeeds).
// An unknown name fits nothing.
bool FitsCharset(std::string_view bytes, std::string_view charset);

// The iconv name for a Windows code page number ("CP1250", "CP932" ...), or "" when unknown.
std::string CodePageCharset(int codePage);

// uchardet's guess for `bytes`, or "" when it has none.
std::string DetectCharset(std::string_view bytes);

// Plain text of unknown encoding: UTF-8 with or without BOM, UTF-16 with BOM, otherwise the
// encoding uchardet names, Windows-1252 when it names none. A guess of a single-byte code page
// is weighed against Windows-1252, Windows-1250 and ISO-8859-2: the reading with the fewest
// oddities (control codes, box-drawing characters, signs inside words or against a letter,
// accented capitals after a small letter) wins. On a tie the guess holds when it is a Windows
// code page, ISO-8859-2, -9 or -15, another script than Latin, or rests on plenty of non-ASCII
// bytes; otherwise Windows-1252 comes first (a few accented capitals guessed as a DOS or Mac
// code page), then the Central European pages. A guess of Windows-1252 gives way only to a
// Central European reading plainly better.
std::string DecodeUnknownText(std::string_view bytes);

// When `bytes` begins with a UTF-8, UTF-16LE or UTF-16BE byte order mark, the text after it
// decoded to UTF-8; otherwise nothing.
std::optional<std::string> DecodeAfterByteOrderMark(std::string_view bytes);

}  // namespace gleanwell::rendax
