// Locating resumes as the run does: ResumeLocator::GetResumeFileName for every candidate of a
// dynaset walk over an encrypted file database, against one folder of many files whose names
// differ in letter case from what the records say (and partly in extension, so that several
// probes happen). Beside it, on the first candidates of the same walk, the same probes made
// one by one with FileExists, which matches the folder's entries again for every probe.
//
//   resume_location_bench [CANDIDATES=10000] [FILES=100000] [NAIVE=200] [RUNS=5]
//
// GLEANWELL_BENCH_DIR chooses where the work folder lives (default TMPDIR or /tmp).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "bench_host.h"
#include "database/database.h"
#include "database/schema.h"
#include "run/resume_location.h"
#include "shell/files.h"
#include "shell/text_routines.h"

using namespace gleanwell;
using namespace gleanwell::bench;

namespace {

const QString kPassword = QStringLiteral("bench key");
const QString kResumeFolder = QStringLiteral("C:\\Resumes\\");
const char* const kSurnames[] = {
    "Smith",  "Jones",   "Williams", "Brown",  "Taylor", "Davies",   "Evans",   "Wilson",
    "Thomas", "Roberts", "Johnson",  "Lewis",  "Walker", "Robinson", "Wood",    "Thompson",
    "White",  "Watson",  "Jackson",  "Wright", "Green",  "Harris",   "Cooper",  "King",
    "Lee",    "Martin",  "Clarke",   "James",  "Morgan", "Hughes",   "Edwards", "Hill",
    "Moore",  "Clark",   "Harrison", "Scott",  "Young",  "Morris",   "Hall",    "Ward"};
constexpr int kSurnameCount = int(sizeof kSurnames / sizeof kSurnames[0]);

// The file names on disk: "Smith_00042.doc", three in five Word files, the rest RTF and PDF.
QString DiskStem(int file) {
    return QStringLiteral("%1_%2")
        .arg(QLatin1String(kSurnames[file % kSurnameCount]))
        .arg(file, 5, 10, QChar(u'0'));
}
QString DiskExtension(int file) {
    const int slot = file % 20;
    return slot < 12 ? QStringLiteral(".doc")
                     : (slot < 17 ? QStringLiteral(".rtf") : QStringLiteral(".pdf"));
}

// What a candidate's record says. One in fifty names a file that is not there (every probe
// misses); the others, in turns: the stem in lower case without extension, the whole name in
// upper case, the stem as on disk without extension, the exact name.
QString StoredName(int candidate, int file) {
    if (candidate % 50 == 49) {
        return DiskStem(file).toLower() + QStringLiteral("x");
    }
    switch ((candidate / 10) % 4) {
        case 0:
            return DiskStem(file).toLower();
        case 1:
            return (DiskStem(file) + DiskExtension(file)).toUpper();
        case 2:
            return DiskStem(file);
        default:
            return DiskStem(file) + DiskExtension(file);
    }
}

void MakeFolder(const QString& folder, int files) {
    QDir().mkpath(folder);
    for (int file = 0; file < files; ++file) {
        const QByteArray path =
            QFile::encodeName(folder + u'/' + DiskStem(file) + DiskExtension(file));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, "resume\n", 7) != 7) {
            throw std::runtime_error("cannot create " + path.toStdString());
        }
        ::close(fd);
    }
    // A folder changed within the last two seconds is listed again at every missed probe (its
    // listing could be stale within the time stamps' granularity); a resume folder in use was
    // last changed long before a run, so its time is set an hour back.
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0);
}

void MakeDatabase(const QString& path, int candidates, int files) {
    DBEngine engine;
    auto db = engine.CreateDatabase(path, kPassword);
    CreateHostSchema(*db, SchemaDialect::Sqlite);
    const QDateTime created(QDate(2024, 3, 1), QTime(10, 0));
    const int stride = files / candidates;
    db->Execute(QStringLiteral("BEGIN"));
    for (int k = 0; k < candidates; ++k) {
        const int file = k * stride + k % stride;
        const QString first = QStringLiteral("Ann%1").arg(k);
        const QString last = QLatin1String(kSurnames[file % kSurnameCount]);
        db->Execute(QStringLiteral("INSERT INTO Consultants (ConsIntID, DisplayName, FirstName, "
                                   "LastName, EMail1, HomePhone, City, ResumeDir, ResumeFile, "
                                   "Employee, Archived, CreateDate, EditDate) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {k + 1, first + u' ' + last, first, last,
                     first.toLower() + QStringLiteral("@example.com"),
                     QStringLiteral("+44 20 7946 %1").arg(k % 10000, 4, 10, QChar(u'0')),
                     QStringLiteral("London"), kResumeFolder, StoredName(k, file), false, false,
                     created, created});
    }
    db->Execute(QStringLiteral("COMMIT"));
}

// The locator's probes in its order, each answered by `exists`: the stored name when its type
// is listed, else the name as it is and with each extension in turn, up to the first that
// exists. Counts the probes made.
template <typename Exists>
bool ProbeInTurn(const Recordset& record, int& probes, Exists exists) {
    const auto text = [&record](const char* column) {
        const QVariant value = record.Value(QString::fromLatin1(column));
        return value.isNull() ? QString() : value.toString();
    };
    const QString folder = TrimSpaces(text("ResumeDir"));
    const QString stored = text("ResumeFile");
    const QString name = TrimSpaces(stored);
    const qsizetype type =
        kResumeExtensions.indexOf((u'.' + GetExtension(stored, false)).toLower());
    if (type >= 0 && type < kListedResumeTypes) {
        ++probes;
        return exists(folder + name);
    }
    QStringList tries{folder + name};
    for (const QString& extension : kResumeExtensions) {
        tries.append(folder + name + extension);
    }
    for (const QString& probe : tries) {
        ++probes;
        if (exists(probe)) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<Recordset> OpenWalk(Database& db) {
    return db.OpenRecordset(
        QStringLiteral("SELECT * FROM Consultants WHERE  CreateDate >= #1/1/1980# "),
        RecordsetType::Dynaset, 0, LockType::Pessimistic);
}

// The rows of the FileExists sample: spread over the walk so that they mix the stored forms
// and the extensions as the whole set does.
bool InSample(int row, int candidates, int sample) {
    if (sample <= 0) {
        return false;
    }
    const int stride = std::max(1, candidates / sample);
    const int i = row / stride;
    return i < sample && row == i * stride + i % stride;
}

// The processor time of the calling thread, in nanoseconds: less disturbed by the other jobs
// of a shared machine than the wall-clock time.
qint64 ThreadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Where the first listing's time goes: the steps of the locator's listing done one at a time
// on the same folder (processor time of each), and the listing a single reserved hash of
// case-folded names would need instead (the lesser name kept where two differ only in case,
// so no sort and no second hash).
struct ListingCosts {
    double readMs = 0;        // readdir, names decoded into a list
    double sortMs = 0;        // the list sorted
    double exactHashMs = 0;   // name -> name, reserved
    double foldMs = 0;        // toCaseFolded of every name
    double foldedHashMs = 0;  // folded name -> name, contains then insert, not reserved
    double singleHashMs = 0;  // the alternative: fold and insert into one reserved hash
};

ListingCosts MeasureListing(const QString& folder) {
    ListingCosts costs;
    const auto since = [](qint64 start) { return double(ThreadCpuNs() - start) / 1e6; };
    qint64 start = ThreadCpuNs();
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        return costs;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"." && name != u".." && entry->d_type == DT_REG) {
            names.append(name);
        }
    }
    ::closedir(dir);
    costs.readMs = since(start);
    const QStringList unsorted = names;

    start = ThreadCpuNs();
    names.sort();
    costs.sortMs = since(start);

    start = ThreadCpuNs();
    QHash<QString, QString> exactNames;
    exactNames.reserve(names.size());
    for (const QString& name : names) {
        exactNames.insert(name, name);
    }
    costs.exactHashMs = since(start);

    start = ThreadCpuNs();
    QStringList folded;
    folded.reserve(names.size());
    for (const QString& name : names) {
        folded.append(name.toCaseFolded());
    }
    costs.foldMs = since(start);

    start = ThreadCpuNs();
    QHash<QString, QString> foldedNames;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!foldedNames.contains(folded[i])) {
            foldedNames.insert(folded[i], names[i]);
        }
    }
    costs.foldedHashMs = since(start);

    start = ThreadCpuNs();
    QHash<QString, QString> single;
    single.reserve(unsorted.size());
    for (const QString& name : unsorted) {
        QString& kept = single[name.toCaseFolded()];
        if (kept.isEmpty() || name < kept) {
            kept = name;
        }
    }
    costs.singleHashMs = since(start);
    if (single.size() != foldedNames.size() || exactNames.size() != unsorted.size()) {
        throw std::runtime_error("the listings differ");
    }
    return costs;
}

// Elapsed (wall-clock) and processor time of some work, in microseconds.
struct Cost {
    double wall = 0;
    double cpu = 0;
};

// Times calls one by one on both clocks.
class Stopwatch {
  public:
    void Start() {
        m_cpu = ThreadCpuNs();
        m_clock.start();
    }
    Cost Stop() const {
        const qint64 wall = m_clock.nsecsElapsed();
        return {double(wall) / 1e3, double(ThreadCpuNs() - m_cpu) / 1e3};
    }

  private:
    QElapsedTimer m_clock;
    qint64 m_cpu = 0;
};

struct RunFigures {
    Cost firstCall;     // the first candidate: lists the folder
    Cost firstPass;     // per candidate, the first listing included
    Cost steady;        // per candidate, second pass on the same locator
    Cost walk;          // per row: MoveNext (reads the row by its key)
    Cost sampleSteady;  // per candidate, the second pass on the sample rows
    Cost naive;         // per candidate, FileExists per probe, sample rows
    double probes = 0;  // probes per candidate, whole set
    double sampleProbes = 0;
    int found = 0;
    int sampleFound = 0;
    int naiveFound = 0;
};

Cost PerItem(Cost total, int count) {
    return {total.wall / std::max(count, 1), total.cpu / std::max(count, 1)};
}

void Add(Cost& total, Cost part) {
    total.wall += part.wall;
    total.cpu += part.cpu;
}

RunFigures RunOnce(Database& db, const QString& programFolder, int candidates, int sample) {
    RunFigures figures;
    ResumeLocator locator(programFolder + QStringLiteral("/NoSuch.ini"), programFolder);
    Stopwatch watch;
    for (int pass = 0; pass < 2; ++pass) {
        auto rs = OpenWalk(db);
        Cost locate;
        Cost walk;
        Cost sampled;
        int rows = 0;
        int found = 0;
        while (!rs->EndOfSet()) {
            QString path;
            bool sameType = false;
            watch.Start();
            const bool hit = locator.GetResumeFileName(*rs, {}, path, sameType);
            const Cost call = watch.Stop();
            Add(locate, call);
            found += hit ? 1 : 0;
            if (pass == 0 && rows == 0) {
                figures.firstCall = call;
            }
            if (pass == 1 && InSample(rows, candidates, sample)) {
                Add(sampled, call);
                figures.sampleFound += hit ? 1 : 0;
            }
            ++rows;
            watch.Start();
            rs->MoveNext();
            Add(walk, watch.Stop());
        }
        if (pass == 0) {
            figures.firstPass = PerItem(locate, rows);
            figures.walk = PerItem(walk, rows);
            figures.found = found;
        } else {
            figures.steady = PerItem(locate, rows);
            figures.sampleSteady = PerItem(sampled, sample);
        }
    }

    // The probes the whole set needs, answered by the locator's listing (not timed).
    int probes = 0;
    int rows = 0;
    for (auto rs = OpenWalk(db); !rs->EndOfSet(); rs->MoveNext()) {
        ProbeInTurn(*rs, probes,
                    [&locator](const QString& path) { return !locator.FindFile(path).isEmpty(); });
        ++rows;
    }
    figures.probes = double(probes) / std::max(rows, 1);

    probes = 0;
    rows = 0;
    Cost naive;
    for (auto rs = OpenWalk(db); !rs->EndOfSet(); rs->MoveNext(), ++rows) {
        if (!InSample(rows, candidates, sample)) {
            continue;
        }
        watch.Start();
        figures.naiveFound +=
            ProbeInTurn(*rs, probes, [](const QString& path) { return FileExists(path); }) ? 1 : 0;
        Add(naive, watch.Stop());
    }
    figures.naive = PerItem(naive, sample);
    figures.sampleProbes = double(probes) / std::max(sample, 1);
    return figures;
}

// What one Start and Stop of the stopwatch cost, which every per-call figure includes.
Cost StopwatchOverhead() {
    constexpr int kTimes = 10000;
    Stopwatch watch;
    Cost total;
    for (int i = 0; i < kTimes; ++i) {
        watch.Start();
        Add(total, watch.Stop());
    }
    return PerItem(total, kTimes);
}

// Medians of one figure over the runs, on both clocks.
struct Series {
    std::vector<double> wall;
    std::vector<double> cpu;
    void Add(Cost cost) {
        wall.push_back(cost.wall);
        cpu.push_back(cost.cpu);
    }
    double Wall() const { return Median(wall); }
    double Cpu() const { return Median(cpu); }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int candidates = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int naive = argc > 3 ? std::atoi(argv[3]) : 20;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    if (candidates <= 0 || files < candidates || naive < 0 || naive > candidates || runs <= 0) {
        std::fprintf(stderr, "usage: %s [CANDIDATES] [FILES>=CANDIDATES] [NAIVE] [RUNS]\n",
                     argv[0]);
        return 2;
    }
    try {
        BenchHost host;
        auto start = std::chrono::steady_clock::now();
        const QString folder = host.Native(QStringLiteral("Resumes"));
        MakeFolder(folder, files);
        std::printf("folder: %d files made in %.1f s\n", files, SecondsSince(start));
        start = std::chrono::steady_clock::now();
        const QString dbPath = host.Native(QStringLiteral("Data/Candidates.mdb"));
        QDir().mkpath(host.Native(QStringLiteral("Data")));
        MakeDatabase(dbPath, candidates, files);
        std::printf("database: %d candidates (encrypted) made in %.1f s\n", candidates,
                    SecondsSince(start));

        DBEngine engine;
        auto db = engine.OpenDatabase(dbPath, false, false, QStringLiteral(";pwd=") + kPassword);
        const QString programFolder = host.Native(QStringLiteral("Corvane"));
        QDir().mkpath(programFolder);

        Series firstCall, firstPass, steady, walk, naiveCost;
        std::vector<double> ratioFirst, ratioSteady, read, sort, exact, fold, folded, single;
        double probes = 0;
        double sampleProbes = 0;
        for (int run = 1; run <= runs; ++run) {
            const RunFigures f = RunOnce(*db, programFolder, candidates, naive);
            const ListingCosts l = MeasureListing(folder);
            std::printf(
                "run %d: locator %.1f us/candidate with the first listing (cpu %.1f), first call "
                "%.0f ms (cpu %.0f), steady %.2f us (cpu %.2f); walk %.1f us/row; found %d/%d, "
                "%.2f probes | FileExists, %d candidates: %.0f us each (cpu %.0f), %.2f probes, "
                "locator on them %.2f us; found %d/%d | listing steps (cpu ms): read %.0f, sort "
                "%.0f, exact hash %.0f, fold %.0f, folded hash %.0f; one reserved hash %.0f\n",
                run, f.firstPass.wall, f.firstPass.cpu, f.firstCall.wall / 1e3,
                f.firstCall.cpu / 1e3, f.steady.wall, f.steady.cpu, f.walk.wall, f.found,
                candidates, f.probes, naive, f.naive.wall, f.naive.cpu, f.sampleProbes,
                f.sampleSteady.wall, f.naiveFound, f.sampleFound, l.readMs, l.sortMs, l.exactHashMs,
                l.foldMs, l.foldedHashMs, l.singleHashMs);
            std::fflush(stdout);
            if (f.naiveFound != f.sampleFound) {
                std::fprintf(stderr, "the two ways found different files\n");
                return 1;
            }
            firstCall.Add(f.firstCall);
            firstPass.Add(f.firstPass);
            steady.Add(f.steady);
            walk.Add(f.walk);
            naiveCost.Add(f.naive);
            ratioFirst.push_back(f.naive.wall / f.firstPass.wall);
            ratioSteady.push_back(f.naive.wall / f.sampleSteady.wall);
            read.push_back(l.readMs);
            sort.push_back(l.sortMs);
            exact.push_back(l.exactHashMs);
            fold.push_back(l.foldMs);
            folded.push_back(l.foldedHashMs);
            single.push_back(l.singleHashMs);
            probes = f.probes;
            sampleProbes = f.sampleProbes;
        }
        const Cost overhead = StopwatchOverhead();
        std::printf(
            "\nmedians of %d runs, %d candidates, one folder of %d files "
            "(elapsed; processor time in brackets):\n",
            runs, candidates, files);
        std::printf(
            "  locator, first listing included: %.1f us per candidate (%.1f); "
            "target <= 50\n",
            firstPass.Wall(), firstPass.Cpu());
        std::printf("  first call (lists the folder):    %.0f ms (%.0f)\n", firstCall.Wall() / 1e3,
                    firstCall.Cpu() / 1e3);
        std::printf(
            "  locator, steady state:            %.2f us per candidate (%.2f), %.2f "
            "probes each\n",
            steady.Wall(), steady.Cpu(), probes);
        std::printf("  dynaset walk (MoveNext):          %.1f us per row (%.1f)\n", walk.Wall(),
                    walk.Cpu());
        std::printf(
            "  FileExists per probe:             %.0f us per candidate (%.0f), %d "
            "candidates, %.2f probes each\n",
            naiveCost.Wall(), naiveCost.Cpu(), naive, sampleProbes);
        std::printf(
            "  FileExists / locator:             %.0fx the first pass, %.0fx the steady "
            "state on the same rows\n",
            Median(ratioFirst), Median(ratioSteady));
        std::printf(
            "  the listing's steps (processor ms): read %.0f, sort %.0f, exact hash %.0f, "
            "fold %.0f, folded hash %.0f (sum %.0f); one reserved folded hash instead of "
            "the last four: %.0f\n",
            Median(read), Median(sort), Median(exact), Median(fold), Median(folded),
            Median(read) + Median(sort) + Median(exact) + Median(fold) + Median(folded),
            Median(single));
        std::printf(
            "  (each per-call figure includes the stopwatch's own %.2f us, %.2f processor)\n",
            overhead.wall, overhead.cpu);
    } catch (const Error& error) {
        std::fprintf(stderr, "%s (%ld)\n", qPrintable(error.Description()), error.Number());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
