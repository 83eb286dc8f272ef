// What every converter's output is checked against, shared by the converter tests: the bytes of
// a fixture, the expected strings of a samples folder, their comparison, and the output's shape.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rendax/formats/converter.h"
#include "rendax/formats/encoding.h"

namespace gleanwell::rendax::checks {

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The rows of a samples folder's expected.tsv (file, expected string), by file.
inline std::map<std::string, std::vector<std::string>> ReadExpectedStrings(
    const std::filesystem::path& folder) {
    std::map<std::string, std::vector<std::string>> expected;
    std::istringstream rows(ReadBytes(folder / "expected.tsv"));
    std::string line;
    std::getline(rows, line);  // header
    while (std::getline(rows, line)) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            expected[line.substr(0, tab)].push_back(line.substr(tab + 1));
        }
    }
    return expected;
}

// White space runs to one space, soft hyphens removed: how the expected strings compare.
inline std::string Normalise(const std::string& text) {
    std::string out;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        std::string clean;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word.compare(i, 2, "\xC2\xAD") == 0) {
                ++i;
                continue;
            }
            clean.push_back(word[i]);
        }
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += clean;
    }
    return out;
}

// Valid UTF-8; every character is allowed but control characters other than tab and CR LF; no
// line is blank twice in a row; no blank line at either end.
inline void ExpectShape(const std::string& text) {
    EXPECT_TRUE(IsValidUtf8(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            ASSERT_LT(i + 1, text.size());
            EXPECT_EQ(text[i + 1], '\n');
        } else if (c == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r');
        } else {
            EXPECT_TRUE(c >= 0x20 || c == '\t') << "control character " << int(c) << " at " << i;
        }
    }
    EXPECT_EQ(text.find("\r\n\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.substr(0, 2), "\r\n");
    EXPECT_FALSE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n");
}

// Converts `document` and checks that its text is exactly `text`, in the output's shape.
inline void ExpectConversion(const std::string& document, const std::string& text) {
    std::string converted;
    ASSERT_NO_THROW(converted = ConvertDocument(document));
    EXPECT_EQ(converted, text);
    ExpectShape(converted);
}

}  // namespace gleanwell::rendax::checks
