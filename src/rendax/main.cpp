// rendax: the resume processor server, and a command-line tool for the same conversions.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "rendax/batch_convert.h"
#include "rendax/component/resume_processor.h"
#include "rendax/component/server.h"
#include "rendax/formats/converter.h"
#include "rendax/skills/skills.h"

namespace {

// The exit codes the usage text promises: 1 covers both a failed conversion and a failed write of
// the output.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "Usage:\n"
    "  rendax convert FILE               print the document's plain text (UTF-8, CR LF);\n"
    "                                    FILE \"-\" reads the document from standard input\n"
    "  rendax convert -o FOLDER FILE...  write each document's text to FOLDER/NAME.txt\n"
    "                                    (NAME-2.txt ... when names meet; FOLDER is made\n"
    "                                    when missing); failures are reported per file\n"
    "  rendax convert --no-ocr ...       the same without reading scans (pages and images\n"
    "                                    without text fail, saying so)\n"
    "  rendax extract FILE [-o OUT.xml]  write the skills XML (to OUT.xml or standard output)\n"
    "  rendax parse FILE                 print the skills XML with the text inside\n"
    "  rendax serve                      serve the ProcessResume component on standard input\n"
    "                                    and output (what the application starts)\n"
    "  rendax --help                     this text\n"
    "\n"
    "FILE may be plain text, RTF, HTML, Word 97-2003, WordPerfect, PDF, DOCX, ODT, or a scan\n"
    "as PNG, JPEG or TIFF, recognised by its content, not its name. A named pipe, a device or\n"
    "a folder is refused. Scans (PDF pages without text, images) are read by OCR: at most 10\n"
    "pages in 60 seconds; $RENDAX_OCR=off switches that off, $RENDAX_OCR_LANGUAGES chooses\n"
    "Tesseract's languages (eng+deu, each from its package tesseract-ocr-LANG).\n"
    "Exit codes: 0 success, 1 a document could not be converted (the reason on standard\n"
    "error), 2 wrong usage. The skills data is read from the folder \"skills\" beside the\n"
    "executable, or from $RENDAX_SKILLS_DIR; the converters of the formats but plain text\n"
    "and RTF from \"rendax-modules\" beside it, or from $RENDAX_MODULES_DIR.\n";

// Always returns the usage exit code, so callers return its result directly.
int Usage(const std::string& problem) {
    std::cerr << "rendax: " << problem << "\n\n" << kUsage;
    return kExitUsage;
}

// The flush is part of the test, so an error that stdio still holds in its buffer, such as a full
// disk, is reported here rather than lost at exit.
bool WriteAll(std::FILE* file, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

// Standard input whole, up to a byte more than a document may hold (so that ConvertDocument
// refuses a larger one).
std::string ReadStandardInput() {
    std::string bytes;
    char buffer[65536];
    // The loop runs while the bytes are at most kMaxDocumentBytes, so it stops after the first
    // buffer that takes them past the limit; at most one buffer beyond the limit is kept, which is
    // enough for ConvertDocument to see the input is too large.
    while (bytes.size() <= gleanwell::rendax::kMaxDocumentBytes) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        bytes.append(buffer, n);
        // A short read means end of file or an error; ferror tells the two apart, and end of file
        // ends the loop.
        if (n < sizeof buffer) {
            if (std::ferror(stdin) != 0) {
                throw gleanwell::rendax::ConversionError("standard input cannot be read");
            }
            break;
        }
    }
    return bytes;
}

// Converts the file, finds skills in its text and writes the XML; only parse passes the text
// itself into the XML. Any exception, from conversion or from writing the output file, becomes
// exit code 1 with the path named.
int RunSkills(const std::string& command, const std::string& path, const std::string& output) {
    using namespace gleanwell::rendax;
    try {
        std::string text = ConvertFile(path);
        const SkillsData& skills = SharedSkillsData();
        const std::string xml = MakeSkillsXml(skills.taxonomy, skills.matcher.Find(text), "",
                                              command == "parse" ? &text : nullptr);
        if (!output.empty()) {
            WriteFileAtomically(output, xml);
        } else if (!WriteAll(stdout, xml + "\n")) {
            std::cerr << "rendax: cannot write the output\n";
            return kExitFailed;
        }
        return kExitOk;
    } catch (const std::exception& error) {
        std::cerr << "rendax: " << path << ": " << error.what() << "\n";
        return kExitFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is left out, so args[0] is the command.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage("no command given");
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    // --server is accepted as another spelling of serve; standard input and output are descriptors
    // 0 and 1.
    if (command == "serve" || command == "--server") {
        if (args.size() != 1)
            return Usage("serve takes no arguments");
        // A client that goes away must end the server through a failed write, not a signal.
        std::signal(SIGPIPE, SIG_IGN);
        return gleanwell::rendax::Serve(0, 1);
    }
    if (command == "convert") {
        std::vector<std::string> files;
        std::string folder;
        // Cleared by "--", after which arguments beginning with a dash are taken as files.
        bool options = true;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (options && args[i] == "-o") {
                if (i + 1 >= args.size() || args[i + 1].empty())
                    return Usage("-o needs a folder");
                // When -o is given twice, the last folder wins.
                folder = args[++i];
            } else if (options && args[i] == "--") {
                options = false;
            } else if (options && args[i] == "--no-ocr") {
                // Every converter reads the setting from the environment.
                ::setenv("RENDAX_OCR", "off", 1);
            } else if (options && args[i].size() > 1 && args[i][0] == '-') {
                // A lone "-" is not caught here, as the test needs two characters; it falls
                // through to files and names standard input.
                return Usage("unexpected option: " + args[i]);
            } else {
                files.push_back(args[i]);
            }
        }
        if (!folder.empty()) {
            if (files.empty())
                return Usage("convert -o FOLDER needs at least one FILE");
            if (std::find(files.begin(), files.end(), "-") != files.end())
                return Usage("standard input (\"-\") cannot be converted into a folder");
            // Failures are reported per file on std::cerr by ConvertFilesToFolder; any nonzero
            // result makes exit code 1.
            return gleanwell::rendax::ConvertFilesToFolder(files, folder, std::cerr) == 0
                       ? kExitOk
                       : kExitFailed;
        }
        // Without -o exactly one FILE is allowed, standard input included.
        if (files.size() != 1)
            return Usage("convert takes one FILE (\"-\" for standard input), or -o FOLDER");
        const bool standardInput = files[0] == "-";
        const std::string name = standardInput ? "standard input" : files[0];
        try {
            const std::string text = standardInput
                                         ? gleanwell::rendax::ConvertDocument(ReadStandardInput())
                                         : gleanwell::rendax::ConvertFile(files[0]);
            // CR LF is appended only to nonempty text, so an empty document prints nothing at all.
            if (!WriteAll(stdout, text + (text.empty() ? "" : "\r\n"))) {
                std::cerr << "rendax: cannot write the output\n";
                return kExitFailed;
            }
            return kExitOk;
        } catch (const std::exception& error) {
            std::cerr << "rendax: " << name << ": " << error.what() << "\n";
            return kExitFailed;
        }
    }
    if (command == "extract" || command == "parse") {
        std::string file;
        std::string output;
        // For parse, "-o" falls to the last branch and is refused since it starts with a dash; a
        // second FILE, or "-", is refused the same way, so these commands never read standard
        // input.
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "-o" && command == "extract") {
                if (i + 1 >= args.size())
                    return Usage("-o needs a file name");
                output = args[++i];
            } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
                file = args[i];
            } else {
                return Usage("unexpected argument: " + args[i]);
            }
        }
        if (file.empty())
            return Usage(command + " needs a FILE");
        return RunSkills(command, file, output);
    }
    // Any command not matched above lands here, including an option given before a command.
    return Usage("unknown command: " + command);
}
