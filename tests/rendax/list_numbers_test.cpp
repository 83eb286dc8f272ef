#include <gtest/gtest.h>

#include <string>

#include "list_numbers.h"

namespace gleanwell::rendax {
namespace {

// The Word, DOCX and ODT converters all number list items through these two helpers.
TEST(ListNumbers, RomanAndLetterNumbers) {
    const struct {
        int number;
        bool upper;
        std::string roman;
        std::string letters;
    } cases[] = {
        {1, false, "i", "a"},
        {4, true, "IV", "D"},
        {14, false, "xiv", "n"},
        {26, false, "xxvi", "z"},
        {27, true, "XXVII", "AA"},
        {53, false, "liii", "aaa"},
        {1994, true, "MCMXCIV", std::string(77, 'R')},
        {3999, false, "mmmcmxcix", std::string(154, 'u')},
        // Out of range: Roman numbers stop at the ends of 1 to 3999, letters count from 1.
        {0, false, "i", "a"},
        {-5, true, "I", "A"},
        {4000, false, "mmmcmxcix", std::string(154, 'v')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(RomanNumber(c.number, c.upper), c.roman);
        EXPECT_EQ(LetterNumber(c.number, c.upper), c.letters);
    }
}

}  // namespace
}  // namespace gleanwell::rendax
