#include <gtest/gtest.h>

#include <string>

#include "rendax/formats/list_numbers.h"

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
        // A hostile start value must not ask for a letter number of millions of characters.
        {26 * 160, false, "mmmcmxcix", std::string(160, 'z')},
        {26 * 160 + 1, false, "mmmcmxcix", "4161"},
        {2147483647, true, "MMMCMXCIX", "2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(RomanNumber(c.number, c.upper), c.roman);
        EXPECT_EQ(LetterNumber(c.number, c.upper), c.letters);
    }
}

TEST(ListNumbers, CountersStayInRange) {
    EXPECT_EQ(ClampListNumber(-7), 0);
    EXPECT_EQ(ClampListNumber(1LL << 40), kMaxListNumber);
    EXPECT_EQ(NextListNumber(41), 42);
    EXPECT_EQ(NextListNumber(kMaxListNumber), kMaxListNumber);
    EXPECT_EQ(NextListNumber(2147483647), kMaxListNumber);  // no signed overflow
}

}  // namespace
}  // namespace gleanwell::rendax
