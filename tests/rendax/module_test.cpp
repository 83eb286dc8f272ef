// The formats converted in shared modules: recognised in the executable exactly as their modules
// would, loaded only when a document of theirs arrives, and failing with the reason (never a
// crash) when a module is missing or broken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document_checks.h"
#include "rendax/formats/converter.h"
#include "rendax/formats/module_converters.h"
#include "rendax/formats/shared_module.h"
#include "run_rendax.h"

namespace gleanwell::rendax {
namespace {

namespace fs = std::filesystem;
using checks::ReadBytes;
using testing::TemporaryFolder;
using testing::WriteFile;

const fs::path kFixtures = RENDAX_FIXTURES;

// Sets RENDAX_MODULES_DIR for one test and puts back what was there.
class ModulesFolder {
  public:
    // Saves any value already set before overwriting, so the destructor can tell an unset variable
    // from one set to an empty string.
    explicit ModulesFolder(const fs::path& folder) {
        if (const char* previous = std::getenv("RENDAX_MODULES_DIR")) {
            m_previous = previous;
        }
        ::setenv("RENDAX_MODULES_DIR", folder.c_str(), 1);
    }
    // Copies are refused, so only one destructor restores the variable.
    ModulesFolder(const ModulesFolder&) = delete;
    ModulesFolder& operator=(const ModulesFolder&) = delete;
    // Restores the saved value, or removes the variable when there was none before the constructor
    // ran.
    ~ModulesFolder() {
        if (m_previous) {
            ::setenv("RENDAX_MODULES_DIR", m_previous->c_str(), 1);
        } else {
            ::unsetenv("RENDAX_MODULES_DIR");
        }
    }

  private:
    // Empty when the variable was not set at all.
    std::optional<std::string> m_previous;
};

// A sniff function that claims no input. The failure tests call Convert directly, so recognition
// never picks these formats.
int SniffNothing(std::string_view) {
    return 0;
}

const Converter& ModuleOwnConverter(const ModuleFormat& format) {
    auto* const factory =
        LoadSharedModule(format.module).Function<const Converter*()>(kModuleFactory);
    const Converter* converter = factory();
    EXPECT_NE(converter, nullptr);
    return *converter;
}

// Inputs at the edges of each format's test of its bytes.
std::vector<std::pair<std::string, std::string>> EdgeInputs() {
    // farPadding is 71680 bytes, so a marker placed after it sits that far from the start.
    const std::string zip("PK\x03\x04", 4);
    // The compound file signature is 8 bytes; the input below pads it with 504 zero bytes to 512.
    const std::string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    const std::string farPadding(70 * 1024, 'x');
    // Strings holding zero bytes get explicit lengths (14 and 10) so they are not cut at the first
    // NUL. The PDF pair puts the 5-byte marker after 1019 or 1020 spaces, so it ends at byte 1024
    // or 1025.
    return {
        {"empty", ""},
        {"ZIP signature alone", zip},
        {"ZIP with word/ near the front", zip + "....word/document.xml"},
        {"ZIP with word/ only in the middle of a large file",
         zip + farPadding + "word/" + farPadding},
        {"ZIP with word/ in the directory at the end", zip + farPadding + "word/document.xml"},
        {"ZIP with the ODT mimetype", zip + "....mimetypeapplication/vnd.oasis.opendocument.text"},
        {"ZIP with the ODT mimetype past 200 bytes",
         zip + std::string(200, '.') + "application/vnd.oasis.opendocument.text"},
        {"ZIP with content.xml", zip + "....content.xml"},
        {"ZIP with content.xml and word/", zip + "....content.xml....word/"},
        {"%PDF- at the start", "%PDF-1.4\n"},
        {"%PDF- ending at byte 1024", std::string(1019, ' ') + "%PDF-"},
        {"%PDF- ending at byte 1025", std::string(1020, ' ') + "%PDF-"},
        {"WordPerfect signature", "\xFFWPC\x10\x00\x00\x00"},
        {"WordPerfect signature cut short", "\xFFWP"},
        {"compound file signature", compound + std::string(504, '\0')},
        {"compound file signature cut short", compound.substr(0, 7)},
        {"doctype", "<!DOCTYPE html><p>a</p>"},
        {"html after blanks", " \r\n\t<HTML><body>x</body></HTML>"},
        {"UTF-8 BOM and a paragraph", "\xEF\xBB\xBF<p>x</p>"},
        {"UTF-16LE BOM and html", std::string("\xFF\xFE<\0h\0t\0m\0l\0>\0", 14)},
        {"UTF-16BE BOM and a break", std::string("\xFE\xFF\0<\0b\0r\0>", 10)},
        {"UTF-16 BOM alone", "\xFF\xFE"},
        {"text before a tag", "Dear reader,<br>hello"},
        {"a tag past the first 4096 bytes", std::string(5000, 'a') + "<div>"},
        {"RTF that mentions a PDF", "{\\rtf1 %PDF- <html>}"},
        {"plain text", "Jane Doe\r\nEngineer\r\n"},
    };
}

TEST(ModuleFormats, EachIsRecognisedAsItsModuleWould) {
    std::vector<std::pair<std::string, std::string>> inputs = EdgeInputs();
    for (const auto& entry : fs::recursive_directory_iterator(kFixtures)) {
        if (entry.is_regular_file()) {
            inputs.emplace_back(entry.path().string(), ReadBytes(entry.path()));
        }
    }
    // Pinning the count keeps the loop from passing vacuously when the list is empty or shrinks.
    ASSERT_EQ(ModuleFormats().size(), 6u);
    for (const ModuleFormat& format : ModuleFormats()) {
        SCOPED_TRACE(std::string(format.name));
        const Converter& own = ModuleOwnConverter(format);
        EXPECT_EQ(own.Name(), format.name);
        const auto standIn = MakeModuleConverter(format);
        for (const auto& [name, bytes] : inputs) {
            EXPECT_EQ(standIn->Sniff(bytes), own.Sniff(bytes)) << name;
        }
    }
}

// A second load by the same name must return the same object, and its path must name the .so file.
TEST(ModuleFormats, AModuleIsLoadedOnceAndKept) {
    const SharedModule& first = LoadSharedModule("wordperfect");
    const SharedModule& second = LoadSharedModule("wordperfect");
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(fs::path(first.Path()).filename(), "wordperfect.so");
}

// Each case names a module that cannot serve and what the error must say about it.
TEST(ModuleFormats, AModuleThatCannotServeFailsTheDocumentWithTheReason) {
    // Builds a modules folder holding a text file with a .so name and two test modules copied from
    // RENDAX_TEST_MODULES.
    const TemporaryFolder folder("rendax-modules-test");
    WriteFile(folder.Path() / "not_a_module.so", "not a shared object, only text");
    fs::copy_file(fs::path(RENDAX_TEST_MODULES) / "no_factory.so", folder.Path() / "no_factory.so");
    fs::copy_file(fs::path(RENDAX_TEST_MODULES) / "other_format.so",
                  folder.Path() / "other_format.so");
    // Declared after the folder, so the variable is restored before the temporary folder is
    // destroyed.
    const ModulesFolder modules(folder.Path());
    const struct {
        const char* name;
        ModuleFormat format;
        std::vector<std::string> reasons;
    } cases[] = {
        {"missing",
         {"PDF", "missing_module", SniffNothing},
         {"The PDF converter is not available", "missing_module.so",
          "cannot open shared object file"}},
        {"not a shared object",
         {"PDF", "not_a_module", SniffNothing},
         {"The PDF converter is not available", "not_a_module.so cannot be loaded"}},
        {"no factory",
         {"PDF", "no_factory", SniffNothing},
         {"no_factory.so has no RendaxModuleConverter"}},
        {"another format's converter",
         {"PDF", "other_format", SniffNothing},
         {"other_format.so holds the Other format converter"}},
    };
    // Every listed reason must appear somewhere in the error text, not just one of them.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto converter = MakeModuleConverter(row.format);
        for (int attempt = 0; attempt < 2; ++attempt) {  // the failure is not remembered
            try {
                // Convert is called without sniffing, so the module load is attempted even though
                // SniffNothing claims nothing.
                converter->Convert("%PDF-1.4");
                // Reaching this line means a module that cannot serve produced a result, which
                // every row forbids.
                ADD_FAILURE() << "converted";
            } catch (const ConversionError& error) {
                for (const std::string& reason : row.reasons) {
                    EXPECT_NE(std::string(error.what()).find(reason), std::string::npos)
                        << error.what();
                }
            }
        }
    }
}

TEST(ModuleFormats, AModuleInstalledAfterAFailureIsUsed) {
    const TemporaryFolder folder("rendax-late-module-test");
    const ModulesFolder modules(folder.Path());
    const auto converter = MakeModuleConverter({"Other format", "late_module", SniffNothing});
    EXPECT_THROW(converter->Convert("x"), ConversionError);
    fs::copy_file(fs::path(RENDAX_TEST_MODULES) / "other_format.so",
                  folder.Path() / "late_module.so");
    EXPECT_EQ(converter->Convert("x"), "converted by the test module");
}

// Which libraries `rendax convert` loads, as the dynamic loader reports them (LD_DEBUG=files):
// a document of a light format loads none of the modules' libraries; a heavy one its own only.
TEST(ModuleFormats, RendaxLoadsOnlyWhatTheDocumentNeeds) {
    const TemporaryFolder folder("rendax-loaded-libraries");
    // A library counts as wanted for a row when any of that row's entries contains its name. For
    // the text and RTF rows none of these may appear, not even the rendax-modules folder.
    const std::vector<std::string> heavy = {"rendax-modules", "libxml2", "libgsf", "libglib",
                                            "libpoppler",     "libzip",  "libwpd"};
    const struct {
        const char* document;
        std::vector<std::string> loaded;
    } cases[] = {
        {"documents/tika_testTXT_win-1252.txt", {}},
        {"resume.rtf", {}},
        {"documents/tika_testHTML_utf8.html", {"rendax-modules/html.so", "libxml2"}},
        {"office/tika_testWORD_various.doc",
         {"rendax-modules/word.so", "libgsf", "libglib", "libxml2"}},
        {"office/tika_testFooter.odt", {"rendax-modules/odt.so", "libzip"}},
        {"office/tika_testPDFTwoTextBoxes.pdf", {"rendax-modules/pdf.so", "libpoppler"}},
        {"made/wordperfect_5_resume.doc", {"rendax-modules/wordperfect.so", "libwpd"}},
    };
    int run = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.document);
        // Each run gets its own trace name. The loader writes its output to files named after
        // LD_DEBUG_OUTPUT plus a dot and a process id, which is why the match below looks for that
        // prefix.
        const fs::path trace = folder.Path() / ("trace" + std::to_string(++run));
        const auto result = testing::RunRendax(
            {"convert", (kFixtures / row.document).string()}, folder.Path() / "errors",
            {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + trace.string()});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        std::string loaded;  // the "file=" lines of every trace file of this run
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            // The trailing dot stops trace1 from matching the files of trace10 and later.
            if (entry.path().filename().string().starts_with(trace.filename().string() + ".")) {
                std::istringstream lines(ReadBytes(entry.path()));
                for (std::string line; std::getline(lines, line);) {
                    if (line.find("file=") != std::string::npos) {
                        loaded += line + "\n";
                    }
                }
            }
        }
        // An empty result means the loader wrote no trace; without this check every "not loaded"
        // expectation would pass vacuously.
        ASSERT_FALSE(loaded.empty()) << "no trace of the loader";
        for (const std::string& library : heavy) {
            const bool wanted =
                std::find_if(row.loaded.begin(), row.loaded.end(), [&](const std::string& name) {
                    return name.find(library) != std::string::npos;
                }) != row.loaded.end();
            // Presence must equal wanted both ways: a wanted library that is missing fails, and so
            // does an extra one that was loaded.
            EXPECT_EQ(loaded.find(library) != std::string::npos, wanted) << library << "\n"
                                                                         << loaded;
        }
    }
}

}  // namespace
}  // namespace gleanwell::rendax
