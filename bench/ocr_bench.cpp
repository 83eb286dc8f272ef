// Scanned resumes: word recall of rendax's OCR, and its speed per page beside the `tesseract`
// command line on the same images in one run, both with one OpenMP thread.
//
//   ocr_bench make DIR            generate the documents and their expected text into DIR
//   ocr_bench quality DIR         word recall per resolution, kind and format (and tesseract's
//                                 on the same PNG pages)
//   ocr_bench speed DIR [ROUNDS]  milliseconds per page, rendax beside tesseract, alternated
//
// The documents: resumes drawn from word lists with a fixed seed, typeset as PDF pages with a
// text layer (base-14 Helvetica, Helvetica-Bold and Times, 9.5 to 16 points, the fonts poppler
// finds for them), rendered by poppler at 200 and 300 dpi, each page clean and "scanned" (turned
// by 0.4 to 1.2 degrees, darker paper, gaussian noise, specks), then saved as PNG pages, one
// multi-page TIFF per resume, and one image-only PDF per resume (JPEG pages, as scanners write
// them). The expected text of each page is the words typeset on it.
#include <allheaders.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "rendax/formats/converter.h"
#include "rendax/ocr/ocr.h"
#include "run_command.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using gleanwell::bench::RunCommand;

// Quality and Speed find the resumes by the names resume1 to resume6, so after this count changes,
// the folder must be made again.
constexpr int kResumes = 6;
// Make draws every resume and every scan distortion from one generator in a fixed order, so the
// same seed gives the same files. Any added or removed draw changes everything drawn after it.
constexpr unsigned kSeed = 20261213;
// Each resume is rendered at each of these resolutions, and the dpi is part of every image file's
// name.
constexpr int kResolutions[] = {200, 300};

// ---- Resume text ----------------------------------------------------------------------------

const std::vector<std::string> kFirstNames = {
    "Maria", "James", "Aisha", "Lukas", "Sofia", "Daniel", "Chen", "Olivia", "Mateo", "Hannah",
    "Ravi",  "Emma",  "Jonas", "Grace", "Tomas", "Leila",  "Noah", "Ingrid", "Pedro", "Yuki"};
const std::vector<std::string> kLastNames = {
    "Keller",  "Okafor",   "Lindqvist", "Moreau",    "Patel",    "Novak", "Fischer",   "Haddad",
    "Brennan", "Kowalski", "Santos",    "Whitfield", "Andersen", "Rossi", "Takahashi", "Gallagher"};
const std::vector<std::string> kTitles = {
    "Software Engineer",   "Data Analyst",  "Registered Nurse",
    "Project Manager",     "Accountant",    "Marketing Coordinator",
    "Mechanical Engineer", "Sales Manager", "Systems Administrator",
    "Financial Analyst",   "HR Generalist", "Operations Manager"};
const std::vector<std::string> kCompanies = {
    "Northwind Traders",    "Contoso Health",  "Fabrikam Industries", "Tailspin Logistics",
    "Adventure Works",      "Litware Systems", "Proseware Analytics", "Wingtip Retail",
    "Blue Yonder Airlines", "Coho Vineyard",   "Alpine Ski House",    "Margie's Travel"};
const std::vector<std::string> kCities = {
    "Boston, MA",  "Denver, CO",   "Austin, TX",  "Seattle, WA",  "Chicago, IL",
    "Atlanta, GA", "Portland, OR", "Phoenix, AZ", "Columbus, OH", "Raleigh, NC"};
const std::vector<std::string> kSkills = {
    "Python",     "SQL",        "Java",         "JavaScript", "Kubernetes",  "Docker",
    "AWS",        "Azure",      "Tableau",      "Power BI",   "Excel",       "Salesforce",
    "SAP",        "QuickBooks", "AutoCAD",      "SolidWorks", "Linux",       "PostgreSQL",
    "Git",        "Jira",       "Agile",        "Scrum",      "ITIL",        "Six Sigma",
    "HubSpot",    "Photoshop",  "Patient Care", "Budgeting",  "Forecasting", "Payroll",
    "Recruiting", "Negotiation"};
const std::vector<std::string> kVerbs = {"Led",        "Built",    "Designed",    "Managed",
                                         "Reduced",    "Improved", "Introduced",  "Automated",
                                         "Negotiated", "Trained",  "Coordinated", "Analysed",
                                         "Launched",   "Migrated", "Streamlined"};
const std::vector<std::string> kObjects = {
    "the monthly reporting process for twelve regional offices",
    "a team of five engineers delivering the customer portal",
    "inventory costs by 18 percent within one fiscal year",
    "onboarding for new staff across three departments",
    "the migration of legacy databases to a managed cloud service",
    "vendor contracts worth more than two million dollars",
    "patient intake procedures that shortened waiting times",
    "weekly dashboards used by the executive leadership team",
    "quality checks on the assembly line for precision parts",
    "a referral program that doubled qualified applicants",
    "test automation for the billing and invoicing platform",
    "quarterly forecasts with variance analysis for the board"};
// MakeResume joins three of these sentences in a row, wrapping past the end of the list.
const std::vector<std::string> kProfile = {
    "Dependable professional with a record of delivering results on time and within budget.",
    "Known for clear communication with colleagues, clients and senior management.",
    "Comfortable with fast change, large data sets and demanding deadlines.",
    "Looking for a role with responsibility for people, processes and measurable outcomes."};
const std::vector<std::string> kDegrees = {
    "Bachelor of Science in Computer Science", "Master of Business Administration",
    "Bachelor of Arts in Economics",           "Bachelor of Science in Nursing",
    "Master of Science in Statistics",         "Bachelor of Engineering in Mechanical Engineering"};
const std::vector<std::string> kSchools = {
    "University of Michigan", "Ohio State University",           "University of Washington",
    "Boston University",      "Georgia Institute of Technology", "University of Texas at Austin"};

// Typeset maps Bold to /F2 (Helvetica-Bold), Serif to /F3 (Times-Roman) and Regular to /F1
// (Helvetica).
enum class Font { Regular, Bold, Serif };

// For a line with newLine set, Typeset moves down by gapBefore plus 1.35 times size before drawing
// it. A line without newLine keeps the previous baseline.
struct Line {
    Font font = Font::Regular;
    double size = 10;
    double x = 0;         // points from the left margin
    std::string text;     // Latin-1 only (the fonts' WinAnsi encoding), as UTF-8
    bool newLine = true;  // false: on the same line as the one before (a date at the right)
    double gapBefore = 0;
};

// Uniform over the whole list. The list must not be empty, since size() - 1 is the upper bound.
template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& list) {
    return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
}

// Both ends are inclusive: Between(random, 0, 2) yields 0, 1 or 2.
int Between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Words wrapped to lines of at most `width` characters.
std::vector<std::string> Wrap(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word;
    std::string line;
    while (words >> word) {
        // Breaks only when the line already holds a word, so a word longer than `width` gets a
        // line to itself. Example with width 10 and "alpha beta gamma": "alpha beta" is exactly 10
        // characters; "gamma" would make 16, so it starts a new line.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Builds one resume in reading order: the name in bold at 16 points, title and city, contact, then
// PROFILE, SKILLS, EXPERIENCE and EDUCATION. `serif` sets the body in Times at 10.5 points;
// otherwise the body is Helvetica at 9.5, 10 or 10.5 points.
std::vector<Line> MakeResume(std::mt19937& random, bool serif) {
    const Font body = serif ? Font::Serif : Font::Regular;
    const double size = serif ? 10.5 : 9.5 + Between(random, 0, 2) * 0.5;
    std::vector<Line> lines;
    // Headings are bold, 1.5 points larger than the body, with 8 points of space above.
    auto heading = [&](const std::string& text) {
        lines.push_back({Font::Bold, size + 1.5, 0, text, true, 8});
    };
    auto text = [&](const std::string& content, double x = 0) {
        // Bullet text wraps at 86 characters and plain text at 90. The first line of a bullet sits
        // at x = 4.
        for (const std::string& part : Wrap(content, x > 0 ? 86 : 90)) {
            lines.push_back({body, size, x, part, true, 0});
            x = x > 0 ? 12 : 0;  // continuation lines of a bullet are indented past it
        }
    };
    const std::string first = Pick(random, kFirstNames);
    const std::string last = Pick(random, kLastNames);
    lines.push_back({Font::Bold, 16, 0, first + " " + last, true, 0});
    lines.push_back({body, size + 1, 0, Pick(random, kTitles) + " | " + Pick(random, kCities)});
    std::string mail = first + "." + last + "@example.com";
    std::transform(mail.begin(), mail.end(), mail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Area code 201 to 989; "555-0" followed by 100 to 199 gives numbers 555-0100 to 555-0199.
    lines.push_back({body, size, 0,
                     mail + " | (" + std::to_string(Between(random, 201, 989)) + ") 555-0" +
                         std::to_string(Between(random, 100, 199))});
    heading("PROFILE");
    std::string profile;
    // Three consecutive sentences starting at `opening`. For example, opening 3 gives sentences 3,
    // 0 and 1.
    const int opening = Between(random, 0, 3);
    for (int i = 0; i < 3; ++i) {
        profile += (i ? " " : "") + kProfile[(opening + i) % kProfile.size()];
    }
    text(profile);
    heading("SKILLS");
    // The shuffled copy supplies twelve distinct skills: indices 0 to 5 for the technical line and
    // 6 to 11 for the business line, so no skill appears on both.
    std::vector<std::string> skills = kSkills;
    std::shuffle(skills.begin(), skills.end(), random);
    for (int line = 0; line < 2; ++line) {
        std::string list = line == 0 ? "Technical:" : "Business:";
        for (int i = 0; i < 6; ++i) {
            list += std::string(i ? ", " : " ") + skills[line * 6 + i];
        }
        text(list);
    }
    heading("EXPERIENCE");
    // Jobs run backwards from 2024: each job ends in the year the one after it began, and starts 1
    // to 4 years earlier.
    int year = 2024;
    const int jobs = Between(random, 4, 6);
    for (int job = 0; job < jobs; ++job) {
        const int start = year - Between(random, 1, 4);
        lines.push_back({Font::Bold, size, 0,
                         Pick(random, kTitles) + ", " + Pick(random, kCompanies), true, 5});
        // The dates go on the same baseline at x = 380 because newLine is false. In the page text
        // they follow the job title after two spaces.
        lines.push_back(
            {body, size, 380,
             std::to_string(start) + " - " + std::to_string(year) + ", " + Pick(random, kCities),
             false, 0});
        const int bullets = Between(random, 3, 5);
        for (int b = 0; b < bullets; ++b) {
            std::string bullet = "\u2022 " + Pick(random, kVerbs) + " " + Pick(random, kObjects);
            // One bullet in three, on average, gets "using X and Y". Both skills come from the
            // full list, so X and Y can be the same.
            if (Between(random, 0, 2) == 0) {
                bullet += " using " + Pick(random, kSkills) + " and " + Pick(random, kSkills);
            }
            text(bullet + ".", 4);
        }
        year = start;
    }
    heading("EDUCATION");
    for (int i = 0; i < 2; ++i) {
        // `year` now holds the start of the oldest job, so the two degrees are dated 4 and 8 years
        // before it.
        text(Pick(random, kDegrees) + ", " + Pick(random, kSchools) + ", " +
             std::to_string(year - 4 * (i + 1)));
    }
    return lines;
}

// ---- PDF with a text layer --------------------------------------------------------------------

std::string Latin1(const std::string& utf8) {
    // Turns UTF-8 into one byte per character: ASCII is copied, the bullet U+2022 becomes WinAnsi
    // 0x95, and each two-byte sequence becomes its code point. Any other byte is skipped.
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (utf8.compare(i, 3, "\u2022") == 0) {
            out.push_back('\x95');  // WinAnsi's bullet
            i += 2;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            out.push_back(static_cast<char>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F)));
            ++i;
        }
    }
    return out;
}

// Escapes parentheses and backslashes so the literal string ends at its own closing parenthesis.
// Other bytes, including 0x80 and above, pass through as they are.
std::string PdfString(const std::string& latin1) {
    std::string out = "(";
    for (char c : latin1) {
        if (c == '(' || c == ')' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + ")";
}

// Objects numbered from 1, the catalog last; `pages` are the page object numbers.
std::string AssemblePdf(const std::vector<std::string>& objects) {
    // The comment line of four bytes above 0x7F is the usual mark that tells readers the file
    // holds binary data.
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    // Each offset is recorded before its object is appended, so the cross-reference entry points
    // at the "N 0 obj" line.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table has one entry more than there are objects. Entry 0 is the head of the free list,
    // with generation 65535.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        // Every entry must be exactly 20 bytes: a 10-digit offset, a space, the 5-digit
        // generation, a space, "n", a space and a newline.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    // /Root names the last object number, so every caller must append the catalog last.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " +
           std::to_string(objects.size()) + " 0 R >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return pdf;
}

struct TypesetResume {
    std::string pdf;
    std::vector<std::string> pageTexts;  // UTF-8, one line a line
};

// Lays the lines top-down on 612 by 792 point pages with 54-point margins, starting a page when a
// line would fall below the bottom margin. It keeps one content stream and one expected text per
// page. The three fonts, the pages and the pages tree then become numbered objects for
// AssemblePdf.
TypesetResume Typeset(const std::vector<Line>& lines) {
    constexpr double kHeight = 792;
    constexpr double kMargin = 54;
    TypesetResume result;
    std::vector<std::string> contents;
    std::string content;
    std::string pageText;
    double y = kHeight - kMargin;
    for (const Line& line : lines) {
        if (line.newLine) {
            // Example: a heading at 11 points with an 8-point gap moves down 8 + 14.85 = 22.85
            // points.
            y -= line.gapBefore + line.size * 1.35;
            // A line that would cross the bottom margin closes the page and starts the next one at
            // the top. Its gapBefore is dropped there.
            if (y < kMargin) {
                contents.push_back(content);
                result.pageTexts.push_back(pageText);
                content.clear();
                pageText.clear();
                y = kHeight - kMargin - line.size * 1.35;
            }
            // Each new line in the page text starts with a newline, so the text begins with one.
            // Words ignores it as white space.
            pageText += "\n";
        } else {
            pageText += "  ";
        }
        const char* font = line.font == Font::Bold    ? "/F2"
                           : line.font == Font::Serif ? "/F3"
                                                      : "/F1";
        char position[64];
        // Every line gets its own BT block, so Td places it at absolute coordinates from the page
        // origin.
        std::snprintf(position, sizeof position, " %.2f Tf %.2f %.2f Td ", line.size,
                      kMargin + line.x, y);
        content += std::string("BT ") + font + position + PdfString(Latin1(line.text)) + " Tj ET\n";
        pageText += line.text;
    }
    contents.push_back(content);
    result.pageTexts.push_back(pageText);

    // 1-3 fonts, then per page: contents, page; then pages, catalog.
    std::vector<std::string> objects = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"};
    // Fonts are objects 1 to 3; each page adds its stream and its page object; the pages tree and
    // the catalog follow. For two pages: objects 4 to 7, pages tree 8 (3 + 2 × 2 + 1) and catalog
    // 9.
    const std::size_t pagesObject = 3 + 2 * contents.size() + 1;
    std::string kids;
    for (const std::string& stream : contents) {
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                          "\nendstream");
        // Read before this push, objects.size() is the number of the stream just added. Read after
        // it on the next line, it is the page's own number.
        objects.push_back("<< /Type /Page /Parent " + std::to_string(pagesObject) +
                          " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 1 0 R /F2 2 "
                          "0 R /F3 3 0 R >> >> /Contents " +
                          std::to_string(objects.size()) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(contents.size()) + " >>");
    // The catalog goes last, because AssemblePdf points /Root at the last object.
    objects.push_back("<< /Type /Catalog /Pages " + std::to_string(pagesObject) + " 0 R >>");
    result.pdf = AssemblePdf(objects);
    return result;
}

// ---- Page images ------------------------------------------------------------------------------

struct GrayImage {
    int width = 0;
    int height = 0;
    // Rows are packed: pixel (x, y) is at y × width + x, with no padding.
    std::vector<std::uint8_t> pixels;
};

// Renders every page of the PDF as 8-bit gray at `dpi`, with text and shapes antialiased. A PDF
// poppler cannot load yields no pages.
std::vector<GrayImage> Render(const std::string& pdf, int dpi) {
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
    std::vector<GrayImage> pages;
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_gray8);
    for (int i = 0; document && i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
        GrayImage gray{image.width(), image.height(), {}};
        gray.pixels.resize(static_cast<std::size_t>(gray.width) * gray.height);
        // Copies row by row because poppler's rows are bytes_per_row long, while GrayImage rows
        // are exactly `width` bytes.
        for (int y = 0; y < gray.height; ++y) {
            std::copy_n(image.const_data() + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row(),
                        gray.width,
                        gray.pixels.begin() + static_cast<std::ptrdiff_t>(y) * gray.width);
        }
        pages.push_back(std::move(gray));
    }
    return pages;
}

// A scanner's copy: turned slightly, greyer paper, noise and specks.
GrayImage Scanned(const GrayImage& page, std::mt19937& random) {
    // The turn is 0.4 to 1.2 degrees in size, clockwise or counterclockwise at random.
    const double degrees = (0.4 + 0.8 * std::uniform_real_distribution<double>(0, 1)(random)) *
                           (Between(random, 0, 1) ? 1 : -1);
    const double angle = degrees * M_PI / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double cx = page.width / 2.0;
    const double cy = page.height / 2.0;
    std::normal_distribution<double> noise(0.0, 10.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    GrayImage out{page.width, page.height, std::vector<std::uint8_t>(page.pixels.size())};
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            // The source point that lands here, read bilinearly.
            const double sx = c * (x - cx) + s * (y - cy) + cx;
            const double sy = -s * (x - cx) + c * (y - cy) + cy;
            const int x0 = static_cast<int>(std::floor(sx));
            const int y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0;
            const double fy = sy - y0;
            auto at = [&](int px, int py) -> double {
                // Points outside the source count as white paper, so the corners the turn uncovers
                // are blank.
                if (px < 0 || py < 0 || px >= page.width || py >= page.height) {
                    return 255.0;
                }
                return page.pixels[static_cast<std::size_t>(py) * page.width + px];
            };
            // Bilinear weights: at sx = 10.25, column 10 weighs 0.75 and column 11 weighs 0.25;
            // rows are weighed the same way by fy.
            double value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                           fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
            // Lowers contrast before the noise is added: white 255 becomes 241.5 and black 0
            // becomes 12. The noise then has a standard deviation of 10.
            value = value * 0.9 + 12 + noise(random);
            // About one pixel in 2000 becomes a dark speck.
            if (unit(random) < 0.0005) {
                value = 40;  // a speck of dust
            }
            // Noise can push values below 0 or above 255, so they are clamped before the narrowing
            // cast.
            out.pixels[static_cast<std::size_t>(y) * page.width + x] =
                static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
        }
    }
    return out;
}

struct PixDeleter {
    // pixDestroy takes the address of a pointer and clears it, so the deleter passes the address
    // of its own copy.
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

PixPtr ToPix(const GrayImage& image, int dpi) {
    // Sets the dpi on the Pix so the PNG and TIFF files written from it carry the resolution.
    PixPtr pix(pixCreate(image.width, image.height, 8));
    pixSetResolution(pix.get(), dpi, dpi);
    l_uint32* data = pixGetData(pix.get());
    // Leptonica rows are wpl 32-bit words long. SET_DATA_BYTE places byte x within its word in
    // Leptonica's own byte order.
    const l_int32 wpl = pixGetWpl(pix.get());
    for (int y = 0; y < image.height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        for (int x = 0; x < image.width; ++x) {
            SET_DATA_BYTE(line, x, image.pixels[static_cast<std::size_t>(y) * image.width + x]);
        }
    }
    return pix;
}

// An image-only PDF of JPEG pages, as a scanner writes one.
std::string ImagePdf(const std::vector<GrayImage>& pages, int dpi) {
    std::vector<std::string> objects;
    // No fonts here: each page takes three objects (image, content, page), so the pages tree is 3n
    // + 1 and the catalog is 3n + 2.
    const std::size_t pagesObject = 3 * pages.size() + 1;
    std::string kids;
    for (const GrayImage& page : pages) {
        const PixPtr pix = ToPix(page, dpi);
        l_uint8* jpeg = nullptr;
        size_t size = 0;
        // JPEG at quality 85, not progressive. The buffer comes from Leptonica and is freed with
        // lept_free once copied.
        pixWriteMemJpeg(&jpeg, &size, pix.get(), 85, 0);
        const std::string data(reinterpret_cast<const char*>(jpeg), size);
        lept_free(jpeg);
        // Pixels become points at 72 per inch. For example, 2550 pixels at 300 dpi give 612
        // points.
        const double width = page.width * 72.0 / dpi;
        const double height = page.height * 72.0 / dpi;
        char box[64];
        std::snprintf(box, sizeof box, "%.2f %.2f", width, height);
        char placement[96];
        // The cm matrix stretches the image's unit square over the whole page.
        std::snprintf(placement, sizeof placement, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q", width,
                      height);
        const std::string content = placement;
        objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width) +
                          " /Height " + std::to_string(page.height) +
                          " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode "
                          "/Length " +
                          std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                          content + "\nendstream");
        // Here objects.size() - 1 is the image's number and objects.size() the content stream's;
        // after this push, the size is the page's number.
        objects.push_back("<< /Type /Page /Parent " + std::to_string(pagesObject) +
                          " 0 R /MediaBox [0 0 " + box + "] /Resources << /XObject << /Im0 " +
                          std::to_string(objects.size() - 1) + " 0 R >> >> /Contents " +
                          std::to_string(objects.size()) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(pages.size()) + " >>");
    objects.push_back("<< /Type /Catalog /Pages " + std::to_string(pagesObject) + " 0 R >>");
    return AssemblePdf(objects);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For each resume, writes the text-layer PDF and one expected text per page. Then, at each
// resolution, it writes clean and scanned pages as PNG files, one multi-page TIFF and one
// JPEG-page PDF. Quality and Speed read files by these names.
int Make(const fs::path& folder) {
    fs::create_directories(folder);
    std::mt19937 random(kSeed);
    int pages = 0;
    for (int r = 0; r < kResumes; ++r) {
        // r % 3 == 2 sets resume3 and resume6 in Times; the rest use Helvetica.
        const TypesetResume resume = Typeset(MakeResume(random, r % 3 == 2));
        const std::string name = "resume" + std::to_string(r + 1);
        WriteFile(folder / (name + "-text.pdf"), resume.pdf);
        for (std::size_t p = 0; p < resume.pageTexts.size(); ++p) {
            WriteFile(folder / (name + "-p" + std::to_string(p + 1) + ".txt"), resume.pageTexts[p]);
        }
        pages += static_cast<int>(resume.pageTexts.size());
        for (int dpi : kResolutions) {
            // Each resolution is rendered once, and both kinds come from that render.
            const std::vector<GrayImage> clean = Render(resume.pdf, dpi);
            for (const char* kind : {"clean", "scanned"}) {
                std::vector<GrayImage> images;
                for (const GrayImage& page : clean) {
                    // Scanned draws from the shared generator, so clean pages must not call it, or
                    // the files would differ from run to run.
                    images.push_back(std::string(kind) == "clean" ? page : Scanned(page, random));
                }
                const std::string stem = name + "-" + std::to_string(dpi) + "-" + kind;
                const fs::path tiff = folder / (stem + ".tif");
                // Pages after the first are appended with mode "a", so an old TIFF from an earlier
                // make has to go first.
                fs::remove(tiff);
                for (std::size_t p = 0; p < images.size(); ++p) {
                    const PixPtr pix = ToPix(images[p], dpi);
                    pixWrite((folder / (stem + "-p" + std::to_string(p + 1) + ".png")).c_str(),
                             pix.get(), IFF_PNG);
                    pixWriteTiff(tiff.c_str(), pix.get(), IFF_TIFF_ZIP, p == 0 ? "w" : "a");
                }
                WriteFile(folder / (stem + ".pdf"), ImagePdf(images, dpi));
            }
        }
        std::cout << name << ": " << resume.pageTexts.size() << " pages\n";
    }
    std::cout << kResumes << " resumes, " << pages << " pages, in " << folder << "\n";
    return 0;
}

// ---- Word recall --------------------------------------------------------------------------

// Words as a reader counts them: white-space separated, without the punctuation around them.
std::vector<std::string> Words(const std::string& text) {
    // Strips non-word bytes from both ends of each white-space token. Bytes at or above 0x80 count
    // as word bytes, so UTF-8 letters stay. Examples: "(555)" becomes "555" and "Skills:" becomes
    // "Skills".
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    auto isWordByte = [](unsigned char c) { return std::isalnum(c) != 0 || c >= 0x80; };
    while (in >> word) {
        std::size_t start = 0;
        std::size_t end = word.size();
        while (start < end && !isWordByte(static_cast<unsigned char>(word[start]))) {
            ++start;
        }
        while (end > start && !isWordByte(static_cast<unsigned char>(word[end - 1]))) {
            --end;
        }
        // A bullet standing alone is all high bytes, so it survives stripping. It is dropped here
        // because a reader would not count it as a word.
        if (end > start && word.compare(start, end - start, "\u2022") != 0) {
            words.push_back(word.substr(start, end - start));
        }
    }
    return words;
}

// Compares word multisets. Each recognized word can match at most one expected occurrence, and
// order does not matter.
struct Recall {
    std::size_t found = 0;
    std::size_t expected = 0;
    void Add(const std::string& expectedText, const std::string& text) {
        std::unordered_map<std::string, int> have;
        for (const std::string& word : Words(text)) {
            ++have[word];
        }
        for (const std::string& word : Words(expectedText)) {
            ++expected;
            // Example: expected "Led Led" against the text "Led" finds 1 of 2. Lookups of absent
            // words insert a zero count that only goes further negative.
            if (have[word]-- > 0) {
                ++found;
            }
        }
    }
    // Returns 0 when no words were expected.
    double Percent() const { return expected == 0 ? 0 : 100.0 * found / expected; }
};

// A conversion that throws is reported on standard error and scores as empty text: none of its
// words are found.
std::string Convert(const fs::path& file) {
    try {
        return gleanwell::rendax::ConvertDocument(ReadFile(file));
    } catch (const std::exception& error) {
        std::cerr << file.filename().string() << ": " << error.what() << "\n";
        return {};
    }
}

// "-" sends tesseract's text to standard output; "--oem 1" selects its LSTM engine.
std::string Tesseract(const fs::path& image) {
    return RunCommand({"tesseract", image.string(), "-", "--oem", "1"}).output;
}

// Counts the expected-text files p1, p2, … up to the first one missing.
int PageCount(const fs::path& folder, const std::string& name) {
    int pages = 0;
    while (fs::exists(folder / (name + "-p" + std::to_string(pages + 1) + ".txt"))) {
        ++pages;
    }
    return pages;
}

// Groups are keyed by their description, and std::map prints them in alphabetical order of key.
int Quality(const fs::path& folder) {
    std::map<std::string, Recall> recall;  // by resolution, kind and format
    for (int r = 1; r <= kResumes; ++r) {
        const std::string name = "resume" + std::to_string(r);
        const int pages = PageCount(folder, name);
        std::string whole;
        std::vector<std::string> expected;
        for (int p = 1; p <= pages; ++p) {
            expected.push_back(ReadFile(folder / (name + "-p" + std::to_string(p) + ".txt")));
            whole += expected.back() + "\n";
        }
        recall["text layer (no OCR)"].Add(whole, Convert(folder / (name + "-text.pdf")));
        for (int dpi : kResolutions) {
            for (const char* kind : {"clean", "scanned"}) {
                const std::string stem = name + "-" + std::to_string(dpi) + "-" + kind;
                const std::string group = std::to_string(dpi) + " dpi " + kind + ", ";
                for (int p = 1; p <= pages; ++p) {
                    const fs::path png = folder / (stem + "-p" + std::to_string(p) + ".png");
                    // PNG pages are scored page by page. The TIFF and the JPEG-page PDF cover the
                    // whole resume, so they are scored against all its pages joined with newlines.
                    recall[group + "PNG"].Add(expected[p - 1], Convert(png));
                    recall[group + "PNG, tesseract command"].Add(expected[p - 1], Tesseract(png));
                }
                recall[group + "TIFF"].Add(whole, Convert(folder / (stem + ".tif")));
                recall[group + "PDF of JPEG pages"].Add(whole, Convert(folder / (stem + ".pdf")));
            }
        }
        std::cerr << name << " done\n";
    }
    std::printf("| documents | words expected | words found | recall |\n|---|---|---|---|\n");
    for (const auto& [group, result] : recall) {
        std::printf("| %s | %zu | %zu | %.2f %% |\n", group.c_str(), result.expected, result.found,
                    result.Percent());
    }
    return 0;
}

// ---- Speed --------------------------------------------------------------------------------

double Median(std::vector<double> values) {
    // For an even count this takes the upper of the two middle values; four values give index 2.
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Wall-clock and processor time (user and system, of this process and of the children it has
// waited for) since a mark. Processor time is what the other jobs of a shared machine disturb
// least.
struct Mark {
    // Both members are set at construction, so assigning a new Mark() restarts both clocks.
    Clock::time_point wall = Clock::now();
    double processor = ProcessorMilliseconds();

    static double ProcessorMilliseconds() {
        double total = 0;
        // RUSAGE_CHILDREN counts only children already waited for. This is how the rendax and
        // tesseract processes enter processor time.
        for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            rusage usage{};
            ::getrusage(who, &usage);
            total += usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 +
                     usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
        }
        return total;
    }
};

struct Span {
    double wall = 0;
    double processor = 0;
    Span() = default;
    explicit Span(const Mark& since)
        : wall(std::chrono::duration<double, std::milli>(Clock::now() - since.wall).count()),
          processor(Mark::ProcessorMilliseconds() - since.processor) {}
    // Differences and quotients go through the private constructor, which takes two raw numbers.
    Span operator-(const Span& other) const {
        return Span(wall - other.wall, processor - other.processor);
    }
    Span operator/(double n) const { return Span(wall / n, processor / n); }
    Span& operator+=(const Span& other) {
        wall += other.wall;
        processor += other.processor;
        return *this;
    }

  private:
    Span(double w, double p) : wall(w), processor(p) {}
};

// Per page figures of one side over the rounds.
struct Series {
    std::vector<double> wall;
    std::vector<double> processor;
    void Add(const Span& span) {
        wall.push_back(span.wall);
        processor.push_back(span.processor);
    }
};

// The median of the ratios of each round.
double RatioOfRounds(const std::vector<double>& ours, const std::vector<double>& theirs) {
    std::vector<double> ratios;
    // Pairs the rounds by index and takes the median of their ratios. Example: rounds of 100/80
    // and 200/160 both give 1.25, so a round slowed for both sides does not move the figure.
    for (std::size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        ratios.push_back(ours[i] / theirs[i]);
    }
    return Median(ratios);
}

// Milliseconds per page, the median over `rounds`, the two sides alternated within every round:
//   - warm: rendax in this process with its engine loaded (as the server reads a document),
//     beside tesseract reading the list of all pages in one process less its run on the first
//     page alone (its process start and model load); both over pages 2 to N;
//   - cold: a process a page on both sides (rendax convert FILE, tesseract FILE -);
//   - rendax reading the image-only PDFs of the same pages (each page rendered at 300 dpi).
// The ratios are medians of the ratios of each round, in wall-clock and in processor time.
int Speed(const fs::path& folder, int rounds) {
    std::ostringstream warmTable;
    std::ostringstream coldTable;
    warmTable << "| pages | rendax warm | tesseract warm | ratio | processor: rendax | tesseract "
                 "| ratio | rendax, PDF of JPEG pages (processor) |\n"
                 "|---|---|---|---|---|---|---|---|\n";
    coldTable << "| pages | rendax cold | tesseract cold | ratio | processor: rendax | tesseract "
                 "| ratio |\n|---|---|---|---|---|---|---|\n";
    for (int dpi : kResolutions) {
        for (const char* kind : {"clean", "scanned"}) {
            std::vector<fs::path> pngs;
            std::vector<std::string> pdfs;
            for (int r = 1; r <= kResumes; ++r) {
                const std::string stem =
                    "resume" + std::to_string(r) + "-" + std::to_string(dpi) + "-" + kind;
                // Each resume's pages are the PNGs that exist, counted from p1 until the first
                // gap.
                for (int p = 1; fs::exists(folder / (stem + "-p" + std::to_string(p) + ".png"));
                     ++p) {
                    pngs.push_back(folder / (stem + "-p" + std::to_string(p) + ".png"));
                }
                pdfs.push_back(ReadFile(folder / (stem + ".pdf")));
            }
            std::vector<std::string> bytes;
            for (const fs::path& png : pngs) {
                bytes.push_back(ReadFile(png));
            }
            // tesseract reads an input file that lists image paths, one per line, as a batch in
            // one process.
            const fs::path all = fs::temp_directory_path() / "ocr_bench_all.txt";
            const fs::path one = fs::temp_directory_path() / "ocr_bench_one.txt";
            {
                std::ofstream list(all);
                for (const fs::path& png : pngs) {
                    list << png.string() << "\n";
                }
                // The list holding the first page alone measures tesseract's process start and
                // model load, to subtract from the full list's run.
                std::ofstream(one) << pngs.front().string() << "\n";
            }
            // This untimed first conversion loads the engine, so the warm rounds measure pages 2
            // to N without that cost.
            gleanwell::rendax::ConvertDocument(bytes.front());  // the engine loaded
            // The warm figures divide by the pages after the first; the cold and PDF figures
            // divide by all pages.
            const double later = static_cast<double>(pngs.size() - 1);
            const double pages = static_cast<double>(pngs.size());
            Series warm, cliWarm, cold, cliCold, pdf;
            for (int round = 0; round < rounds; ++round) {
                Mark mark;
                for (std::size_t i = 1; i < bytes.size(); ++i) {
                    gleanwell::rendax::ConvertDocument(bytes[i]);
                }
                warm.Add(Span(mark) / later);

                mark = Mark();
                RunCommand({"tesseract", all.string(), "-", "--oem", "1"});
                const Span whole(mark);
                mark = Mark();
                RunCommand({"tesseract", one.string(), "-", "--oem", "1"});
                // The full list's run less the one-page run leaves the cost of pages 2 to N.
                // Example: 12000 ms for 30 pages less 1400 ms gives 10600 / 29 ≈ 366 ms a page.
                cliWarm.Add((whole - Span(mark)) / later);

                Span ours;
                Span theirs;
                // Within each round the two sides take turns page by page, so both meet the same
                // machine load.
                for (const fs::path& png : pngs) {
                    mark = Mark();
                    RunCommand({RENDAX_BINARY, "convert", png.string()});
                    ours += Span(mark);
                    mark = Mark();
                    RunCommand({"tesseract", png.string(), "-", "--oem", "1"});
                    theirs += Span(mark);
                }
                cold.Add(ours / pages);
                cliCold.Add(theirs / pages);

                // The PDF figure is the time for all resumes' JPEG-page PDFs divided by the count
                // of PNG pages.
                mark = Mark();
                for (const std::string& document : pdfs) {
                    gleanwell::rendax::ConvertDocument(document);
                }
                pdf.Add(Span(mark) / pages);
                std::cerr << dpi << " dpi " << kind << " round " << round + 1 << ": warm "
                          << warm.processor.back() << " / " << cliWarm.processor.back() << " (wall "
                          << warm.wall.back() << " / " << cliWarm.wall.back() << "), cold "
                          << cold.processor.back() << " / " << cliCold.processor.back() << ", PDF "
                          << pdf.processor.back() << "\n";
            }
            char row[256];
            std::snprintf(
                row, sizeof row,
                "| %d dpi %s, %zu PNG | %.0f | %.0f | %.3f | %.0f | %.0f | %.3f | %.0f |\n", dpi,
                kind, pngs.size(), Median(warm.wall), Median(cliWarm.wall),
                RatioOfRounds(warm.wall, cliWarm.wall), Median(warm.processor),
                Median(cliWarm.processor), RatioOfRounds(warm.processor, cliWarm.processor),
                Median(pdf.processor));
            warmTable << row;
            std::snprintf(row, sizeof row,
                          "| %d dpi %s, %zu PNG | %.0f | %.0f | %.3f | %.0f | %.0f | %.3f |\n", dpi,
                          kind, pngs.size(), Median(cold.wall), Median(cliCold.wall),
                          RatioOfRounds(cold.wall, cliCold.wall), Median(cold.processor),
                          Median(cliCold.processor),
                          RatioOfRounds(cold.processor, cliCold.processor));
            coldTable << row;
        }
    }
    std::cout << "Warm, ms per page:\n\n"
              << warmTable.str() << "\nCold, ms per page:\n\n"
              << coldTable.str();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Both sides one thread, as rendax sets itself when nothing else is set.
    ::setenv("OMP_THREAD_LIMIT", "1", 0);
    // Silences Leptonica's messages so the output holds only the tables and progress lines.
    setMsgSeverity(L_SEVERITY_NONE);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "make") {
        return Make(args[1]);
    }
    if (args.size() >= 2 && args[0] == "quality") {
        return Quality(args[1]);
    }
    if (args.size() >= 2 && args[0] == "speed") {
        // Rounds default to 5. The count is read with atoi, so any text that is not a number gives
        // 0.
        return Speed(args[1], args.size() > 2 ? std::atoi(args[2].c_str()) : 5);
    }
    std::cerr << "usage: ocr_bench make|quality DIR, ocr_bench speed DIR [ROUNDS]\n";
    return 2;
}
