// Quality evaluation of the converters: converts every document of a folder that holds an
// expected.tsv (file, expected string) and checks that each expected string occurs in the text,
// after collapsing white space runs to one space and removing soft hyphens. Prints the recall
// (share of expected strings found) per format and in total, and the strings missed. Files
// whose outcomes.tsv entry is a clean error (encrypted, corrupt, image-only) must fail with a
// reason, not give text.
//
// The same check runs on a peer program's output with --peer EXT=COMMAND ("{}" is the file):
//   rendax_quality DIR --peer 'doc=antiword {}' --peer 'pdf=pdftotext -raw {} -'
// evaluates only the files of the extensions given, through those programs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rendax/formats/converter.h"
#include "run_command.h"

namespace {

using gleanwell::bench::CommandLine;
using gleanwell::bench::RunCommand;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Normalise(const std::string& text) {
    std::string out;
    bool space = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (text.compare(i, 2, "\xC2\xAD") == 0) {
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out.push_back(' ');
            space = false;
        }
        out.push_back(c);
    }
    return out;
}

std::map<std::string, std::vector<std::string>> ReadTable(const fs::path& path) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream lines(ReadFile(path));
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) {
            rows[line.substr(0, tab)].push_back(line.substr(tab + 1));
        }
    }
    return rows;
}

std::string Extension(const std::string& file) {
    std::string extension = fs::path(file).extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "htm" ? "html" : extension;
}

struct Tally {
    int files = 0;
    int strings = 0;
    int found = 0;
    int errorsExpected = 0;
    int errorsGiven = 0;
};

std::string Percent(int part, int whole) {
    if (whole == 0) {
        return "-";
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", 100.0 * part / whole);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: rendax_quality DIR [--peer EXT=COMMAND]...\n";
        return 2;
    }
    const fs::path folder = argv[1];
    std::map<std::string, std::string> peers;  // extension -> command
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        const std::size_t equals = value.find('=');
        if (option != "--peer" || equals == std::string::npos) {
            std::cerr << "rendax_quality: unknown option " << option << "\n";
            return 2;
        }
        peers[value.substr(0, equals)] = value.substr(equals + 1);
    }
    const auto expected = ReadTable(folder / "expected.tsv");
    const auto outcomes = ReadTable(folder / "outcomes.tsv");
    std::map<std::string, std::vector<std::string>> files = expected;
    for (const auto& [file, outcome] : outcomes) {
        files[file];  // files expected to give no text are evaluated too
    }
    std::map<std::string, Tally> tallies;
    std::vector<std::string> misses;
    for (const auto& [file, strings] : files) {
        const std::string format = Extension(file);
        if (!peers.empty() && peers.count(format) == 0) {
            continue;
        }
        const std::string outcome =
            outcomes.count(file) != 0 ? outcomes.at(file).front() : std::string("text");
        // "clean error, or the plain text" allows both; "empty text" (no text layer) is an
        // error for us and empty output for a peer.
        const bool errorExpected =
            (outcome.rfind("clean error", 0) == 0 && outcome.find(" or ") == std::string::npos) ||
            outcome.rfind("empty text", 0) == 0;
        std::string text;
        bool failed = false;
        std::string reason;
        const fs::path path = folder / file;
        if (peers.empty()) {
            try {
                text = gleanwell::rendax::ConvertFile(path.string());
            } catch (const gleanwell::rendax::ConversionError& error) {
                failed = true;
                reason = error.what();
            }
        } else {
            const auto result = RunCommand(CommandLine(peers.at(format), path.string()));
            text = result.output;
            failed = !result.ran || result.exitCode != 0 || Normalise(text).empty();
            reason = "exit code " + std::to_string(result.exitCode);
        }
        Tally& tally = tallies[format];
        ++tally.files;
        const std::string normalised = Normalise(text);
        for (const std::string& wanted : strings) {
            ++tally.strings;
            if (!failed && normalised.find(Normalise(wanted)) != std::string::npos) {
                ++tally.found;
            } else {
                misses.push_back(file + ": " + (failed ? "failed (" + reason + ")" : "missing") +
                                 ": " + wanted);
            }
        }
        if (errorExpected) {
            ++tally.errorsExpected;
            if (failed) {
                ++tally.errorsGiven;
            } else {
                misses.push_back(file + ": gave text where a clean error was expected (" + outcome +
                                 ")");
            }
        }
    }
    Tally total;
    std::cout << "| format | files | strings found | recall | clean errors |\n"
              << "| --- | ---: | ---: | ---: | ---: |\n";
    for (const auto& [format, tally] : tallies) {
        std::cout << "| " << format << " | " << tally.files << " | " << tally.found << "/"
                  << tally.strings << " | " << Percent(tally.found, tally.strings) << " | "
                  << tally.errorsGiven << "/" << tally.errorsExpected << " |\n";
        total.files += tally.files;
        total.strings += tally.strings;
        total.found += tally.found;
        total.errorsExpected += tally.errorsExpected;
        total.errorsGiven += tally.errorsGiven;
    }
    std::cout << "| total | " << total.files << " | " << total.found << "/" << total.strings
              << " | " << Percent(total.found, total.strings) << " | " << total.errorsGiven << "/"
              << total.errorsExpected << " |\n";
    if (!misses.empty()) {
        std::cout << "\nMisses:\n";
        for (const std::string& miss : misses) {
            std::cout << "- " << miss << "\n";
        }
    }
    return total.found == total.strings && total.errorsGiven == total.errorsExpected ? 0 : 1;
}
