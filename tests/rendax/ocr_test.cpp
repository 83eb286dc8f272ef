// Scanned documents: image files and PDF pages without a text layer read by OCR, pages with a
// text layer never, the bounds (pixels, pages, time), the settings, and the component reading a
// scan once for both of the app's requests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rendax/component/resume_processor.h"
#include "rendax/formats/converter.h"
#include "rendax/ocr/ocr.h"
#include "run_rendax.h"

namespace gleanwell::rendax {
namespace {

const std::filesystem::path kFixtures = RENDAX_FIXTURES;
const std::filesystem::path kScans = kFixtures / "scans";

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs of white space as one space, so that expectations need not spell out line breaks.
std::string Collapsed(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (!space) {
            out.push_back(c);
        } else if (!out.empty() && out.back() != ' ') {
            out.push_back(' ');
        }
    }
    return out;
}

std::string ErrorOf(std::string_view bytes) {
    try {
        ConvertDocument(bytes);
    } catch (const ConversionError& error) {
        return error.what();
    }
    return "(no error)";
}

// Sets an environment variable for the scope, or removes it (nullptr), and restores it.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (m_old) {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The settings of the machine running the tests must not change what they see.
class Scans : public ::testing::Test {
  protected:
    ScopedVariable m_ocr{"RENDAX_OCR", nullptr};
    ScopedVariable m_languages{"RENDAX_OCR_LANGUAGES", nullptr};
    ScopedVariable m_seconds{"RENDAX_OCR_SECONDS", nullptr};
};

void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
    }
}

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

// The PNG with its header saying it is `width` x `height` (its pixels stay as they were).
std::string PngOfSize(std::string png, std::uint32_t width, std::uint32_t height) {
    PutBigEndian(png, 16, width, 4);
    PutBigEndian(png, 20, height, 4);
    PutBigEndian(png, 29, Crc32(std::string_view(png).substr(12, 17)), 4);
    return png;
}

// The JPEG with its frame header saying it is `width` x `height`.
std::string JpegOfSize(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    std::size_t at = 2;
    while (at + 9 < jpeg.size()) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            PutBigEndian(jpeg, at + 5, height, 2);
            PutBigEndian(jpeg, at + 7, width, 2);
            return jpeg;
        }
        at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                   static_cast<unsigned char>(jpeg[at + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

// A little-endian TIFF of blank bilevel pages of these sizes, uncompressed. A page's pixels are
// left out when they would take more than 64 KB: its header still describes it.
std::string BlankTiff(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages) {
    std::string tiff("II*\0\0\0\0\0", 8);
    auto put = [&tiff](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            tiff[at + i] = static_cast<char>(value >> (8 * i));
        }
    };
    std::size_t link = 4;  // where the offset of the next page goes
    for (const auto& [width, height] : pages) {
        const std::uint64_t dataSize = (std::uint64_t{width} + 7) / 8 * height;
        const std::size_t data = tiff.size();
        if (dataSize <= 65536) {
            tiff.append(dataSize, '\0');  // 0 is white (WhiteIsZero)
        }
        if (tiff.size() % 2 != 0) {
            tiff.push_back('\0');
        }
        const std::size_t directory = tiff.size();
        put(link, static_cast<std::uint32_t>(directory), 4);
        const std::array<std::array<std::uint32_t, 3>, 8> entries = {{
            {256, 4, width},                                 // ImageWidth
            {257, 4, height},                                // ImageLength
            {258, 3, 1},                                     // BitsPerSample
            {259, 3, 1},                                     // Compression: none
            {262, 3, 0},                                     // PhotometricInterpretation
            {273, 4, static_cast<std::uint32_t>(data)},      // StripOffsets
            {278, 4, height},                                // RowsPerStrip
            {279, 4, static_cast<std::uint32_t>(dataSize)},  // StripByteCounts
        }};
        tiff.append(2 + entries.size() * 12 + 4, '\0');
        put(directory, entries.size(), 2);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::size_t at = directory + 2 + i * 12;
            put(at, entries[i][0], 2);
            put(at + 2, entries[i][1], 2);
            put(at + 4, 1, 4);
            put(at + 8, entries[i][2], entries[i][1] == 3 ? 2 : 4);
        }
        link = directory + 2 + entries.size() * 12;
    }
    return tiff;
}

// ---- Text from scans ------------------------------------------------------------------------

TEST_F(Scans, GiveTheirWordsInReadingOrder) {
    const struct {
        std::filesystem::path file;
        std::vector<std::string> inOrder;  // each found, each after the one before
    } cases[] = {
        {kScans / "scan_resume.png",
         {"Maria Keller", "Senior Data Analyst, Hamburg",
          "Skills: Python, SQL, Tableau, Project Management", "Northwind Traders"}},
        {kScans / "scan_resume.jpg", {"Maria Keller", "Python, SQL, Tableau"}},
        // A multi-page TIFF: one page after the other.
        {kScans / "scan_two_pages.tif",
         {"Maria Keller", "Project Management", "Education", "Bachelor of Science in Statistics"}},
        // A PDF of one scanned page at 93 dpi.
        {kFixtures / "office" / "tika_testOCR.pdf", {"Happy New Year 2003!"}},
        // A scanned page whose text layer holds only a scanner's stamp.
        {kScans / "stamp_on_scan.pdf", {"Maria Keller", "Northwind Traders"}},
        // A page with a text layer, then a scanned one: both, in page order.
        {kScans / "text_then_scan.pdf",
         {"Jane Q. Candidate", "Kubernetes", "Maria Keller", "Northwind Traders"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file.filename().string());
        std::string text;
        ASSERT_NO_THROW(text = ConvertFile(row.file.string()));
        // The shape every converter gives: CR LF, no other control character but tab.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
            } else if (c == '\r') {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
            } else {
                EXPECT_TRUE(c >= 0x20 || c == '\t') << "control character at " << i;
            }
        }
        const std::string collapsed = Collapsed(text);
        std::size_t from = 0;
        for (const std::string& expected : row.inOrder) {
            const std::size_t at = collapsed.find(expected, from);
            EXPECT_NE(at, std::string::npos) << expected << " in " << collapsed;
            from = at == std::string::npos ? from : at + expected.size();
        }
    }
}

TEST_F(Scans, KeepParagraphsApartAndBulletsAsBullets) {
    // Tesseract's empty line between paragraphs stays; what it reads for a bullet becomes one.
    const std::string text = ConvertFile((kScans / "scan_resume.png").string());
    EXPECT_NE(text.find("Hamburg\r\n\r\nSkills:"), std::string::npos) << text;
    const struct {
        const char* recognised;
        const char* cleaned;
    } cases[] = {
        {"* Lead a team of five", "\u2022 Lead a team of five"},
        {"\u00A2 Write clean code\n\u00AB Test it", "\u2022 Write clean code\n\u2022 Test it"},
        {"Skills\n\n\u00A9 SQL", "Skills\n\n\u2022 SQL"},
        {"+ Reduced costs\n+1 555 0100", "\u2022 Reduced costs\n+1 555 0100"},
        {"*", "*"},                  // a lone sign is no bullet
        {"2 * 3 = 6", "2 * 3 = 6"},  // nor one inside a line
        {"*nix systems", "*nix systems"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.recognised);
        EXPECT_EQ(ocr::CleanRecognisedText(row.recognised), row.cleaned);
    }
}

TEST_F(Scans, PagesWithATextLayerAreNeverRead) {
    const bool loadedBefore = ocr::EngineLoaded();
    const std::uint64_t pagesBefore = ocr::PagesRecognised();
    for (const std::filesystem::path& file : {
             kFixtures / "office" / "openresume_openresume-resume.pdf",
             kFixtures / "office" / "tika_testPDFTwoTextBoxes.pdf",
             kFixtures / "made" / "pdf_page_rotate_90.pdf",
             kFixtures / "made" / "pdf_rotated_text.pdf",
             // Two words and nothing else on the page: it has a text layer all the same.
             kScans / "few_words.pdf",
         }) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(ConvertFile(file.string()).empty());
    }
    EXPECT_EQ(ocr::PagesRecognised(), pagesBefore);
    // Run alone (as ctest runs each test), the process never even loads the OCR module.
    if (!loadedBefore) {
        EXPECT_FALSE(ocr::EngineLoaded());
    }
}

// The command line in a process of its own, as the dynamic loader reports what it loads
// (LD_DEBUG=files): Tesseract and Leptonica come with the first scan only, and --no-ocr keeps
// them out.
TEST_F(Scans, OcrLibrariesAreLoadedOnlyForScans) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("rendax-ocr-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<std::string> ocrLibraries = {"rendax-modules/ocr.so", "libtesseract",
                                                   "liblept"};
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        bool loadsOcr;
        const char* error;
    } cases[] = {
        {{"convert", (kFixtures / "office" / "openresume_openresume-resume.pdf").string()},
         0,
         false,
         ""},
        {{"convert", (kFixtures / "made" / "pdf_page_rotate_90.pdf").string()}, 0, false, ""},
        {{"convert", (kScans / "scan_resume.png").string()}, 0, true, ""},
        {{"convert", (kScans / "text_then_scan.pdf").string()}, 0, true, ""},
        {{"convert", "--no-ocr", (kScans / "scan_resume.png").string()},
         1,
         false,
         "reading scans is switched off"},
        {{"convert", "--no-ocr", (kFixtures / "office" / "tika_testOCR.pdf").string()},
         1,
         false,
         "no text layer (scanned document). Reading scans is switched off"},
    };
    int run = 0;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.arguments.back() + (row.arguments.size() > 2 ? " --no-ocr" : ""));
        const std::string trace = "trace" + std::to_string(++run);
        const auto result =
            testing::RunRendax(row.arguments, folder / "errors",
                               {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (folder / trace).string()});
        EXPECT_EQ(result.exitCode, row.exitCode) << result.errors;
        EXPECT_NE(result.errors.find(row.error), std::string::npos) << result.errors;
        std::string loaded;  // the "file=" lines of every trace file of this run
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(trace + ".")) {
                std::istringstream lines(ReadBytes(entry.path()));
                for (std::string line; std::getline(lines, line);) {
                    if (line.find("file=") != std::string::npos) {
                        loaded += line + "\n";
                    }
                }
            }
        }
        ASSERT_FALSE(loaded.empty()) << "no trace of the loader";
        for (const std::string& library : ocrLibraries) {
            EXPECT_EQ(loaded.find(library) != std::string::npos, row.loadsOcr) << library;
        }
    }
    std::filesystem::remove_all(folder);
}

// Tesseract's OpenMP threads: one unless the environment sets a limit. OpenMP shows the limit it
// took when asked to (OMP_DISPLAY_ENV) as the module loads, which a damaged JPEG is enough for.
TEST_F(Scans, OneOpenMpThreadUnlessTheEnvironmentSetsALimit) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("rendax-omp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path image = folder / "damaged.jpg";
    std::ofstream(image, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4);
    const struct {
        const char* limit;  // nullptr: not set
        const char* taken;
    } cases[] = {
        {nullptr, "OMP_THREAD_LIMIT = '1'"},
        {"", "OMP_THREAD_LIMIT = '1'"},
        {"2", "OMP_THREAD_LIMIT = '2'"},
    };
    const ScopedVariable unset("OMP_THREAD_LIMIT", nullptr);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.limit ? row.limit : "(not set)");
        std::vector<std::string> environment = {"OMP_DISPLAY_ENV=true"};
        if (row.limit != nullptr) {
            environment.push_back(std::string("OMP_THREAD_LIMIT=") + row.limit);
        }
        const auto result =
            testing::RunRendax({"convert", image.string()}, folder / "errors", environment);
        EXPECT_EQ(result.exitCode, 1) << result.errors;
        EXPECT_NE(result.errors.find("damaged"), std::string::npos) << result.errors;
        EXPECT_NE(result.errors.find(row.taken), std::string::npos) << result.errors;
    }
    std::filesystem::remove_all(folder);
}

// An installation without the OCR module (or Tesseract's packages): scans fail saying why, and
// the pages of a PDF that have text are still read.
TEST_F(Scans, WithoutTheOcrModuleScansFailAndTextPagesStillRead) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("rendax-no-ocr-module-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "modules");
    const char* systemFolder = std::getenv("GLEANWELL_SYSTEM_DIR");
    ASSERT_NE(systemFolder, nullptr);
    std::filesystem::copy_file(std::filesystem::path(systemFolder) / "rendax-modules" / "pdf.so",
                               folder / "modules" / "pdf.so");
    const struct {
        std::filesystem::path file;
        int exitCode;
        const char* error;
    } cases[] = {
        {kScans / "text_then_scan.pdf", 0, ""},
        {kScans / "scan_resume.png", 1, "Scanned pages cannot be read"},
        {kFixtures / "office" / "tika_testOCR.pdf", 1,
         "no text layer (scanned document). Scanned pages cannot be read"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file.filename().string());
        const auto result =
            testing::RunRendax({"convert", row.file.string()}, folder / "errors",
                               {"RENDAX_MODULES_DIR=" + (folder / "modules").string()});
        EXPECT_EQ(result.exitCode, row.exitCode) << result.errors;
        EXPECT_NE(result.errors.find(row.error), std::string::npos) << result.errors;
    }
    std::filesystem::remove_all(folder);
}

// ---- Bounds ---------------------------------------------------------------------------------

TEST_F(Scans, ImagesOverThePixelLimitAreRefusedBeforeDecoding) {
    // Headers claiming billions of pixels over a few kilobytes of data: decoding them would
    // take gigabytes.
    const std::string png = ReadBytes(kScans / "scan_resume.png");
    const std::string jpeg = ReadBytes(kScans / "scan_resume.jpg");
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"PNG 100000 x 100000", PngOfSize(png, 100000, 100000)},
        {"PNG 7000 x 6000 (just over)", PngOfSize(png, 7000, 6000)},
        {"JPEG 65000 x 65000", JpegOfSize(jpeg, 65000, 65000)},
        {"TIFF 60000 x 60000", BlankTiff({{60000, 60000}})},
    };
    const std::uint64_t pagesBefore = ocr::PagesRecognised();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string error = ErrorOf(row.bytes);
        EXPECT_NE(error.find("The image is too large to read"), std::string::npos) << error;
    }
    EXPECT_EQ(ocr::PagesRecognised(), pagesBefore);
}

TEST_F(Scans, LongDocumentsAreReadUpToThePageLimit) {
    const struct {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;
        std::uint64_t pagesRead;
        const char* error;  // the document's pages are blank: it gives no text
    } cases[] = {
        {"12 pages", std::vector<std::pair<std::uint32_t, std::uint32_t>>(12, {96, 32}),
         ocr::kDefaultMaxPages, "No text was recognised"},
        // A huge page among small ones is passed over; the reason stays when nothing is read.
        {"a huge second page", {{96, 32}, {60000, 60000}, {96, 32}}, 2, "too large"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::uint64_t before = ocr::PagesRecognised();
        const std::string error = ErrorOf(BlankTiff(row.pages));
        EXPECT_EQ(ocr::PagesRecognised() - before, row.pagesRead);
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

TEST_F(Scans, ADocumentOutOfTimeIsNotRead) {
    ocr::Settings settings;
    settings.budget = std::chrono::milliseconds(0);
    ocr::PageReader reader(settings);
    EXPECT_FALSE(reader.TimeLeft());
    const std::string png = ReadBytes(kScans / "scan_resume.png");
    const ocr::PageResult result = reader.ReadImage(png, 0);
    EXPECT_EQ(result.status, ocr::Status::TimedOut);
    EXPECT_EQ(result.text, "");
}

TEST_F(Scans, DamagedImagesFailWithAReason) {
    const std::string png = ReadBytes(kScans / "scan_resume.png");
    const std::string tiff = ReadBytes(kScans / "scan_two_pages.tif");
    const struct {
        const char* name;
        std::string bytes;
        const char* error = "damaged";
    } cases[] = {
        {"PNG signature alone", png.substr(0, 8)},
        {"PNG cut in the middle", png.substr(0, png.size() / 2)},
        // libpng would read through the chunk for seconds before it gave up.
        {"PNG with a text chunk claiming 2 GB",
         png.substr(0, 33) + std::string("\x70\x00\x00\x00tEXtComment", 15) + png.substr(33),
         "a chunk runs past the end of the file"},
        {"JPEG start marker alone", std::string("\xFF\xD8\xFF\xE0", 4)},
        {"TIFF header pointing nowhere", std::string("II*\0\xFF\xFF\x00\x00", 8)},
        {"TIFF cut in the middle", tiff.substr(0, tiff.size() / 2)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const Converter* converter = FindConverter(row.bytes);
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(converter->Name(), "image");
        const std::string error = ErrorOf(row.bytes);
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

// ---- Settings -------------------------------------------------------------------------------

TEST_F(Scans, SettingsSwitchReadingOffOrChooseLanguages) {
    const struct {
        const char* variable;
        const char* value;
        std::filesystem::path file;
        const char* error;
    } cases[] = {
        {"RENDAX_OCR", "off", kScans / "scan_resume.png", "reading scans is switched off"},
        {"RENDAX_OCR", "0", kFixtures / "office" / "tika_testOCR.pdf",
         "no text layer (scanned document). Reading scans is switched off"},
        {"RENDAX_OCR_LANGUAGES", "xyz", kScans / "scan_resume.png",
         "language data for \"xyz\" is not installed"},
        {"RENDAX_OCR_LANGUAGES", "../eng", kScans / "scan_resume.png", "are not valid"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.variable) + "=" + row.value);
        const ScopedVariable setting(row.variable, row.value);
        const std::string error = ErrorOf(ReadBytes(row.file));
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
    // Back to the defaults, the same scan reads.
    EXPECT_NE(ConvertFile((kScans / "scan_resume.png").string()).find("Maria Keller"),
              std::string::npos);
}

TEST_F(Scans, EnvironmentSettingsAreReadWithinBounds) {
    const struct {
        const char* ocr;
        const char* languages;
        const char* seconds;
        bool enabled;
        const char* expectedLanguages;
        long expectedSeconds;
    } cases[] = {
        {nullptr, nullptr, nullptr, true, "eng", 60},
        {"OFF", nullptr, nullptr, false, "eng", 60},
        {"no", "eng+deu", "30", false, "eng+deu", 30},
        {"on", "", "0", true, "eng", 60},      // empty languages and a zero budget: defaults
        {"1", "fra", "101", true, "fra", 60},  // past the client's time-out: the default
        {"yes", nullptr, "12s", true, "eng", 60},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.ocr ? row.ocr : "-") + " " +
                     (row.languages ? row.languages : "-") + " " +
                     (row.seconds ? row.seconds : "-"));
        const ScopedVariable ocr("RENDAX_OCR", row.ocr);
        const ScopedVariable languages("RENDAX_OCR_LANGUAGES", row.languages);
        const ScopedVariable seconds("RENDAX_OCR_SECONDS", row.seconds);
        const ocr::Settings settings = ocr::SettingsFromEnvironment();
        EXPECT_EQ(settings.enabled, row.enabled);
        EXPECT_EQ(settings.languages, row.expectedLanguages);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(settings.budget).count(),
                  row.expectedSeconds);
    }
}

// ---- The component --------------------------------------------------------------------------

class RecordingEvents : public ProcessorEvents {
  public:
    void Done(const std::string& what, bool ok, const std::string& message,
              bool /*lasting*/) override {
        dones.push_back({what, ok, message});
    }
    void Message(const std::string& /*message*/) override {}
    struct Done_ {
        std::string what;
        bool ok;
        std::string message;
    };
    std::vector<Done_> dones;
};

const SkillsData& SourceSkills() {
    static const SkillsData data(Taxonomy::Load(RENDAX_SKILLS_SOURCE));
    return data;
}

TEST_F(Scans, TheComponentReadsAScanOncePerCandidate) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("rendax-ocr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string resume = (folder / "resume.png").string();
    const std::string xml = (folder / "skills.xml").string();
    std::filesystem::copy_file(kScans / "scan_resume.png", resume);

    RecordingEvents events;
    ResumeProcessor processor(events, SourceSkills);
    auto request = [&](const char* what) {
        processor.CallMethod("Reset");
        processor.SetProperty("ClientType", "1");
        processor.SetProperty("ResumeFileName", resume);
        processor.SetProperty("XMLResumeFileName", xml);
        processor.CallMethod("Prepare");
        events.dones.clear();
        processor.CallMethod(what);
        EXPECT_EQ(events.dones.size(), 1u);
        return events.dones.empty() ? RecordingEvents::Done_{} : events.dones[0];
    };

    const std::uint64_t before = ocr::PagesRecognised();
    EXPECT_TRUE(request("Convert").ok);
    EXPECT_NE(processor.GetProperty("ResumeContent").find("Maria Keller"), std::string::npos);
    const RecordingEvents::Done_ extract = request("Extract");
    EXPECT_TRUE(extract.ok) << extract.message;
    // The skills are found in the recognised text like in any other.
    const std::string skills = processor.GetProperty("XMLResume");
    for (const char* skill : {"Python", "SQL", "Tableau"}) {
        EXPECT_NE(skills.find(skill), std::string::npos) << skill << " in " << skills;
    }
    EXPECT_EQ(ocr::PagesRecognised() - before, 1u);

    // Another document at the same path is read again.
    std::filesystem::copy_file(kScans / "scan_two_pages.tif", resume,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(request("Convert").ok);
    EXPECT_NE(processor.GetProperty("ResumeContent").find("Bachelor of Science"),
              std::string::npos);
    EXPECT_EQ(ocr::PagesRecognised() - before, 3u);

    // Other settings convert it again: switched off it is refused, back on it is read again.
    {
        const ScopedVariable off("RENDAX_OCR", "off");
        EXPECT_FALSE(request("Convert").ok);
        const RecordingEvents::Done_ refused = request("Extract");
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.message.find("switched off"), std::string::npos) << refused.message;
    }
    EXPECT_TRUE(request("Extract").ok);
    EXPECT_EQ(ocr::PagesRecognised() - before, 5u);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace gleanwell::rendax
