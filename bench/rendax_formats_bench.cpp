// Conversion speed of the Word, DOCX, ODT and PDF converters beside the peer programs, on the
// same files in one run. Per document, as medians of several rounds over all files of a format:
//   - rendax in batch: one process converting document after document (as the server does),
//     reading each file from disk;
//   - rendax cold: `rendax convert FILE`, one process per document;
//   - each peer installed, one process per document.
// Files that rendax refuses (encrypted, scanned) are left out of every column.
//   rendax_formats_bench DIR [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "rendax/formats/converter.h"
#include "run_command.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using gleanwell::bench::CommandLine;
using gleanwell::bench::RunCommand;

struct Peer {
    const char* name;
    const char* command;
};

const std::map<std::string, std::vector<Peer>> kPeers = {
    {"doc", {{"catdoc", "catdoc -d utf-8 {}"}, {"antiword", "antiword -m UTF-8.txt {}"}}},
    {"docx", {{"docx2txt", "docx2txt {} -"}, {"pandoc", "pandoc -f docx -t plain {}"}}},
    {"odt", {{"odt2txt", "odt2txt --encoding=UTF-8 {}"}, {"pandoc", "pandoc -f odt -t plain {}"}}},
    {"pdf", {{"pdftotext", "pdftotext {} -"}, {"pdftotext -raw", "pdftotext -raw {} -"}}},
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds per document: the median over `rounds` of one pass over all files.
template <typename Work>
double PerDocument(const std::vector<std::string>& files, int rounds, Work work) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        for (const std::string& file : files) {
            work(file);
        }
        const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
        times.push_back(elapsed.count() / static_cast<double>(files.size()));
    }
    return Median(times);
}

bool Installed(const char* command) {
    const std::string program = CommandLine(command, "").front();
    for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        if (fs::exists(std::string(folder) + program)) {
            return true;
        }
    }
    return false;
}

std::string Format(double milliseconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, milliseconds < 10 ? "%.2f ms" : "%.1f ms", milliseconds);
    return buffer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: rendax_formats_bench DIR [ROUNDS]\n";
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        std::string extension = entry.path().extension().string();
        if (extension.empty() || kPeers.count(extension.substr(1)) == 0) {
            continue;
        }
        try {
            gleanwell::rendax::ConvertFile(entry.path().string());
            files[extension.substr(1)].push_back(entry.path().string());
        } catch (const gleanwell::rendax::ConversionError&) {
        }
    }
    std::cout << "| format | files | rendax batch | rendax convert (cold) | peers, one process per "
                 "document | fastest peer / rendax batch |\n"
              << "| --- | ---: | ---: | ---: | --- | ---: |\n";
    for (const auto& [format, list] : files) {
        const double batch = PerDocument(
            list, rounds, [](const std::string& file) { gleanwell::rendax::ConvertFile(file); });
        const double cold = PerDocument(list, rounds, [](const std::string& file) {
            RunCommand({RENDAX_BINARY, "convert", file});
        });
        std::string peers;
        double fastest = 0;
        for (const Peer& peer : kPeers.at(format)) {
            if (!Installed(peer.command)) {
                peers += std::string(peers.empty() ? "" : ", ") + peer.name + " not installed";
                continue;
            }
            const double time = PerDocument(list, rounds, [&](const std::string& file) {
                RunCommand(CommandLine(peer.command, file));
            });
            fastest = fastest == 0 ? time : std::min(fastest, time);
            peers += std::string(peers.empty() ? "" : ", ") + peer.name + " " + Format(time);
        }
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.1fx", batch > 0 ? fastest / batch : 0.0);
        std::cout << "| " << format << " | " << list.size() << " | " << Format(batch) << " | "
                  << Format(cold) << " | " << peers << " | " << ratio << " |\n";
    }
    return 0;
}
