// The whole program at work: `gleanwell --batch` over a host installation this benchmark
// makes (registry hive, Corvane.ini, fields customization file, stored password), on an
// encrypted file database of candidates whose resumes are text, RTF, HTML and Word files in
// one folder. Beside it, in the same run and on a copy of the same database, the sum of its
// parts measured alone: every resume through ConvertAndExtract (one rendax server), then every
// row updated through the object model (dynaset, Edit, three SetValue, Update).
//
//   batch_bench [SIZES=2000,10000] [RUNS=3]
//
// Each size gets its own installation; each run starts from fresh copies of its database.
// GLEANWELL_BENCH_DIR chooses where the work folder lives (default TMPDIR or /tmp), and so
// whether the database's commits reach a disk. The program, rendax and kestrun are taken from
// the folder of this executable (the build's bin folder).
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench_host.h"
#include "database/database.h"
#include "database/db_funcs.h"
#include "database/schema.h"
#include "platform/settings_store.h"
#include "processing/content_extraction.h"
#include "processing/skills_text.h"

using namespace gleanwell;
using namespace gleanwell::bench;

namespace {

// Benchmarks the program's batch mode against the same work done piece by piece inside this
// process. For each size, MakeInstallation builds a host installation, a resume folder and a
// template database once. Each run then gives RunBatch, RunInterleaved and RunParts their own
// fresh copy of that template. RunBatch spawns the program and polls /proc every 50 ms for its
// memory peak and its children's; the other two call ConvertAndExtract and the recordset API
// directly. RowsLeftUndone checks the program's copy afterwards, and RunSize prints each run's
// figures and then the medians.
const QString kPassword = QStringLiteral("bench key");
// The ini file's data path. RunParts and RunInterleaved join it with the database file name to
// describe the database to the processor in the same Windows form the ini file gives.
const QString kDataPath = QStringLiteral("C:\\Corvane\\Data\\");
// Written as the ini file's folder for non-employee resumes and also stored in ResumeDir on every
// even-numbered row, so both kinds of row point at the same folder.
const QString kResumeFolder = QStringLiteral("C:\\Resumes\\Candidates\\");

// Small real Word files (the processor's own test documents).
const char* const kWordFiles[] = {"nwe_test04.doc", "tika_testWORD6.doc",
                                  "tika_testWORD_various.doc",
                                  "tika_testWORD_header_hyperlink.doc"};
// Twelve first names and thirteen last names. FirstName and LastName hard-code these counts as
// moduli, so a name added here is never chosen unless those numbers change too.
const char* const kFirstNames[] = {"Ann",   "Brian", "Carla", "David", "Elena", "Farid",
                                   "Grace", "Hugo",  "Irene", "James", "Keiko", "Liam"};
const char* const kLastNames[] = {"Archer",   "Baker",  "Carter", "Dalton", "Evans",
                                  "Fisher",   "Garcia", "Hughes", "Ito",    "Jensen",
                                  "Kowalski", "Lopez",  "Murphy"};
// Twenty-five skills; ResumeLines takes eight of them per candidate by stepping through the list.
const char* const kSkills[] = {"C++",
                               "Python",
                               "SQL",
                               "Java",
                               "PostgreSQL",
                               "Linux",
                               "project management",
                               "accounting",
                               "payroll",
                               "customer service",
                               "Microsoft Excel",
                               "sales",
                               "marketing",
                               "nursing",
                               "AutoCAD",
                               "JavaScript",
                               "budgeting",
                               "recruiting",
                               "logistics",
                               "data analysis",
                               "networking",
                               "Oracle",
                               "SAP",
                               "team leadership",
                               "negotiation"};
// Derived from the array, so ResumeLines' modulus follows the list when skills are added or
// removed.
constexpr int kSkillCount = int(sizeof kSkills / sizeof kSkills[0]);

// The order of the enumerators matters: FormatOf casts candidate % 4 to this type, so Text is 0,
// Rtf 1, Html 2 and Word 3.
enum class Format { Text, Rtf, Html, Word };

// Candidate 0 is Text, 1 Rtf, 2 Html, 3 Word and 4 Text again. A quarter of the resumes are Word
// files, and they are the same quarter (k % 4 == 3) whose rows store the file name without its
// extension.
Format FormatOf(int candidate) {
    return static_cast<Format>(candidate % 4);
}

QString FirstName(int candidate) {
    return QLatin1String(kFirstNames[candidate % 12]);
}
// Candidates 0 to 11 share the first last name, 12 to 23 the second, and so on. The pair of names
// repeats after 156 candidates, so candidate 156 is named like candidate 0.
QString LastName(int candidate) {
    return QLatin1String(kLastNames[(candidate / 12) % 13]);
}

// Candidate 0 gives "Archer_Ann_00001". The number is candidate + 1, padded to five digits with
// zeros, which keeps stems unique although names repeat. Beyond 99999 the number simply grows
// longer.
QString FileStem(int candidate) {
    return QStringLiteral("%1_%2_%3")
        .arg(LastName(candidate), FirstName(candidate))
        .arg(candidate + 1, 5, 10, QChar(u'0'));
}

// Word falls out of the switch to the ".doc" return, which also covers any value outside the four
// enumerators.
QString FileExtension(Format format) {
    switch (format) {
        case Format::Text:
            return QStringLiteral(".txt");
        case Format::Rtf:
            return QStringLiteral(".rtf");
        case Format::Html:
            return QStringLiteral(".htm");
        case Format::Word:
            break;
    }
    return QStringLiteral(".doc");
}

// About 3 KB of resume: contact lines, a summary, three positions, a list of skills.
QStringList ResumeLines(int candidate) {
    const QString name = FirstName(candidate) + u' ' + LastName(candidate);
    // Contact block: the name, then a street number from 1 to 200, a postcode district from 1 to
    // 28, a four-digit phone suffix from candidate % 10000, and an e-mail address built from the
    // lower-cased names.
    QStringList lines{
        name,
        QStringLiteral("%1 Station Road, Leeds LS%2 4AB")
            .arg(candidate % 200 + 1)
            .arg(candidate % 28 + 1),
        QStringLiteral("Phone: 0113 496 %1").arg(candidate % 10000, 4, 10, QChar(u'0')),
        QStringLiteral("E-mail: %1.%2@example.com")
            .arg(FirstName(candidate).toLower(), LastName(candidate).toLower()),
        QString(),
        QStringLiteral("Profile")};
    QStringList skills;
    // Eight skills, starting at 7 × candidate and stepping by 3 modulo 25. Candidate 1 takes
    // indices 7, 10, 13, 16, 19, 22, 0 and 3. Offsets 0 to 21 are all distinct below 25, so no
    // skill repeats within one resume.
    for (int i = 0; i < 8; ++i) {
        skills << QLatin1String(kSkills[(candidate * 7 + i * 3) % kSkillCount]);
    }
    // The profile names the first four skills. Together with the skills line, this is why every
    // generated (non-Word) resume is expected to yield skills.
    lines << QStringLiteral(
                 "Experienced professional with a record of delivery in %1 and %2, "
                 "looking for a role where %3 and %4 matter.")
                 .arg(skills[0], skills[1], skills[2], skills[3]);
    // Three positions dated in four-year steps, each with four duties. Duty d of job j cycles
    // through the skills as (j + d) % 8, with team sizes from 3 to 6 and percentages from 5 to 14.
    for (int job = 0; job < 3; ++job) {
        lines << QString()
              << QStringLiteral("%1 - %2: Senior analyst, Northern Supplies Ltd (%3)")
                     .arg(2010 + job * 4)
                     .arg(2014 + job * 4)
                     .arg(job + 1);
        for (int duty = 0; duty < 4; ++duty) {
            lines << QStringLiteral(
                         "Led the work on %1 for a team of %2, improving turnaround "
                         "by %3 percent and reporting to the board each quarter.")
                         .arg(skills[(job + duty) % 8])
                         .arg(3 + duty)
                         .arg(5 + job * 3 + duty);
        }
    }
    // The closing skills section lists all eight skills, comma-separated.
    lines << QString() << QStringLiteral("Skills") << skills.join(QStringLiteral(", ")) << QString()
          << QStringLiteral("References available on request.");
    return lines;
}

// Turns a candidate's lines into file bytes in the format FormatOf chooses. Word candidates ignore
// the generated lines and get one of four fixture documents: candidates 3, 7, 11 and 15 take
// fixtures 0, 1, 2 and 3, and candidate 19 starts again at fixture 0.
QByteArray ResumeFile(int candidate, const QString& wordFolder) {
    const QStringList lines = ResumeLines(candidate);
    switch (FormatOf(candidate)) {
        case Format::Text:
            // CRLF line ends with a final CRLF. The Latin-1 conversion is exact here because every
            // generated line is ASCII.
            return lines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
        case Format::Rtf: {
            // A minimal RTF header (one font, 10-point text); each line then ends with \par and
            // the group is closed at the end.
            QByteArray rtf =
                "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
            for (const QString& line : lines) {
                rtf += line.toLatin1() + "\\par\r\n";
            }
            return rtf + "}\r\n";
        }
        case Format::Html: {
            // The name on the first line becomes the title. Body lines are HTML-escaped, and empty
            // lines become a bare <br>.
            QByteArray html = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" +
                              lines[0].toUtf8() + "</title></head>\r\n<body>\r\n";
            for (const QString& line : lines) {
                html += line.isEmpty() ? QByteArray("<br>\r\n")
                                       : "<p>" + line.toHtmlEscaped().toUtf8() + "</p>\r\n";
            }
            return html + "</body></html>\r\n";
        }
        case Format::Word:
            break;
    }
    // BENCH_OFFICE_FIXTURES is a build-time path. A missing fixture throws, which main reports
    // before exiting with 1.
    QFile file(wordFolder + u'/' + QLatin1String(kWordFiles[(candidate / 4) % 4]));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + file.fileName().toStdString());
    }
    return file.readAll();
}

// Customization that maps the uuResumeText column to the ResumeText usage. RowsLeftUndone checks
// this column after the program's run, and the parts and interleaved walks write to it directly.
QByteArray FieldsFile() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Fields>\r\n"
           "  <Field Name=\"MainTab\">\r\n"
           "    <Control><Caption>General | Contacts</Caption></Control>\r\n"
           "  </Field>\r\n"
           "  <Field Name=\"uuResumeText\">\r\n    <Usage>ResumeText</Usage>\r\n"
           "    <DataField><ID>uuResumeText</ID></DataField>\r\n  </Field>\r\n"
           "</Fields>\r\n";
}

// The installation, the resume folder and a database of `candidates` rows (the template each
// run copies). Half the records name their folder, half leave it to the ini file's default
// for candidates; one in four stores the name without its extension.
void MakeInstallation(const BenchHost& host, int candidates, const QString& templatePath) {
    // The ini file names the data folder and the database file, plus separate resume folders for
    // employees, non-employees and archived records. Every inserted row is a non-employee and
    // unarchived, so NonEmpResumeDir is the folder that applies to them.
    host.WriteFile(QStringLiteral("Corvane/Corvane.ini"),
                   "[General]\r\n"
                   "CorvaneDataPath=" +
                       kDataPath.toUtf8() +
                       "\r\n"
                       "CorvaneDataBase=Corvane.mdb\r\n"
                       "ResumeDir=C:\\Resumes\\Employees\\\r\n"
                       "NonEmpResumeDir=" +
                       kResumeFolder.toUtf8() +
                       "\r\n"
                       "ArchivedResumeDir=C:\\Resumes\\Archive\\\r\n");
    host.WriteFile(QStringLiteral("Corvane/Data/Customize/ConsultantsFields.xml"), FieldsFile());
    // Stores the database password in scrambled form in the host settings; a failure throws before
    // any resume or database is made.
    if (!SaveSetting(QStringLiteral("Corvane"), QStringLiteral("General"), QStringLiteral("Bpxfas"),
                     ScrambleText(kPassword))) {
        throw std::runtime_error("cannot store the password");
    }
    const QString wordFolder = QStringLiteral(BENCH_OFFICE_FIXTURES);
    const QString folder = host.Native(QStringLiteral("Resumes/Candidates"));
    // Resume names are built the same way here as in RunParts and RunInterleaved, so all three
    // find the same files.
    for (int k = 0; k < candidates; ++k) {
        BenchHost::WriteNative(folder + u'/' + FileStem(k) + FileExtension(FormatOf(k)),
                               ResumeFile(k, wordFolder));
    }
    // A folder changed within the last two seconds is listed again at every missed probe; a
    // resume folder in use was last changed long before a run.
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // One hour back. The second entry copies the first, so both access and modification times are
    // set to that moment.
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0);

    DBEngine engine;
    // The template is encrypted with kPassword. Every later open passes ";pwd=" with the same
    // text, and the stored setting holds it for the program.
    auto db = engine.CreateDatabase(templatePath, kPassword);
    CreateHostSchema(*db, SchemaDialect::Sqlite);
    // Every row gets the same creation time, well after the cut-off in the batch arguments and the
    // parts' query, so every row is selected. EditDate then steps one second per row.
    const QDateTime created(QDate(2024, 3, 1), QTime(10, 0));
    // One explicit transaction, so thousands of inserts commit once instead of once each.
    db->Execute(QStringLiteral("BEGIN"));
    for (int k = 0; k < candidates; ++k) {
        const QString first = FirstName(k);
        const QString last = LastName(k);
        // Candidate 3 stores "Archer_Ann_00004" while its file on disk is "Archer_Ann_00004.doc";
        // every other candidate stores the full file name.
        const QString stored = k % 4 == 3 ? FileStem(k) : FileStem(k) + FileExtension(FormatOf(k));
        // ConsIntID is k + 1. Every reader maps a row back to its candidate with ConsIntID - 1,
        // which gives back its format, file name and buffers.
        db->Execute(QStringLiteral("INSERT INTO Consultants (ConsIntID, DisplayName, FirstName, "
                                   "LastName, EMail1, HomePhone, City, ResumeDir, ResumeFile, "
                                   "Employee, Archived, CreateDate, EditDate) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {k + 1, first + u' ' + last, first, last,
                     first.toLower() + u'.' + last.toLower() + QStringLiteral("@example.com"),
                     QStringLiteral("0113 496 %1").arg(k % 10000, 4, 10, QChar(u'0')),
                     QStringLiteral("Leeds"), k % 2 == 0 ? QVariant(kResumeFolder) : QVariant(),
                     stored, false, false, created, created.addSecs(k)});
    }
    db->Execute(QStringLiteral("COMMIT"));
}

// The rows the program's run left undone: no resume text, or no skills although the resume
// names some (every generated one does; some of the Word files name none).
int RowsLeftUndone(const QString& databasePath) {
    DBEngine engine;
    // Opens the program's copy only to read it: a read-only snapshot walked once over every row.
    auto db = engine.OpenDatabase(databasePath, false, true, QStringLiteral(";pwd=") + kPassword);
    auto rs = db->OpenRecordset(QStringLiteral("SELECT * FROM Consultants"),
                                RecordsetType::Snapshot, 0, LockType::ReadOnly);
    int undone = 0;
    for (; !rs->EndOfSet(); rs->MoveNext()) {
        const int k = rs->Value(QStringLiteral("ConsIntID")).toInt() - 1;
        // A row counts as undone if its resume text is empty, or, for a non-Word candidate, if its
        // Summary (where the skills go) is empty. Word fixtures may name no skills, so an empty
        // Summary there is accepted.
        if (rs->Value(QStringLiteral("uuResumeText")).toString().isEmpty() ||
            (FormatOf(k) != Format::Word &&
             rs->Value(QStringLiteral("Summary")).toString().isEmpty())) {
            ++undone;
        }
    }
    return undone;
}

void CopyFile(const QString& from, const QString& to) {
    // QFile::copy refuses to overwrite an existing file, so the old copy from the previous run is
    // removed first.
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        throw std::runtime_error("cannot copy to " + to.toStdString());
    }
}

// VmHWM of a process, in KiB; 0 when it is gone.
long HighWaterKiB(pid_t pid) {
    // The status line reads like "VmHWM:   12345 kB". atol skips the spaces and stops at " kB". A
    // reaped process has no file, so the loop never runs and the result is 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// The children of `parent` that are running now.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    // Scans every entry of /proc. Non-numeric names such as "self" give atoi 0 and are skipped.
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return children;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // A process that exits between readdir and the open yields no line and is skipped.
        if (!std::getline(stat, line)) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces, so read after the last ")".
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        // After the last ")" come the state and then the parent pid. Only direct children match,
        // not their descendants.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
            children.push_back(pid);
        }
    }
    ::closedir(proc);
    return children;
}

// User plus system time of a running process, in seconds (clock-tick resolution); 0 when gone.
double ProcessSeconds(pid_t pid) {
    // Only the process's own time is counted, not the time of children it waited for. Once the
    // process is reaped, the stat file is gone and the result is 0.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return 0;
    }
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // After the name: state (3), then fields 4 to 13, then utime (14) and stime (15).
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long ticks = 0;
    // Fields 14 and 15 hold utime and stime in clock ticks. For example, 180 + 70 ticks at 100
    // ticks per second gives 2.5 s.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index >= 14) {
            ticks += std::stoull(field);
        }
    }
    return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

// Sums only the children alive at this moment; a child that has already exited contributes
// nothing.
double ChildrenSeconds(pid_t parent) {
    double seconds = 0;
    for (const pid_t child : ChildrenOf(parent)) {
        seconds += ProcessSeconds(child);
    }
    return seconds;
}

// CPU time of this whole process across all its threads, with nanosecond fields.
double SelfSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// What the program's run cost. The peaks are the processes' own high-water marks (VmHWM),
// read every 50 ms while they run: the child's ru_maxrss from wait4 is no measure of the
// program, since it is the largest of the program, the server it reaped, and this process
// (posix_spawn shares this process's memory with the child until the exec).
struct BatchResult {
    // Stays -1 when the program ended by a signal rather than an exit.
    int exitCode = -1;
    double seconds = 0;
    double processorSeconds = 0;  // user + system of the program and of the server it reaped
    long programPeakKiB = 0;      // gleanwell itself
    long serverPeakKiB = 0;       // its children (the rendax server)
    double serverSeconds = 0;     // their user + system time, last seen
    // The program's standard output, trimmed; RunSize compares it with "Done - Updated N".
    QString out;
    // The last non-empty line of the program's standard error, printed only when a run fails.
    QString summary;
};

// Spawns the program on the installation and polls it until it is reaped. On each poll it keeps
// the program's latest VmHWM and each child's latest VmHWM and CPU time, keyed by pid, so a
// child's last reading survives its exit.
BatchResult RunBatch(const QString& program, const QString& workFolder) {
    const std::string outPath = (workFolder + QStringLiteral("/batch.out")).toStdString();
    const std::string errPath = (workFolder + QStringLiteral("/batch.err")).toStdString();
    const std::string exe = program.toStdString();
    // Select every row created since the cut-off, replace both content and skills, and keep going
    // past errors.
    std::vector<std::string> words = {exe,          "--batch", "--created-since", "1980-01-01",
                                      "--content",  "replace", "--skills",        "replace",
                                      "--on-error", "continue"};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null; output and errors go to files in the work folder,
    // truncated each run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    BatchResult result;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Runs the executable by path without a PATH search, inheriting this process's environment,
    // including the GLEANWELL_SYSTEM_DIR that main may have set.
    const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + exe);
    }
    std::map<pid_t, long> children;
    std::map<pid_t, double> childSeconds;
    int status = 0;
    rusage usage{};
    for (;;) {
        // WNOHANG polls without blocking. Once the program is reaped, status and usage are filled
        // and its /proc entries are gone, so no further readings are taken.
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        // VmHWM only grows, so the last nonzero reading is the peak. A zero means the process is
        // already gone, and the previous value is kept.
        if (const long hwm = HighWaterKiB(pid); hwm > 0) {
            result.programPeakKiB = hwm;
        }
        for (const pid_t child : ChildrenOf(pid)) {
            if (const long hwm = HighWaterKiB(child); hwm > 0) {
                children[child] = hwm;
            }
            if (const double seconds = ProcessSeconds(child); seconds > 0) {
                childSeconds[child] = seconds;
            }
        }
        // The 50 ms poll bounds how late the exit is seen, so seconds can include up to about one
        // interval of waiting.
        QThread::msleep(50);
    }
    result.seconds = SecondsSince(start);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Adds seconds and microseconds separately. This usage is the program's plus that of the
    // children it waited for, which is why it includes the server.
    result.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // The server peak is the largest peak among all children seen, not their sum.
    for (const auto& [child, hwm] : children) {
        result.serverPeakKiB = std::max(result.serverPeakKiB, hwm);
    }
    for (const auto& [child, seconds] : childSeconds) {
        result.serverSeconds += seconds;
    }
    QFile out(QString::fromStdString(outPath));
    out.open(QIODevice::ReadOnly);
    result.out = QString::fromUtf8(out.readAll()).trimmed();
    QFile err(QString::fromStdString(errPath));
    err.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(err.readAll()).split(u'\n', Qt::SkipEmptyParts);
    result.summary = lines.isEmpty() ? QString() : lines.last();
    return result;
}

struct PartsResult {
    double convertSeconds = 0;
    double updateSeconds = 0;
    // User + system time: of this process during the calls and of the server it started,
    // for the conversions; of this process, for the updates.
    double convertProcessorSeconds = 0;
    double serverSeconds = 0;  // the server's share of convertProcessorSeconds
    double updateProcessorSeconds = 0;
    int failed = 0;
};

// The parts alone: every resume converted (with its skills) through one server, then every
// row updated with what its conversion gave.
PartsResult RunParts(const BenchHost& host, const QString& databasePath, int candidates) {
    PartsResult result;
    const QString windowsName = kDataPath + QStringLiteral("Corvane.mdb");
    const ProcessorDatabase processorDatabase{
        kDBTypeAccess, kDBTypeAccess + u' ' + windowsName,
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + windowsName +
            QStringLiteral(";Jet OLEDB:Database Password = ") + kPassword};
    // One slot per candidate, indexed by k, so the update walk can fill each row by ConsIntID - 1
    // in whatever order the recordset returns rows.
    std::vector<QByteArray> contents(static_cast<std::size_t>(candidates));
    std::vector<QByteArray> summaries(static_cast<std::size_t>(candidates));
    const QString folder = host.Native(QStringLiteral("Resumes/Candidates/"));
    QElapsedTimer clock;
    qint64 convertNs = 0;
    double clientSeconds = 0;
    // Baseline for the children's CPU time, taken before the first conversion may start a server.
    const double serverBefore = ChildrenSeconds(::getpid());
    for (int k = 0; k < candidates; ++k) {
        const QString path = folder + FileStem(k) + FileExtension(FormatOf(k));
        QString xmlFile;
        QString content;
        QString reason;
        // Both clocks wrap only the ConvertAndExtract call, so skill extraction and the buffer
        // copies are left out of the conversion figures.
        const double cpu = SelfSeconds();
        clock.start();
        ConvertAndExtract(path, xmlFile, content, true, false, processorDatabase, &reason);
        convertNs += clock.nsecsElapsed();
        clientSeconds += SelfSeconds() - cpu;
        // A non-empty reason marks a failed conversion. A failed candidate can be counted twice if
        // its skills also come back empty.
        if (!reason.isEmpty()) {
            ++result.failed;
        }
        contents[std::size_t(k)] = content.toUtf8();
        summaries[std::size_t(k)] = GetSkillsFromXML(xmlFile).toUtf8();
        // Any non-Word resume without skills counts as a failure, and RunSize aborts the size when
        // failed is nonzero.
        if (summaries[std::size_t(k)].isEmpty() && FormatOf(k) != Format::Word) {
            ++result.failed;  // every generated resume names skills
        }
    }
    result.convertSeconds = double(convertNs) / 1e9;
    // A server started by the first call is counted from zero.
    result.serverSeconds = std::max(0.0, ChildrenSeconds(::getpid()) - serverBefore);
    result.convertProcessorSeconds = clientSeconds + result.serverSeconds;

    // Times the whole update phase, including opening and closing the database: the inner block
    // ends, and the engine is destroyed, before the clocks are read.
    const double cpu = SelfSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
        DBEngine engine;
        auto db =
            engine.OpenDatabase(databasePath, false, false, QStringLiteral(";pwd=") + kPassword);
        // A pessimistic dynaset over every row; the date in the filter lies before each row's
        // creation time.
        auto rs = db->OpenRecordset(
            QStringLiteral("SELECT * FROM Consultants WHERE  CreateDate >= #1/1/1980# "),
            RecordsetType::Dynaset, 0, LockType::Pessimistic);
        while (!rs->EndOfSet()) {
            const std::size_t k = std::size_t(rs->Value(QStringLiteral("ConsIntID")).toInt() - 1);
            rs->Edit();
            rs->SetValue(QStringLiteral("Summary"), QString::fromUtf8(summaries[k]));
            rs->SetValue(QStringLiteral("uuResumeText"), QString::fromUtf8(contents[k]));
            // EditDate is set to the current time, just as the interleaved walk does.
            rs->SetValue(QStringLiteral("EditDate"), QDateTime::currentDateTime());
            rs->Update();
            rs->MoveNext();
        }
    }
    result.updateSeconds = SecondsSince(start);
    result.updateProcessorSeconds = SelfSeconds() - cpu;
    return result;
}

// The same work as the run does it, one candidate at a time in this process: convert, then
// update the row (the walk, Edit, three SetValue, Update). Reading the skills file, which the
// parts leave out, is timed apart and subtracted. Shows what interleaving the two costs.
struct InterleavedResult {
    double seconds = 0;
    double processorSeconds = 0;
    double serverSeconds = 0;
};

InterleavedResult RunInterleaved(const BenchHost& host, const QString& databasePath,
                                 int candidates) {
    InterleavedResult result;
    const QString windowsName = kDataPath + QStringLiteral("Corvane.mdb");
    const ProcessorDatabase processorDatabase{
        kDBTypeAccess, kDBTypeAccess + u' ' + windowsName,
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + windowsName +
            QStringLiteral(";Jet OLEDB:Database Password = ") + kPassword};
    const QString folder = host.Native(QStringLiteral("Resumes/Candidates/"));
    double skillsSeconds = 0;
    double skillsProcessorSeconds = 0;
    // Baselines for the server's CPU time and this process's CPU time, taken before the database
    // opens so the whole walk is counted.
    const double serverBefore = ChildrenSeconds(::getpid());
    const double cpu = SelfSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
        DBEngine engine;
        auto db =
            engine.OpenDatabase(databasePath, false, false, QStringLiteral(";pwd=") + kPassword);
        auto rs = db->OpenRecordset(
            QStringLiteral("SELECT * FROM Consultants WHERE  CreateDate >= #1/1/1980# "),
            RecordsetType::Dynaset, 0, LockType::Pessimistic);
        int done = 0;
        while (!rs->EndOfSet()) {
            const int k = rs->Value(QStringLiteral("ConsIntID")).toInt() - 1;
            QString xmlFile;
            QString content;
            // No reason pointer is passed here, so conversion failures are caught only by
            // RunParts.
            ConvertAndExtract(folder + FileStem(k) + FileExtension(FormatOf(k)), xmlFile, content,
                              true, false, processorDatabase);
            // Skill extraction gets its own wall and CPU clocks; the walk's totals subtract them
            // so the result compares with the parts, which leave it out.
            const double skillsCpu = SelfSeconds();
            const auto skillsStart = std::chrono::steady_clock::now();
            const QString summary = GetSkillsFromXML(xmlFile);
            skillsSeconds += SecondsSince(skillsStart);
            skillsProcessorSeconds += SelfSeconds() - skillsCpu;
            rs->Edit();
            rs->SetValue(QStringLiteral("Summary"), summary);
            rs->SetValue(QStringLiteral("uuResumeText"), content);
            rs->SetValue(QStringLiteral("EditDate"), QDateTime::currentDateTime());
            rs->Update();
            rs->MoveNext();
            ++done;
        }
        // Every candidate must come up exactly once; a shorter or longer walk would make the
        // timing meaningless.
        if (done != candidates) {
            throw std::runtime_error("the interleaved walk missed candidates");
        }
    }
    result.seconds = SecondsSince(start) - skillsSeconds;
    result.serverSeconds = std::max(0.0, ChildrenSeconds(::getpid()) - serverBefore);
    // This process's CPU time, minus skill extraction, plus the server's share measured through
    // /proc.
    result.processorSeconds = SelfSeconds() - cpu - skillsProcessorSeconds + result.serverSeconds;
    return result;
}

// One vector per reported figure, one entry per run; RunSize prints the median of each after the
// last run.
struct SizeFigures {
    std::vector<double> batchSeconds, rate, batchCpu, partsSeconds, partsCpu, convertSeconds,
        convertCpu, updateSeconds, updateCpu, ratio, cpuRatio, programMiB, serverMiB,
        batchServerCpu, partsServerCpu, interleavedSeconds, interleavedCpu, interleavedServerCpu,
        interleavedRatio;
};

void RunSize(int candidates, int runs) {
    // The host is described by the program's Windows path; host.Native and host.Root turn relative
    // names into paths in its work folder.
    BenchHost host(QStringLiteral("C:\\Corvane\\Corvane.exe"));
    const QString dataFolder = host.Native(QStringLiteral("Corvane/Data"));
    QDir().mkpath(dataFolder);
    // The template sits outside the data folder, so it is never the copy the program updates.
    const QString templatePath = host.Root() + QStringLiteral("/template.mdb");
    auto start = std::chrono::steady_clock::now();
    MakeInstallation(host, candidates, templatePath);
    std::printf("%d candidates: installation, resumes and database made in %.1f s in %s\n",
                candidates, SecondsSince(start), qPrintable(host.Root()));
    std::fflush(stdout);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/gleanwell");
    SizeFigures figures;
    for (int run = 1; run <= runs; ++run) {
        // Fresh copies every run, so each run starts with empty resume text and skills. The
        // program's copy sits where the ini file names the database.
        CopyFile(templatePath, dataFolder + QStringLiteral("/Corvane.mdb"));
        CopyFile(templatePath, host.Root() + QStringLiteral("/parts.mdb"));
        CopyFile(templatePath, host.Root() + QStringLiteral("/interleaved.mdb"));
        // The program and the parts take turns going first.
        BatchResult batch;
        PartsResult parts;
        InterleavedResult interleaved;
        const QString partsPath = host.Root() + QStringLiteral("/parts.mdb");
        const QString interleavedPath = host.Root() + QStringLiteral("/interleaved.mdb");
        // Odd runs start with the batch and even runs with the parts; the interleaved walk always
        // runs in between.
        if (run % 2 == 1) {
            batch = RunBatch(program, host.Root());
            interleaved = RunInterleaved(host, interleavedPath, candidates);
            parts = RunParts(host, partsPath, candidates);
        } else {
            parts = RunParts(host, partsPath, candidates);
            interleaved = RunInterleaved(host, interleavedPath, candidates);
            batch = RunBatch(program, host.Root());
        }
        const QString expected = QStringLiteral("Done - Updated %1").arg(candidates);
        // Only the program's copy is checked for rows left undone; the parts' correctness comes
        // from their failure count.
        const int leftEmpty = RowsLeftUndone(dataFolder + QStringLiteral("/Corvane.mdb"));
        // Any shortfall throws, which ends every remaining size and makes main exit with 1.
        if (batch.exitCode != 0 || batch.out != expected || leftEmpty != 0 || parts.failed != 0) {
            std::fprintf(stderr,
                         "run failed: exit %d, \"%s\", %s, %d rows left undone, %d conversions "
                         "or extractions failed\n",
                         batch.exitCode, qPrintable(batch.out), qPrintable(batch.summary),
                         leftEmpty, parts.failed);
            throw std::runtime_error("the run did not do its work");
        }
        // Parts total is conversion plus update. A ratio above 1 means the batch was slower than
        // its parts measured alone.
        const double partsSeconds = parts.convertSeconds + parts.updateSeconds;
        const double partsCpu = parts.convertProcessorSeconds + parts.updateProcessorSeconds;
        std::printf(
            "run %d: batch %.2f s = %.0f candidates/s (processor %.2f s, rendax's %.2f), peak "
            "gleanwell %.1f MiB, rendax %.1f MiB | parts %.2f s (processor %.2f s): conversions "
            "%.2f s (%.2f, rendax's %.2f), updates %.2f s (%.2f) | batch / parts %.2f, "
            "processor %.2f\n",
            run, batch.seconds, candidates / batch.seconds, batch.processorSeconds,
            batch.serverSeconds, batch.programPeakKiB / 1024.0, batch.serverPeakKiB / 1024.0,
            partsSeconds, partsCpu, parts.convertSeconds, parts.convertProcessorSeconds,
            parts.serverSeconds, parts.updateSeconds, parts.updateProcessorSeconds,
            batch.seconds / partsSeconds, batch.processorSeconds / partsCpu);
        std::printf(
            "       interleaved in one process: %.2f s (processor %.2f s, rendax's %.2f) | "
            "batch / interleaved %.2f\n",
            interleaved.seconds, interleaved.processorSeconds, interleaved.serverSeconds,
            batch.seconds / interleaved.seconds);
        std::fflush(stdout);
        figures.batchSeconds.push_back(batch.seconds);
        figures.rate.push_back(candidates / batch.seconds);
        figures.batchCpu.push_back(batch.processorSeconds);
        figures.partsSeconds.push_back(partsSeconds);
        figures.partsCpu.push_back(partsCpu);
        figures.convertSeconds.push_back(parts.convertSeconds);
        figures.convertCpu.push_back(parts.convertProcessorSeconds);
        figures.updateSeconds.push_back(parts.updateSeconds);
        figures.updateCpu.push_back(parts.updateProcessorSeconds);
        figures.ratio.push_back(batch.seconds / partsSeconds);
        figures.cpuRatio.push_back(batch.processorSeconds / partsCpu);
        figures.programMiB.push_back(batch.programPeakKiB / 1024.0);
        figures.serverMiB.push_back(batch.serverPeakKiB / 1024.0);
        figures.batchServerCpu.push_back(batch.serverSeconds);
        figures.partsServerCpu.push_back(parts.serverSeconds);
        figures.interleavedSeconds.push_back(interleaved.seconds);
        figures.interleavedCpu.push_back(interleaved.processorSeconds);
        figures.interleavedServerCpu.push_back(interleaved.serverSeconds);
        figures.interleavedRatio.push_back(batch.seconds / interleaved.seconds);
    }
    const auto& f = figures;
    std::printf("median of %d runs, %d candidates (elapsed; processor time in brackets):\n", runs,
                candidates);
    std::printf(
        "  gleanwell --batch: %.2f s (%.2f, of which rendax %.2f), %.0f candidates/s "
        "(target >= 150)\n",
        Median(f.batchSeconds), Median(f.batchCpu), Median(f.batchServerCpu), Median(f.rate));
    std::printf(
        "  parts:             %.2f s (%.2f): conversions %.2f s (%.2f, of which rendax "
        "%.2f), updates %.2f s (%.2f)\n",
        Median(f.partsSeconds), Median(f.partsCpu), Median(f.convertSeconds), Median(f.convertCpu),
        Median(f.partsServerCpu), Median(f.updateSeconds), Median(f.updateCpu));
    // The targets appear only in the printed text; nothing here checks them.
    std::printf("  batch / parts:     %.2f (%.2f); target <= 1.3\n", Median(f.ratio),
                Median(f.cpuRatio));
    std::printf(
        "  interleaved:       %.2f s (%.2f, of which rendax %.2f); batch / interleaved "
        "%.2f\n",
        Median(f.interleavedSeconds), Median(f.interleavedCpu), Median(f.interleavedServerCpu),
        Median(f.interleavedRatio));
    std::printf("  peak memory:       gleanwell %.1f MiB, rendax %.1f MiB\n\n",
                Median(f.programMiB), Median(f.serverMiB));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList sizes =
        QString::fromLocal8Bit(argc > 1 ? argv[1] : "2000,10000").split(u',', Qt::SkipEmptyParts);
    // atoi gives 0 for a non-number, which the check below rejects.
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // Points GLEANWELL_SYSTEM_DIR at this executable's folder unless it is already set. The
    // spawned program inherits it through environ.
    if (qEnvironmentVariableIsEmpty("GLEANWELL_SYSTEM_DIR")) {
        qputenv("GLEANWELL_SYSTEM_DIR", QCoreApplication::applicationDirPath().toLocal8Bit());
    }
    try {
        for (const QString& size : sizes) {
            const int candidates = size.toInt();
            // Checked per size, so with "2000,x" the 2000 size runs in full before the usage
            // message and exit code 2.
            if (candidates <= 0 || runs <= 0) {
                std::fprintf(stderr, "usage: %s [SIZES=2000,10000] [RUNS=3]\n", argv[0]);
                return 2;
            }
            RunSize(candidates, runs);
        }
    } catch (const Error& error) {
        // The database library's error carries a description and a number; both are printed before
        // exiting with 1.
        std::fprintf(stderr, "%s (%ld)\n", qPrintable(error.Description()), error.Number());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
