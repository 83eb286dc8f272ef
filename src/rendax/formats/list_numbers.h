// List item numbers in the letter and Roman styles that word processors offer, shared by the
// converters that number list items themselves (Word, DOCX, ODT).
#pragma once

#include <string>

namespace gleanwell::rendax {

// List numbers stay within 0 to kMaxListNumber: a document's start value (up to 2^31 in every
// format) can then neither overflow a counter nor ask for a letter number of millions of
// characters.
inline constexpr int kMaxListNumber = 1000000;

// `number` brought into 0 to kMaxListNumber.
int ClampListNumber(long long number);

// The number after `number` (kMaxListNumber stays kMaxListNumber).
inline int NextListNumber(int number) {
    return ClampListNumber(static_cast<long long>(number) + 1);
}

// `number` in Roman numerals ("xiv", or "XIV" when `upper`); numbers outside 1 to 3999 are
// brought to the nearer end of that range.
std::string RomanNumber(int number, bool upper);

// `number` as a list letter: 1 to 26 are "a" to "z", then "aa" to "zz", "aaa"... ("A" when
// `upper`); a number below 1 counts as 1. Past kMaxLetterRepeats letters the number is written
// in digits.
inline constexpr int kMaxLetterRepeats = 160;
std::string LetterNumber(int number, bool upper);

}  // namespace gleanwell::rendax
