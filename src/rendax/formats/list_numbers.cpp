/*
 * Turns list counters into Roman and letter labels, clamping their inputs so that every label
 * stays short.
 */
#include "list_numbers.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace gleanwell::rendax {

std::string RomanNumber(int number, bool upper) {
    static constexpr std::pair<int, const char*> kDigits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    // Input outside the range is clamped first, so 0 gives "i" and 5000 gives "mmmcmxcix".
    number = std::clamp(number, 1, 3999);
    for (const auto& [value, digits] : kDigits) {
        while (number >= value) {
            for (const char* d = digits; *d != '\0'; ++d) {
                // The digit table is lowercase, so shifting each character by 'A' - 'a' gives the
                // upper form.
                out.push_back(upper ? static_cast<char>(*d - 'a' + 'A') : *d);
            }
            number -= value;
        }
    }
    return out;
}

int ClampListNumber(long long number) {
    return static_cast<int>(std::clamp<long long>(number, 0, kMaxListNumber));
}

std::string LetterNumber(int number, bool upper) {
    const int index = std::max(number, 1) - 1;
    // One letter is repeated index / 26 + 1 times: 28 gives index 27 and so "bb", and from 4161 on
    // the number is returned in digits.
    if (index / 26 >= kMaxLetterRepeats) {
        return std::to_string(number);
    }
    std::string letters(static_cast<std::size_t>(index / 26 + 1),
                        static_cast<char>((upper ? 'A' : 'a') + index % 26));
    return letters;
}

}  // namespace gleanwell::rendax
