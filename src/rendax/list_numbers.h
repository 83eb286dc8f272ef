// List item numbers in the letter and Roman styles that word processors offer, shared by the
// converters that number list items themselves (Word, DOCX, ODT).
#pragma once

#include <string>

namespace gleanwell::rendax {

// `number` in Roman numerals ("xiv", or "XIV" when `upper`); numbers outside 1 to 3999 are
// brought to the nearer end of that range.
std::string RomanNumber(int number, bool upper);

// `number` as a list letter: 1 to 26 are "a" to "z", then "aa" to "zz", "aaa"... ("A" when
// `upper`); a number below 1 counts as 1.
std::string LetterNumber(int number, bool upper);

}  // namespace gleanwell::rendax
