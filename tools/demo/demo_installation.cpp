/*
 * Builds a demo installation of the host recruiting program in an empty folder: a registry file
 * mapping drive C: and a file share onto subfolders, ini files, a customised candidate screen,
 * default resume folders, a database of generated candidates, a scrambled stored password and a
 * tab-separated manifest of what a run should report for each candidate. CreateDemoInstallation
 * drives it: PlanCases fixes the mix of resume cases, then for each case MakeCandidate builds a
 * record, Planner::Place decides where its resume lives and the expected outcome, and the file,
 * record and Documents rows are written. One QRandomGenerator seeded from the options feeds every
 * step, and its draws are taken in a fixed order, so the seed fixes every random choice; created
 * and edited dates are still counted back from the current day.
 */
#include "demo_installation.h"

#include "database/database.h"
#include "database/db_funcs.h"
#include "database/schema.h"
#include "demo_people.h"
#include "platform/settings_store.h"
#include "shell/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <map>
#include <vector>

namespace gleanwell::demo {

namespace {

// The source name attached to every Error thrown here.
const QString kSource = QStringLiteral("gleanwell-demo");
// The database password the office chose; the user's settings hold it scrambled, as the host
// stores it once someone has typed it.
const QString kPassword = QStringLiteral("Harbor~Lights7");
// The error number given to every folder or file that cannot be created or written, and to a
// password setting that cannot be stored.
constexpr long kFileAccess = 75;

// The sample documents (data/demo) that stand for the resumes in binary formats.
const QString kPdfResume = QStringLiteral("openresume_openresume-resume.pdf");
// WordSample cases alternate between these two documents through Planner's m_wordSamples counter.
const QString kWordDocuments[] = {QStringLiteral("tika_testWORD.doc"),
                                  QStringLiteral("nwe_test04.doc")};
const QString kDocxDocument = QStringLiteral("tika_testWORD_text_box.docx");
const QString kOdtDocument = QStringLiteral("tika_testFooter.odt");
const QString kProtectedDocument = QStringLiteral("tika_testWORD_protected_passtika.doc");
const QString kScannedPdf = QStringLiteral("tika_testOCR.pdf");

// Where a candidate's resume is, and what state it is in.
enum class ResumeCase {
    NamedFolder,      // the record names the default folder for its flags
    BlankFolder,      // no folder in the record: the ini file's default applies
    NoExtension,      // the record's file name lacks the extension
    OtherLetterCase,  // record and disk differ in letter case, folder and name
    FileServer,       // \\files\cv\<year>\ on the office's file server
    Database,         // kept in the database's Documents table
    PdfSample,        // the binary formats: sample documents
    WordSample,       //
    DocxSample,       //
    OdtSample,        //
    Missing,          // the record names a file that is not there
    NoFileName,       // the record names no file at all
    TruncatedDocx,    // damaged: cut off in the middle
    RandomBytesDoc,   // damaged: a ".doc" that is no document
    ProtectedDoc,     // a password-protected Word document
    ScannedPdf,       // a PDF with pictures of pages and no text layer: read by OCR
    FlagsMissing,     // blank folder and no Employee/Archived flags: no folder can be chosen
};

// The employee and archived flags are QVariants so that FlagsMissing can leave them null; summary
// and resumeText stay invalid QVariants unless MakeCandidate or MakeSample fills them.
struct Candidate {
    int id = 0;
    Person person;
    int occupation = 0;
    QDateTime created;
    QDateTime edited;
    QVariant employee;
    QVariant archived;
    QVariant summary;
    QVariant resumeText;
    ResumeCase resumeCase = ResumeCase::NamedFolder;
};

// What the record says about the resume, and what goes on disk or into the database.
struct Placement {
    // ResumeDir and ResumeFile exactly as the record will hold them, with any padding spaces or
    // odd letter case a case puts in.
    QString resumeDir;
    QString resumeFile;
    QString diskFile;  // below the installation folder; empty when nothing goes on disk
    QByteArray bytes;
    QString storedName;  // a Documents row's FileName when the resume is stored there
    QString note;        // for the manifest
    QString expected;    // the outcome a run should report
};

// One row of the Documents table: the candidate it belongs to, its kind, its file name and its
// bytes.
struct StoredDocument {
    int owner;
    QString kind;
    QString fileName;
    QByteArray content;
};

// Creates the parent folder first, then truncates and writes the whole array; a failed open, a
// short write or a failed flush throws with kFileAccess.
void WriteFile(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        throw Error(kFileAccess, kSource, QStringLiteral("Cannot create the folder of ") + path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        throw Error(kFileAccess, kSource, QStringLiteral("Cannot write ") + path);
    }
}

// Reads a whole sample document from the documents folder; a file that cannot be opened throws
// error 53 with the full path.
QByteArray ReadSample(const QString& documents, const QString& name) {
    QFile file(documents + u'/' + name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(53, kSource,
                    QStringLiteral("The sample document %1 is missing").arg(file.fileName()));
    }
    return file.readAll();
}

// Text of a string value in a ".reg" file.
QString RegString(const QString& text) {
    // Backslashes are doubled before quotes are escaped; the other order would double the
    // backslash just added in front of each quote. For example C:\a"b becomes "C:\\a\"b".
    QString escaped = text;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return u'"' + escaped + u'"';
}

// Turns every line feed into CR LF and encodes as UTF-8; text that already holds CR LF would get a
// second CR.
QByteArray CrLf(const QString& text) {
    QString lines = text;
    lines.replace(u'\n', QStringLiteral("\r\n"));
    return lines.toUtf8();
}

// Writes the files the host program and the registry lookups read: the .reg file, the paths file,
// the main ini file, the candidate screen and the three default resume folders.
void WriteHostFiles(const QString& folder) {
    // Drive C: maps to folder/c and the share \\files\cv to folder/fileserver/cv; both paths pass
    // through RegString because a folder path may hold backslashes or quotes.
    WriteFile(RegistryFile(folder),
              CrLf(QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\n"
                                  "\"C:\"=%1\n"
                                  "\"\\\\\\\\files\\\\cv\"=%2\n\n"
                                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\"
                                  "CurrentVersion\\App Paths\\Corvane.exe]\n"
                                  "@=\"C:\\\\Corvane\\\\Corvane.exe\"\n"
                                  "\"Path\"=\"C:\\\\Corvane\\\\\"\n")
                       .arg(RegString(folder + QStringLiteral("/c")),
                            RegString(folder + QStringLiteral("/fileserver/cv")))));

    // The program's own folder on the mapped drive C:.
    const QString program = folder + QStringLiteral("/c/Corvane/");
    // The paths file moves the main ini file into Config\, as an office with a shared
    // configuration does.
    WriteFile(program + QStringLiteral("CorvanePaths.ini"),
              CrLf(QStringLiteral("[General]\n"
                                  "IniPath=C:\\Corvane\\Config\\\n"
                                  "DataPath=C:\\Corvane\\Data\\\n")));
    // The three default resume folders here are the ones DefaultSubfolder chooses among, and
    // WriteHostFiles creates them on disk below.
    WriteFile(program + QStringLiteral("Config/Corvane.ini"),
              CrLf(QStringLiteral("[General]\n"
                                  "CorvaneDataPath=C:\\Corvane\\Data\\\n"
                                  "CorvaneDataBase=Corvane.mdb\n"
                                  "ResumeDir=C:\\Resumes\\Employees\\\n"
                                  "NonEmpResumeDir=C:\\Resumes\\Candidates\\\n"
                                  "ArchivedResumeDir=C:\\Resumes\\Archive\\\n"
                                  "\n"
                                  "[Office]\n"
                                  "Name=Harbor Point Staffing\n")));

    // The candidate screen as the office customised it, still without the Resume Text field:
    // Gleanwell adds it on its first run.
    QString fields = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Fields>\n"
        "  <!-- Candidate screen of Harbor Point Staffing -->\n"
        "  <Field Name=\"MainTab\">\n"
        "    <Control><Caption>General | Contacts | Notes</Caption></Control>\n"
        "  </Field>\n");
    // One field of the candidate screen: its database column, its label and the tab it sits on.
    struct ScreenField {
        const char* column;
        const char* caption;
        int tab;
    };
    const ScreenField screen[] = {
        {"FirstName", "First Name:", 1}, {"LastName", "Last Name:", 1},   {"EMail1", "E-mail:", 2},
        {"MobilePhone", "Mobile:", 2},   {"HomePhone", "Home Phone:", 2}, {"City", "City:", 2},
        {"Summary", "Summary:", 3},
    };
    // Each field sits 360 below the last, starting at 240, so the seventh field, Summary, is at
    // 240 + 6*360 = 2400.
    int top = 240;
    for (const ScreenField& field : screen) {
        fields += QStringLiteral(
                      "  <Field Name=\"%1\">\n"
                      "    <Caption>%2</Caption>\n"
                      "    <DataField><ID>%1</ID></DataField>\n"
                      "    <Control><ID>%1</ID><CType>%3</CType><TabNumber>%4</TabNumber>"
                      "<Left>1200</Left><Top>%5</Top><Width>3600</Width></Control>\n"
                      "    <Label><ID>%1</ID><CType>Label</CType><TabNumber>%4</TabNumber>"
                      "<Caption>%2</Caption></Label>\n"
                      "  </Field>\n")
                      .arg(QLatin1String(field.column), QLatin1String(field.caption),
                           field.tab == 3 ? QStringLiteral("TextBoxMultiLine")
                                          : QStringLiteral("TextBox"),
                           QString::number(field.tab), QString::number(top));
        top += 360;
    }
    fields += QStringLiteral("</Fields>\n");
    WriteFile(program + QStringLiteral("Data/Customize/ConsultantsFields.xml"), CrLf(fields));

    // The three default folders are made even when no candidate's resume ends up in one of them.
    for (const char* sub : {"Employees", "Candidates", "Archive"}) {
        QDir().mkpath(folder + QStringLiteral("/c/Resumes/") + QLatin1String(sub));
    }
}

// Lays out one ResumeCase per candidate: fixed counts of the rare cases scaled by count/100 (at
// least one), weighted common cases up to count - 1, a shuffle, a trim to count - 1, and the
// sample candidate's case in front. For 500 candidates some is 5, the fixed cases number 108, and
// 391 weighted picks fill up to 499 before the sample makes 500.
std::vector<ResumeCase> PlanCases(int count, QRandomGenerator& random) {
    const int some = std::max(1, count / 100);
    std::vector<ResumeCase> cases;
    const auto add = [&cases](ResumeCase resumeCase, int times) {
        cases.insert(cases.end(), std::size_t(times), resumeCase);
    };
    add(ResumeCase::Missing, 2 * some);
    add(ResumeCase::NoFileName, some);
    add(ResumeCase::TruncatedDocx, some);
    add(ResumeCase::RandomBytesDoc, some);
    add(ResumeCase::ProtectedDoc, 1);
    add(ResumeCase::ScannedPdf, 1);
    add(ResumeCase::FlagsMissing, 1);
    add(ResumeCase::PdfSample, 2 * some);
    add(ResumeCase::WordSample, 2 * some);
    add(ResumeCase::DocxSample, some);
    add(ResumeCase::OdtSample, some);
    // About one candidate in ten keeps the resume in the database, at least one.
    add(ResumeCase::Database, std::max(1, count / 10));
    struct Weighted {
        ResumeCase resumeCase;
        int weight;
    };
    const Weighted common[] = {
        {ResumeCase::NamedFolder, 35}, {ResumeCase::BlankFolder, 20},
        {ResumeCase::NoExtension, 10}, {ResumeCase::OtherLetterCase, 10},
        {ResumeCase::FileServer, 25},
    };
    // The weights add up to 100, so each pick from 0 to 99 lands on exactly one entry; pick 60
    // passes NamedFolder (60 - 35 = 25) and BlankFolder (25 - 20 = 5) and gives NoExtension.
    while (int(cases.size()) < count - 1) {
        int pick = random.bounded(100);
        for (const Weighted& entry : common) {
            if (pick < entry.weight) {
                cases.push_back(entry.resumeCase);
                break;
            }
            pick -= entry.weight;
        }
    }
    // A Fisher-Yates shuffle: each position from the end swaps with a random position at or before
    // it, so the rare cases are spread through the candidates.
    for (std::size_t i = cases.size(); i > 1; --i) {
        std::swap(cases[i - 1], cases[std::size_t(random.bounded(int(i)))]);
    }
    // When the fixed counts already exceed count - 1 (10 candidates give 15 fixed cases) the loop
    // above adds nothing and this trim drops the extras at random; a count of 0 or 1 leaves only
    // the sample case.
    cases.resize(std::size_t(std::max(0, count - 1)));
    // The sample candidate comes first: a resume the record names in other letters.
    cases.insert(cases.begin(), ResumeCase::OtherLetterCase);
    return cases;
}

// Picks a day from `from` to `to` inclusive, or `from` itself when `to` is earlier, and a time
// from 08:00:00 to 17:59:59.
QDateTime RandomMoment(QRandomGenerator& random, const QDate& from, const QDate& to) {
    const qint64 days = std::max<qint64>(0, from.daysTo(to));
    const QDate day = from.addDays(random.bounded(days + 1));
    return QDateTime(day, QTime(8 + random.bounded(10), random.bounded(60), random.bounded(60)));
}

// Fills a record with random values; the draws happen in the same order whatever the case, so one
// case's choices do not shift later candidates.
Candidate MakeCandidate(int id, ResumeCase resumeCase, QRandomGenerator& random) {
    Candidate candidate;
    candidate.id = id;
    candidate.resumeCase = resumeCase;
    candidate.person = MakePerson(random);
    candidate.occupation = random.bounded(OccupationCount());
    const QDate today = QDate::currentDate();
    // Created at least a week before today, from 2003 on.
    candidate.created = RandomMoment(random, QDate(2003, 1, 1), today.addDays(-7));
    // About 30% were never edited; the others were edited between their created day and yesterday.
    candidate.edited = random.bounded(100) < 30
                           ? candidate.created
                           : RandomMoment(random, candidate.created.date(), today.addDays(-1));
    // A random time on the created day itself can fall before the created time, so the edit is
    // moved up to the creation.
    if (candidate.edited < candidate.created) {
        candidate.edited = candidate.created;
    }
    // About 15% are employees and 10% archived, drawn on their own, so a record can be both.
    candidate.employee = random.bounded(100) < 15;
    candidate.archived = random.bounded(100) < 10;
    const int note = random.bounded(100);
    // A 20% share gets an old note, 10% a QString holding no text, and the rest keep an invalid
    // QVariant.
    if (note < 20) {
        candidate.summary = MakeOldSummary(random);
    } else if (note < 30) {
        candidate.summary = QString();
    }
    // The draw is made before the case is checked, so every candidate takes this draw; a
    // TruncatedDocx record always carries earlier text in the resume text column.
    if (random.bounded(100) < 5 || resumeCase == ResumeCase::TruncatedDocx) {
        candidate.resumeText = QStringLiteral(
                                   "%1 - imported from the previous candidate system "
                                   "on %2.\r\nResume on file.")
                                   .arg(candidate.person.DisplayName(),
                                        candidate.created.date().toString(Qt::ISODate));
    }
    // The flags are cleared after their draws were made, leaving the random sequence as it is for
    // the other cases.
    if (resumeCase == ResumeCase::FlagsMissing) {
        candidate.employee = QVariant();
        candidate.archived = QVariant();
    }
    return candidate;
}

// The sample candidate: a nurse whose record has an old note in Summary.
void MakeSample(Candidate& candidate) {
    candidate.person.firstName = QStringLiteral("María");
    candidate.person.lastName = QStringLiteral("Núñez");
    candidate.person.email1 = QStringLiteral("maria.nunez@example.com");
    candidate.occupation = kRegisteredNurse;
    candidate.created = QDateTime(QDate(2019, 4, 16), QTime(10, 12, 5));
    candidate.edited = QDateTime(QDate(2021, 9, 2), QTime(15, 40, 31));
    candidate.employee = false;
    candidate.archived = false;
    candidate.summary = QStringLiteral(
        "Phone screen 4/2019: prefers night shifts. "
        "Follow up in the autumn.");
    candidate.resumeText = QVariant();
}

// Archived wins over Employee: a record flagged both goes to Archive. Null flags read as false, so
// a FlagsMissing record gets Candidates here although its record will name no folder.
QString DefaultSubfolder(const Candidate& candidate) {
    if (candidate.archived.toBool()) {
        return QStringLiteral("Archive");
    }
    return candidate.employee.toBool() ? QStringLiteral("Employees") : QStringLiteral("Candidates");
}

// A file name as offices name resumes, with the candidate's number so no two collide.
QString BaseName(const Candidate& candidate, QRandomGenerator& random) {
    const QString first = AsciiName(candidate.person.firstName);
    const QString last = AsciiName(candidate.person.lastName);
    const QString id = QString::number(candidate.id);
    // For a candidate numbered 42 named Ana Ruiz the four forms are Ruiz_Ana_42, Ana Ruiz 42,
    // aruiz42 and Resume-42-Ruiz.
    switch (random.bounded(4)) {
        case 0:
            return last + u'_' + first + u'_' + id;
        case 1:
            return first + u' ' + last + u' ' + id;
        case 2:
            return (first.left(1) + last).toLower() + id;
        default:
            return QStringLiteral("Resume-") + id + u'-' + last;
    }
}

// A generated resume's file extension, its bytes and the format's description for the manifest.
struct Rendered {
    QString extension;
    QByteArray bytes;
    QString what;
};

// With rtf set the format is always RTF and no draw is taken for it; otherwise 35% RTF, 25% plain
// text, 20% .htm in Windows-1252 and 20% .html in UTF-8.
Rendered RenderResume(const Candidate& candidate, QRandomGenerator& random, bool rtf) {
    const Resume resume =
        MakeResume(candidate.person, candidate.occupation, candidate.created.date().year(), random);
    const int kind = rtf ? 0 : random.bounded(100);
    if (kind < 35) {
        return {QStringLiteral(".rtf"), WriteRtf(resume), QStringLiteral("RTF")};
    }
    if (kind < 60) {
        static const TextEncoding kEncodings[] = {TextEncoding::Windows1252, TextEncoding::Utf8,
                                                  TextEncoding::Utf8WithBom};
        static const char* const kNames[] = {"Windows-1252", "UTF-8", "UTF-8 with BOM"};
        // The same index picks the encoding and its name, so the two arrays must stay in the same
        // order.
        const int encoding = random.bounded(3);
        return {QStringLiteral(".txt"), WritePlainText(resume, kEncodings[encoding]),
                QStringLiteral("text, ") + QLatin1String(kNames[encoding])};
    }
    if (kind < 80) {
        return {QStringLiteral(".htm"), WriteHtml(resume, TextEncoding::Windows1252),
                QStringLiteral("HTML, Windows-1252")};
    }
    return {QStringLiteral(".html"), WriteHtml(resume, TextEncoding::Utf8),
            QStringLiteral("HTML, UTF-8")};
}

// Decides each candidate's Placement; it shares the installation's random generator, reads each
// sample document once and keeps counters that rotate the Word samples and the kinds of missing
// resume.
class Planner {
  public:
    Planner(const QString& documents, QRandomGenerator& random)
        : m_documents(documents), m_random(random) {}

    // Every case starts out expecting "updated" and changes only what differs from a resume named
    // with its folder in the default folder for the flags.
    Placement Place(const Candidate& candidate) {
        Placement place;
        const QString sub = DefaultSubfolder(candidate);
        const QString defaultFolder = QStringLiteral("C:\\Resumes\\") + sub + u'\\';
        const QString disk = QStringLiteral("c/Resumes/") + sub + u'/';
        const QString base = BaseName(candidate, m_random);
        place.expected = QStringLiteral("updated");

        // Everything but the sample documents is the candidate's own generated resume.
        const auto own = [&](bool rtf = false) { return RenderResume(candidate, m_random, rtf); };
        // A file in the default folder for the flags, named in the record with its folder.
        const auto named = [&](const QString& extension, const QByteArray& bytes,
                               const QString& what) {
            // About 10% of records pad the folder with two spaces on each side, so a run must trim
            // it.
            place.resumeDir = m_random.bounded(100) < 10
                                  ? QStringLiteral("  ") + defaultFolder + QStringLiteral("  ")
                                  : defaultFolder;
            // The record and the disk use the same name here; the cases below change the record's
            // copy only.
            place.resumeFile = base + extension;
            place.diskFile = disk + base + extension;
            place.bytes = bytes;
            place.note = what + QStringLiteral(" in ") + defaultFolder;
        };

        switch (candidate.resumeCase) {
            case ResumeCase::NamedFolder: {
                const Rendered resume = own();
                named(resume.extension, resume.bytes, resume.what);
                break;
            }
            case ResumeCase::BlankFolder: {
                const Rendered resume = own();
                named(resume.extension, resume.bytes, resume.what);
                // The file still goes to the default folder; only the record's folder is blanked,
                // so the ini file's default must lead to it.
                place.resumeDir = QString();
                place.note =
                    resume.what + QStringLiteral(", blank folder: the default ") + defaultFolder;
                break;
            }
            case ResumeCase::NoExtension: {
                const Rendered resume = own();
                named(resume.extension, resume.bytes, resume.what);
                // The file on disk keeps its extension, which a run must find by trying
                // extensions.
                place.resumeFile = base;
                place.note = resume.what + QStringLiteral(", the record's name has no extension");
                break;
            }
            case ResumeCase::OtherLetterCase: {
                // The sample candidate is always RTF, so its resume does not depend on the draw.
                const Rendered resume = own(candidate.id == kSampleCandidate);
                named(resume.extension, resume.bytes, resume.what);
                place.resumeDir = QStringLiteral("c:\\RESUMES\\") + sub.toLower() + u'\\';
                place.resumeFile = (base + resume.extension).toUpper();
                place.note = resume.what + QStringLiteral(", named in other letter case (") +
                             place.resumeDir + place.resumeFile + QStringLiteral(" on record, ") +
                             base + resume.extension + QStringLiteral(" on disk)");
                break;
            }
            case ResumeCase::FileServer: {
                const Rendered resume = own();
                const QString year = QString::number(candidate.created.date().year());
                // About 30% of records spell the share in capitals; the file goes below
                // fileserver/cv/ in a folder named for the year created.
                place.resumeDir = (m_random.bounded(100) < 30 ? QStringLiteral("\\\\FILES\\CV\\")
                                                              : QStringLiteral("\\\\files\\cv\\")) +
                                  year + u'\\';
                place.resumeFile = base + resume.extension;
                place.diskFile =
                    QStringLiteral("fileserver/cv/") + year + u'/' + base + resume.extension;
                place.bytes = resume.bytes;
                place.note =
                    resume.what + QStringLiteral(" on the file server, ") + place.resumeDir;
                break;
            }
            case ResumeCase::Database: {
                // A generated resume is always made, even when about 15% of these are swapped for
                // the PDF sample, so the draws stay in step.
                Rendered resume = own();
                QString what = resume.what;
                if (m_random.bounded(100) < 15) {
                    resume = {QStringLiteral(".pdf"), Sample(kPdfResume), QString()};
                    what = QStringLiteral("PDF");
                }
                place.resumeDir = m_random.bounded(100) < 20 ? QStringLiteral("Database\\")
                                                             : QStringLiteral("database\\");
                place.resumeFile =
                    QStringLiteral("Resume - ") + candidate.person.DisplayName() + resume.extension;
                place.storedName = place.resumeFile;
                place.bytes = resume.bytes;
                place.note = what + QStringLiteral(" stored in the database");
                break;
            }
            case ResumeCase::PdfSample:
                named(QStringLiteral(".pdf"), Sample(kPdfResume), QStringLiteral("PDF"));
                break;
            case ResumeCase::WordSample:
                // The post-increment alternates the two Word samples in order of placement.
                named(QStringLiteral(".doc"), Sample(kWordDocuments[m_wordSamples++ % 2]),
                      QStringLiteral("Word 97-2003"));
                break;
            case ResumeCase::DocxSample:
                named(QStringLiteral(".docx"), Sample(kDocxDocument), QStringLiteral("DOCX"));
                // Half of the DOCX samples are named in the record without their extension.
                if (m_random.bounded(2) == 0) {
                    place.resumeFile = base;  // found by trying the extensions
                    place.note += QStringLiteral(", the record's name has no extension");
                }
                break;
            case ResumeCase::OdtSample:
                named(QStringLiteral(".odt"), Sample(kOdtDocument), QStringLiteral("ODT"));
                break;
            case ResumeCase::Missing:
                PlaceMissing(place, candidate, defaultFolder, base);
                break;
            case ResumeCase::NoFileName:
                // The folder is named but no file, and no file is written.
                place.resumeDir = defaultFolder;
                place.note = QStringLiteral("the record names no file");
                place.expected = QStringLiteral("no-resume-file");
                break;
            case ResumeCase::TruncatedDocx: {
                const QByteArray docx = Sample(kDocxDocument);
                // Keeps the first 11/20 of the sample, for example 5500 of 10000 bytes.
                named(QStringLiteral(".docx"), docx.left(docx.size() * 11 / 20),
                      QStringLiteral("damaged DOCX (cut off)"));
                place.expected = QStringLiteral("conversion-failed");
                break;
            }
            case ResumeCase::RandomBytesDoc: {
                // 4096 bytes from the shared generator, which therefore moves 4096 draws further.
                QByteArray noise(4096, '\0');
                for (char& byte : noise) {
                    byte = char(m_random.bounded(256));
                }
                named(QStringLiteral(".doc"), noise, QStringLiteral("damaged .doc (random bytes)"));
                place.expected = QStringLiteral("conversion-failed");
                break;
            }
            case ResumeCase::ProtectedDoc:
                named(QStringLiteral(".doc"), Sample(kProtectedDocument),
                      QStringLiteral("password-protected Word document"));
                place.expected = QStringLiteral("conversion-failed");
                break;
            case ResumeCase::ScannedPdf:
                named(QStringLiteral(".pdf"), Sample(kScannedPdf),
                      QStringLiteral("scanned PDF without a text layer (read by OCR)"));
                place.expected = QStringLiteral("updated");
                break;
            case ResumeCase::FlagsMissing: {
                const Rendered resume = own();
                named(resume.extension, resume.bytes, resume.what);
                // With no folder in the record and null flags there is no default folder to
                // choose, so a run should report an error.
                place.resumeDir = QString();
                place.note =
                    resume.what + QStringLiteral(", blank folder and no Employee/Archived flags");
                place.expected = QStringLiteral("error");
                break;
            }
        }
        return place;
    }

  private:
    // Caches each sample by name, so every file is read from disk only once however many
    // candidates use it; a missing file throws from ReadSample.
    QByteArray Sample(const QString& name) {
        auto it = m_samples.find(name);
        if (it == m_samples.end()) {
            it = m_samples.emplace(name, ReadSample(m_documents, name)).first;
        }
        return it->second;
    }

    // Rotates through four kinds of missing resume, none of which sets diskFile or storedName, so
    // no file and no Documents row exist for any of them.
    void PlaceMissing(Placement& place, const Candidate& candidate, const QString& folder,
                      const QString& base) {
        place.expected = QStringLiteral("no-resume-file");
        switch (m_missing++ % 4) {
            case 0:
                place.resumeDir = folder;
                place.resumeFile = base + QStringLiteral(".doc");
                place.note = QStringLiteral("missing: ") + folder + place.resumeFile +
                             QStringLiteral(" was never saved");
                break;
            case 1:
                place.resumeDir = QStringLiteral("H:\\Resumes\\");
                place.resumeFile = base + QStringLiteral(".rtf");
                place.note = QStringLiteral("missing: drive H: is not mapped");
                break;
            case 2:
                place.resumeDir = folder;
                place.resumeFile = base;
                place.note = QStringLiteral("missing: no file of that name with any extension");
                break;
            default:
                // The record points into the database, but no storedName is set, so InsertDocument
                // is never called for it.
                place.resumeDir = QStringLiteral("database\\");
                place.resumeFile = QStringLiteral("Resume - ") + candidate.person.DisplayName() +
                                   QStringLiteral(".rtf");
                place.note = QStringLiteral("missing: stored in the database, but no row is there");
                break;
        }
    }

    QString m_documents;
    QRandomGenerator& m_random;
    // Sample bytes by file name, filled on first use.
    std::map<QString, QByteArray> m_samples;
    int m_wordSamples = 0;
    int m_missing = 0;
};

// Empty text becomes an invalid QVariant, used for the person's fields that may be left blank.
QVariant TextOrNull(const QString& text) {
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// The column list and the values list both hold 26 entries in the same order; adding a column
// means adding it to both and one more placeholder.
void InsertCandidate(Database& database, const Candidate& candidate, const Placement& place) {
    const Person& person = candidate.person;
    static const QString kInsert = QStringLiteral(
        "INSERT INTO Consultants (ConsIntID, DisplayName, Title, FirstName, MiddleName, "
        "LastName, Suffix, EMail1, EMail2, HomePhone, WorkPhone, MobilePhone, Address1, "
        "Address2, City, State, ZipCode, Country, ResumeDir, ResumeFile, Employee, Archived, "
        "Summary, uuResumeText, CreateDate, EditDate) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    database.Execute(kInsert, {candidate.id,
                               person.DisplayName(),
                               TextOrNull(person.title),
                               person.firstName,
                               TextOrNull(person.middleName),
                               person.lastName,
                               TextOrNull(person.suffix),
                               person.email1,
                               TextOrNull(person.email2),
                               TextOrNull(person.homePhone),
                               TextOrNull(person.workPhone),
                               person.mobilePhone,
                               person.address1,
                               TextOrNull(person.address2),
                               person.city,
                               person.state,
                               person.zipCode,
                               person.country,
                               place.resumeDir,
                               place.resumeFile,
                               candidate.employee,
                               candidate.archived,
                               candidate.summary,
                               candidate.resumeText,
                               candidate.created,
                               candidate.edited});
}

// Adds one Documents row for a candidate.
void InsertDocument(Database& database, const StoredDocument& document) {
    database.Execute(QStringLiteral("INSERT INTO Documents (OwnerKey, Kind, FileName, Content) "
                                    "VALUES (?, ?, ?, ?)"),
                     {document.owner, document.kind, document.fileName, document.content});
}

// The text of README.txt, with the candidate count put in at %1.
QString ReadmeText(int candidates) {
    return QStringLiteral(
               "Gleanwell demo installation of the recruiting application \"Corvane\"\n"
               "(made by gleanwell-demo; scripts/demo makes it afresh on every run).\n"
               "\n"
               "registry.reg          the registry hive: drive C: is c/, the share "
               "\\\\files\\cv is fileserver/cv/\n"
               "config/               the user's settings (the stored database password)\n"
               "c/Corvane/            CorvanePaths.ini, Config/Corvane.ini, "
               "Data/Corvane.mdb (%1 candidates),\n"
               "                      Data/Customize/ConsultantsFields.xml\n"
               "c/Resumes/            Employees/, Candidates/, Archive/: the default resume "
               "folders\n"
               "fileserver/cv/        older resumes, one folder per year\n"
               "candidates.tsv        each candidate's resume and the outcome a run should "
               "report\n"
               "env.sh                the environment that points gleanwell here "
               "(scripts/demo writes it)\n"
               "report.csv            the last run's report\n")
        .arg(candidates);
}

}  // namespace

QString RegistryFile(const QString& folder) {
    return folder + QStringLiteral("/registry.reg");
}

QString ConfigFolder(const QString& folder) {
    return folder + QStringLiteral("/config");
}

QString ManifestFile(const QString& folder) {
    return folder + QStringLiteral("/candidates.tsv");
}

// Points the registry lookups and the settings folder at this installation through environment
// variables, for this process and any it starts.
void UseInstallation(const QString& folder) {
    qputenv("GLEANWELL_REGISTRY", QFile::encodeName(RegistryFile(folder)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(ConfigFolder(folder)));
}

// Makes the whole installation in options.folder, which must be missing or empty; hidden and
// system entries count too, and a folder holding anything throws error 58.
void CreateDemoInstallation(const SetupOptions& options, QTextStream& log) {
    const QString& folder = options.folder;
    QDir root(folder);
    if (root.exists() &&
        !root.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        throw Error(
            58, kSource,
            QStringLiteral("The folder %1 is not empty; the demo makes a new one").arg(folder));
    }
    if (!QDir().mkpath(folder)) {
        throw Error(kFileAccess, kSource, QStringLiteral("Cannot create ") + folder);
    }
    // The environment is set before anything is written, so the password saved near the end
    // already sees the installation's config folder.
    UseInstallation(folder);
    WriteHostFiles(folder);
    WriteFile(folder + QStringLiteral("/.gleanwell-demo"), "made by gleanwell-demo\n");
    WriteFile(folder + QStringLiteral("/README.txt"), ReadmeText(options.candidates).toUtf8());

    QRandomGenerator random(options.seed);
    const std::vector<ResumeCase> cases = PlanCases(options.candidates, random);
    // The planner takes the same generator, so PlanCases, MakeCandidate and Place draw from one
    // sequence in a fixed order.
    Planner planner(options.documents, random);

    DBEngine engine;
    const QString databaseFile = folder + QStringLiteral("/c/Corvane/Data/Corvane.mdb");
    std::unique_ptr<Database> database = engine.CreateDatabase(databaseFile, kPassword);
    CreateHostSchema(*database, SchemaDialect::Sqlite);

    QString manifest = QStringLiteral("ConsIntID\tDisplayName\tExpected\tResume\n");
    std::map<QString, int> outcomes;
    // Every candidate and document insert goes into one transaction, committed once after the
    // loop.
    database->Execute(QStringLiteral("BEGIN"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Ids start at kSampleCandidate, so the first case, the OtherLetterCase PlanCases put in
        // front, belongs to the sample candidate.
        Candidate candidate = MakeCandidate(kSampleCandidate + int(i), cases[i], random);
        if (candidate.id == kSampleCandidate) {
            MakeSample(candidate);
        }
        const Placement place = planner.Place(candidate);
        // Only cases with a diskFile write a file; database, missing and no-file cases write none.
        if (!place.diskFile.isEmpty()) {
            WriteFile(folder + u'/' + place.diskFile, place.bytes);
        }
        InsertCandidate(*database, candidate, place);
        // Documents rows are written only for resumes stored in the database.
        if (!place.storedName.isEmpty()) {
            // Some records keep an older version too, and a cover letter added later: the run
            // must take the newest resume and nothing else.
            if (random.bounded(100) < 25) {
                // The older resume, when present, is inserted before the current one.
                InsertDocument(*database, {candidate.id, QStringLiteral("Resume"),
                                           QStringLiteral("old resume.txt"),
                                           QByteArrayLiteral("An older resume.\r\n")});
            }
            InsertDocument(*database,
                           {candidate.id, QStringLiteral("Resume"), place.storedName, place.bytes});
            if (random.bounded(100) < 25) {
                InsertDocument(*database,
                               {candidate.id, QStringLiteral("Cover Letter"),
                                QStringLiteral("cover letter.txt"),
                                QByteArrayLiteral("Dear hiring manager,\r\nI am writing to "
                                                  "apply for the position.\r\n")});
            }
        }
        // One tab-separated line per candidate, under the header ConsIntID, DisplayName, Expected,
        // Resume.
        manifest += QStringLiteral("%1\t%2\t%3\t%4\n")
                        .arg(QString::number(candidate.id), candidate.person.DisplayName(),
                             place.expected, place.note);
        // std::map keeps the outcomes sorted, so the log lists them in alphabetical order.
        ++outcomes[place.expected];
    }
    database->Execute(QStringLiteral("COMMIT"));
    database->Close();

    // The password is kept scrambled in the user's settings under the host program's General
    // section; failing to save it throws with the settings file's path.
    if (!SaveSetting(QStringLiteral("Corvane"), QStringLiteral("General"), QStringLiteral("Bpxfas"),
                     ScrambleText(kPassword))) {
        throw Error(kFileAccess, kSource,
                    QStringLiteral("Cannot store the database password in ") +
                        SettingsFilePath(QStringLiteral("Corvane")));
    }
    WriteFile(ManifestFile(folder), manifest.toUtf8());

    // For example: "Demo installation in /tmp/demo: 500 candidates (4 expected conversion-failed,
    // 1 expected error, ...)".
    log << QStringLiteral("Demo installation in %1: %2 candidates (")
               .arg(folder)
               .arg(options.candidates);
    QStringList parts;
    for (const auto& [outcome, count] : outcomes) {
        parts << QStringLiteral("%1 expected %2").arg(count).arg(outcome);
    }
    log << parts.join(QStringLiteral(", ")) << QStringLiteral(")\n");
    log.flush();
}

}  // namespace gleanwell::demo
