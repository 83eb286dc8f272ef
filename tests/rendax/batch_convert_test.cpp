// rendax convert -o FOLDER FILE...: one text file per document, named after it, none replacing
// another or an input, failures reported per file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document_checks.h"
#include "rendax/batch_convert.h"
#include "rendax/formats/converter.h"
#include "run_rendax.h"

namespace gleanwell::rendax {
namespace {

namespace fs = std::filesystem;
using checks::ReadBytes;
using testing::RunRendax;
using testing::TemporaryFolder;
using testing::WriteFile;

const fs::path kFixtures = RENDAX_FIXTURES;

// What `rendax convert FILE` prints for the file.
std::string ExpectedOutput(const fs::path& input) {
    // An empty text gets no trailing "\r\n", so a document with no text yields an empty output.
    const std::string text = ConvertFile(input.string());
    return text.empty() ? text : text + "\r\n";
}

// Outputs are named from the last path component with its extension replaced by ".txt"; a clash
// adds "-2", "-3" and so on. In row five, a/cv.doc takes cv.txt. b/cv.doc would take cv-2.txt, but
// cv-2.rtf owns that name by its own stem, so b/cv.doc gets cv-3.txt. In row six, c/cv.doc finds
// cv.txt and cv-2.txt both held and also gets cv-3.txt.
TEST(BatchConvert, OutputNames) {
    const struct {
        const char* name;
        std::vector<std::string> inputs;
        std::vector<std::string> outputs;
    } cases[] = {
        {"extension replaced", {"a/cv.doc", "b/letter.rtf"}, {"cv.txt", "letter.txt"}},
        {"no extension, several dots, hidden",
         {"notes", "cv.final.pdf", ".profile"},
         {"notes.txt", "cv.final.txt", ".profile.txt"}},
        {"same name in two folders", {"a/cv.doc", "b/cv.doc"}, {"cv.txt", "cv-2.txt"}},
        {"same stem, other extensions",
         {"cv.doc", "cv.pdf", "cv.txt"},
         {"cv.txt", "cv-2.txt", "cv-3.txt"}},
        {"a number that another input has by right is skipped",
         {"a/cv.doc", "b/cv.doc", "cv-2.rtf"},
         {"cv.txt", "cv-3.txt", "cv-2.txt"}},
        {"a renamed name met again",
         {"a/cv-2.doc", "b/cv-2.doc", "cv.doc", "c/cv.doc"},
         {"cv-2.txt", "cv-2-2.txt", "cv.txt", "cv-3.txt"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OutputFileNames(row.inputs), row.outputs);
    }
}

TEST(BatchConvert, EachDocumentToItsOwnFile) {
    // Inputs share names across folders, and one starts with a dash. "--" ends the options, so
    // "-notes.txt" is read as a file. The output folder and its parent do not exist before the
    // first run.
    const TemporaryFolder folder("rendax-batch");
    // Two inputs of the same name in two folders, one whose name begins with a dash.
    fs::create_directories(folder.Path() / "a");
    fs::create_directories(folder.Path() / "b");
    fs::copy_file(kFixtures / "resume.rtf", folder.Path() / "a/cv.rtf");
    fs::copy_file(kFixtures / "documents/tika_testRTFUnicodeGothic.rtf",
                  folder.Path() / "b/cv.rtf");
    fs::copy_file(kFixtures / "documents/tika_testTXT_win-1252.txt", folder.Path() / "-notes.txt");
    const std::vector<fs::path> inputs = {
        folder.Path() / "a/cv.rtf",
        folder.Path() / "b/cv.rtf",
        kFixtures / "office/tika_testWORD_various.doc",
        kFixtures / "documents/tika_testHTML_utf8.html",
        folder.Path() / "-notes.txt",
    };
    const std::vector<std::string> outputs = {"cv.txt", "cv-2.txt", "tika_testWORD_various.txt",
                                              "tika_testHTML_utf8.txt", "-notes.txt"};
    const fs::path out = folder.Path() / "out/texts";  // made, parents too
    std::vector<std::string> arguments = {"convert", "-o", out.string(), "--"};
    for (const fs::path& input : inputs) {
        arguments.push_back(input.string());
    }
    // The second run finds the first run's outputs in place and must overwrite them rather than
    // number new names.
    for (int run = 1; run <= 2; ++run) {  // a second run replaces the first one's outputs
        SCOPED_TRACE("run " + std::to_string(run));
        const auto result = RunRendax(arguments, folder.Path() / "errors");
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_EQ(result.errors, "");
        std::size_t files = 0;
        // Counting the folder's entries shows that nothing beyond the expected outputs was
        // written.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) {
            ++files;
        }
        EXPECT_EQ(files, outputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(outputs[i]);
            // Each output must hold exactly what a single-file convert of its input prints.
            EXPECT_EQ(ReadBytes(out / outputs[i]), ExpectedOutput(inputs[i]));
        }
    }
}

TEST(BatchConvert, FailuresAreReportedPerFileAndTheOthersWritten) {
    // The inputs are one missing, one empty, one readable and one short file of fixed bytes. Only
    // resume.rtf converts, so the exit code is 1.
    const TemporaryFolder folder("rendax-batch-failures");
    WriteFile(folder.Path() / "empty.doc", "");
    WriteFile(folder.Path() / "damaged.doc",
              std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x7F'));
    const fs::path out = folder.Path() / "out";
    fs::create_directories(out);
    // An output from an earlier run must survive a failed conversion that targets the same name.
    WriteFile(out / "damaged.txt", "kept from an earlier run");
    const auto result =
        RunRendax({"convert", "-o", out.string(), (folder.Path() / "missing.rtf").string(),
                   (folder.Path() / "empty.doc").string(), (kFixtures / "resume.rtf").string(),
                   (folder.Path() / "damaged.doc").string()},
                  folder.Path() / "errors");
    EXPECT_EQ(result.exitCode, 1);
    const struct {
        const char* file;
        const char* reason;
    } failures[] = {
        {"missing.rtf", "does not exist"},
        {"empty.doc", "empty"},
        {"damaged.doc", "damaged"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.file);
        // Each failure has its own line, "rendax: PATH: reason". The reason is searched only up to
        // that line's newline, or to the end when none follows, because npos minus at still
        // reaches past the end.
        const std::string line = "rendax: " + (folder.Path() / failure.file).string() + ": ";
        const std::size_t at = result.errors.find(line);
        ASSERT_NE(at, std::string::npos) << result.errors;
        EXPECT_NE(result.errors.substr(at, result.errors.find('\n', at) - at).find(failure.reason),
                  std::string::npos)
            << result.errors;
    }
    EXPECT_NE(result.errors.find("3 of 4 documents could not be converted"), std::string::npos);
    EXPECT_EQ(ReadBytes(out / "resume.txt"), ExpectedOutput(kFixtures / "resume.rtf"));
    EXPECT_FALSE(fs::exists(out / "missing.txt"));
    EXPECT_FALSE(fs::exists(out / "empty.txt"));
    EXPECT_EQ(ReadBytes(out / "damaged.txt"), "kept from an earlier run");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out)) {
        ++files;  // no temporary file left behind
    }
    // The two files are resume.txt and the kept damaged.txt.
    EXPECT_EQ(files, 2u);
}

TEST(BatchConvert, AnInputIsNeverReplaced) {
    // The output folder is the inputs' own folder, and the names come out as notes.txt,
    // notes-2.txt and cv.txt. The first and last would overwrite inputs, so each is refused with
    // its own error. The text of notes.txt goes to notes-2.txt, and the exit code is 1.
    const TemporaryFolder folder("rendax-batch-inputs");
    // notes.rtf's text would go to notes.txt, itself an input; cv.txt's to itself.
    fs::copy_file(kFixtures / "resume.rtf", folder.Path() / "notes.rtf");
    WriteFile(folder.Path() / "notes.txt", "the notes\r\n");
    WriteFile(folder.Path() / "cv.txt", "the cv\r\n");
    const auto result =
        RunRendax({"convert", "-o", folder.Path().string(), (folder.Path() / "notes.rtf").string(),
                   (folder.Path() / "notes.txt").string(), (folder.Path() / "cv.txt").string()},
                  folder.Path() / "errors");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(ReadBytes(folder.Path() / "notes.txt"), "the notes\r\n");
    EXPECT_EQ(ReadBytes(folder.Path() / "cv.txt"), "the cv\r\n");
    EXPECT_EQ(ReadBytes(folder.Path() / "notes-2.txt"), "the notes\r\n");
    EXPECT_NE(result.errors.find("notes.rtf: its text would replace the input"), std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("cv.txt: its text would replace the input"), std::string::npos)
        << result.errors;
}

TEST(BatchConvert, WrongUsage) {
    // Each misuse exits with 2 and a reason. None creates the output folder, not even the runs
    // that name it.
    const TemporaryFolder folder("rendax-batch-usage");
    const std::string resume = (kFixtures / "resume.rtf").string();
    const std::string out = (folder.Path() / "out").string();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {"several files without -o", {"convert", resume, resume}, "-o FOLDER"},
        {"-o without a folder", {"convert", resume, "-o"}, "-o needs a folder"},
        {"-o without files", {"convert", "-o", out}, "needs at least one FILE"},
        {"standard input into a folder", {"convert", "-o", out, resume, "-"}, "standard input"},
        {"an unknown option", {"convert", "--verbose", resume}, "unexpected option: --verbose"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto result = RunRendax(row.arguments, folder.Path() / "errors");
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.errors.find(row.reason), std::string::npos) << result.errors;
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
}  // namespace gleanwell::rendax
