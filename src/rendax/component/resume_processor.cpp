/*
 * Serves one component instance: a property store keyed by canonical name, a dispatcher for the
 * six methods, an optional trace log, and the three operations Convert, Parse and Extract. An
 * operation goes from CallMethod to Operate, which gets the text from ResumeText (a cached
 * conversion or a new one), matches skills, builds XML, writes the file for Extract, and reports
 * through one Done event. The last conversion and the skills data are process-wide, shared by all
 * instances, and each is guarded by its own mutex. The constructor runs Reset first, so every
 * property has a value before any request arrives.
 */
#include "resume_processor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/private_temp_folder.h"
#include "rendax/component/protocol.h"
#include "rendax/formats/converter.h"
#include "rendax/formats/encoding.h"
#include "rendax/ocr/ocr.h"

namespace gleanwell::rendax {

namespace {

// Sets how SetProperty checks and rewrites a value, and which default Reset stores.
enum class PropertyType { Integer, Text, Boolean };

// Where the value that starts at `at` ends in a connection text: a braced value at its closing
// brace ("}}" inside is a brace, ";" inside is part of it) and then at the next ";", as a driver
// reads "PWD={a;b}c;"; any other value at the next ";"; both at the end of the text when none.
std::size_t ConnectionValueEnd(const std::string& text, std::size_t at) {
    // Worked example for "PWD={a;b}c;d" with `at` = 4: the closing brace is at 8, so the search
    // for ";" starts at 9 and finds 10. The value is "{a;b}c". If the brace never closes, `from`
    // stays at the end and the value runs to the end of the text.
    std::size_t from = at;
    if (at < text.size() && text[at] == '{') {
        from = text.size();
        for (std::size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] == '}') {
                // A doubled "}}" is an escaped brace, so it is skipped and does not close the
                // value.
                if (i + 1 < text.size() && text[i + 1] == '}') {
                    ++i;
                    continue;
                }
                from = i + 1;
                break;
            }
        }
    }
    // A search from text.size() gives npos, which maps to the end of the text.
    const std::size_t end = text.find(';', from);
    return end == std::string::npos ? text.size() : end;
}

// The passwords of a connection text starred, so that no trace shows one: the values of "PWD"
// and "Password", in any case, with blanks around "=" or not ("PWD=x;" becomes "PWD=*****;"),
// braced or not. The Jet provider's "Database Password" value is the rest of the text: the
// client appends the password as it is, ";" and all.
std::string StarPassword(const std::string& text) {
    // The keys are lowercase and searched in the lowered copy, so matching ignores case. The
    // positions found there are then used on the original text. A key also matches inside a longer
    // word, such as "UserPwd", as long as "=" follows it.
    static constexpr std::string_view kKeys[] = {"pwd", "password"};
    static constexpr std::string_view kJetPrefix = "database";
    const std::string lower = LowerAscii(text);
    const auto isBlank = [&text](std::size_t i) { return text[i] == ' ' || text[i] == '\t'; };
    std::string starred;
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t key = std::string::npos;
        std::size_t keyLength = 0;
        // The earliest occurrence of either key is taken, so the keys are handled left to right.
        for (std::string_view candidate : kKeys) {
            const std::size_t found = lower.find(candidate, at);
            if (found < key) {
                key = found;
                keyLength = candidate.size();
            }
        }
        if (key == std::string::npos) {
            break;
        }
        std::size_t equals = key + keyLength;
        while (equals < text.size() && isBlank(equals)) {
            ++equals;
        }
        // Without "=" after the blanks this is not a key, for example "pwd" inside a value. The
        // search goes on just past it.
        if (equals >= text.size() || text[equals] != '=') {
            at = key + keyLength;
            continue;
        }
        std::size_t value = equals + 1;
        while (value < text.size() && isBlank(value)) {
            ++value;
        }
        // Steps back over blanks, so "Database   Password" is still seen as the Jet key.
        std::size_t before = key;
        while (before > 0 && isBlank(before - 1)) {
            --before;
        }
        const bool jet =
            before >= kJetPrefix.size() &&
            lower.compare(before - kJetPrefix.size(), kJetPrefix.size(), kJetPrefix) == 0;
        // A Jet value is starred to the end of the text unless it is braced. For example "Database
        // Password=a;b" becomes "Database Password=*****".
        const std::size_t end = jet && (value >= text.size() || text[value] != '{')
                                    ? text.size()
                                    : ConnectionValueEnd(text, value);
        // Copies everything up to the value, which keeps the key, the "=" and the blanks as
        // written.
        starred.append(text, copied, value - copied);
        // An empty value, as in "PWD=;", gets no stars, so the trace still shows that it was
        // empty.
        if (end > value) {
            starred += "*****";  // as many stars whatever the length
        }
        // The search resumes after the starred value, so key-like words inside a password are not
        // treated as keys.
        copied = end;
        at = end;
    }
    starred.append(text, copied, std::string::npos);
    return starred;
}

// A failed operation, and whether the same request would fail again.
class OperationFailure : public std::runtime_error {
  public:
    // Operate reads `lasting` from here and passes it on as the Done event's fourth text.
    OperationFailure(const std::string& reason, bool lasting)
        : std::runtime_error(reason), m_lasting(lasting) {}
    bool Lasting() const { return m_lasting; }

  private:
    bool m_lasting;
};

// Whether a resume file that could not be read would fail again: it is gone, not a file, or too
// large. A refused open or an I/O error may pass (a share that comes back, a permission fixed).
bool ReadFailureLasts(const std::string& path) {
    // Runs after the read has already failed, so it judges the path as it is at that moment.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // Only "does not exist" counts as lasting. Other stat errors, such as EACCES, may pass on
        // a retry.
        return errno == ENOENT || errno == ENOTDIR;
    }
    return !S_ISREG(status.st_mode) || static_cast<std::size_t>(status.st_size) > kMaxDocumentBytes;
}

// The outcome of the server's last conversion. The app's Extract converts the same file again
// right after its Convert, and a scanned resume takes seconds to read: the text (or the refusal)
// is kept for the document (its path and a hash of its bytes, which unlike the modification time
// also tells apart a file rewritten within the file system's time granularity) under the same
// OCR settings, so that a document is read once per candidate and one time budget covers both
// requests. Reading the file again costs little beside reading a scan.
struct LastConversion {
    struct Key {
        std::string path;
        std::size_t size = 0;
        std::size_t hash = 0;
        std::string settings;
        bool operator==(const Key&) const = default;
    };
    Key key;
    bool ok = false;
    std::string text;     // when ok
    std::string failure;  // otherwise; converters' refusals are lasting
};

std::mutex g_lastConversionMutex;
std::optional<LastConversion> g_lastConversion;

LastConversion::Key ConversionKey(const std::string& path, std::string_view bytes) {
    // The OCR settings are read from the environment on every call. Changing any of them between
    // requests forces a new conversion.
    const ocr::Settings settings = ocr::SettingsFromEnvironment();
    LastConversion::Key key;
    key.path = path;
    key.size = bytes.size();
    key.hash = std::hash<std::string_view>()(bytes);
    // Makes a text of the form "on <languages> <budget count>" or "off …", so two keys compare
    // equal only when all three settings match.
    key.settings = std::string(settings.enabled ? "on " : "off ") + settings.languages + " " +
                   std::to_string(settings.budget.count());
    return key;
}

// The plain text of the resume file; `reused` tells whether it is the last conversion's. Throws
// OperationFailure.
std::string ResumeText(const std::string& path, bool& reused) {
    // Cleared first so that every early throw leaves `reused` false.
    reused = false;
    if (path.empty()) {
        throw OperationFailure("No resume file name is set", true);
    }
    std::string bytes;
    // A failure to read is lasting or not according to ReadFailureLasts. The conversion below
    // decides its failures by the bytes alone.
    try {
        bytes = ReadDocumentFile(path);
    } catch (const ConversionError& error) {
        throw OperationFailure(error.what(), ReadFailureLasts(path));
    }
    LastConversion conversion;
    conversion.key = ConversionKey(path, bytes);
    {
        // The lock covers only the lookup and the store, not ConvertDocument. A slow scan
        // therefore does not block other instances. Two instances that convert the same file at
        // once both do the work, and the later store wins.
        const std::lock_guard<std::mutex> lock(g_lastConversionMutex);
        if (g_lastConversion && g_lastConversion->key == conversion.key) {
            reused = true;
            if (!g_lastConversion->ok) {
                // A cached refusal is thrown again as lasting, exactly as a fresh refusal is
                // below.
                throw OperationFailure(g_lastConversion->failure, true);
            }
            // Returns a copy made while the lock is held, because another thread may replace the
            // cache right after.
            return g_lastConversion->text;
        }
    }
    try {
        conversion.text = ConvertDocument(bytes);
        conversion.ok = true;
    } catch (const ConversionError& error) {
        conversion.failure = error.what();
    }
    {
        const std::lock_guard<std::mutex> lock(g_lastConversionMutex);
        // Stores successes and refusals alike. There is only one entry, so any other document
        // replaces it.
        g_lastConversion = conversion;
    }
    if (!conversion.ok) {
        // The converters judge the bytes alone: the same bytes are refused the same way again.
        throw OperationFailure(conversion.failure, true);
    }
    return std::move(conversion.text);
}

}  // namespace

struct ResumeProcessor::Property {
    // Points into the string literals of kProperties, which have static storage, so the view never
    // dangles.
    std::string_view name;
    PropertyType type;
};

namespace {

// These spellings are the canonical names: the keys of m_values and what error messages show.
constexpr std::array<std::pair<std::string_view, PropertyType>, 14> kProperties = {{
    {"ClientType", PropertyType::Integer},
    {"TableName", PropertyType::Text},
    {"SingularName", PropertyType::Text},
    {"ResumeFileName", PropertyType::Text},
    {"XMLResumeFileName", PropertyType::Text},
    {"ResumeContent", PropertyType::Text},
    {"XMLResume", PropertyType::Text},
    {"PutResumeContentInXML", PropertyType::Boolean},
    {"CleanupPhoneNumbers", PropertyType::Boolean},
    {"DataBaseEngine", PropertyType::Text},
    {"dbCorvane", PropertyType::Text},
    {"ConnectString", PropertyType::Text},
    {"DebugMode", PropertyType::Boolean},
    {"DoneReceived", PropertyType::Boolean},
}};

// IsMethod reads this list, but CallMethod has its own chain of names, so the two must be kept in
// step.
constexpr std::array<std::string_view, 6> kMethods = {"Reset",   "Prepare", "StartDebug",
                                                      "Convert", "Parse",   "Extract"};

std::string DefaultValue(PropertyType type) {
    switch (type) {
        case PropertyType::Integer:
            return "0";
        case PropertyType::Boolean:
            return "False";
        case PropertyType::Text:
            return "";
    }
    // Reached only if `type` holds a value outside the enumeration.
    return "";
}

}  // namespace

const SkillsData& SharedSkillsData() {
    static std::mutex mutex;
    static std::unique_ptr<SkillsData> data;
    // The lock is held during the load, so threads that call at the same time wait for one load.
    // If Load throws, `data` stays null and the next call tries again.
    std::lock_guard<std::mutex> lock(mutex);
    if (!data) {
        data = std::make_unique<SkillsData>(Taxonomy::Load(Taxonomy::DefaultFolder()));
    }
    return *data;
}

std::string PrivateTempFolder() {
    // The same folder as the program's, found by the same routine.
    std::string folder = FindPrivateTempFolder();
    // An empty folder name is how FindPrivateTempFolder reports failure.
    if (folder.empty()) {
        throw std::runtime_error("No private temporary folder can be made");
    }
    return folder;
}

void WriteFileAtomically(const std::string& path, std::string_view content) {
    // mkstemp fills in the six X's and creates the file in the target's own directory. The rename
    // then stays within one file system and replaces `path` in one step: readers see either the
    // old file or the whole new one.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        throw std::runtime_error("Cannot create a file beside " + path + ": " +
                                 std::strerror(errno));
    }
    std::size_t written = 0;
    bool ok = true;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        // Retries interrupted writes. Partial writes continue from `written`. A return of 0 counts
        // as a failure, so the loop cannot spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Saves the write error before fchmod and close can change errno.
    const int error = errno;
    ::fchmod(fd, 0644);
    if (::close(fd) != 0)
        ok = false;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameError = ok ? errno : error;
        ::unlink(temporary.c_str());
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(renameError));
    }
}

ResumeProcessor::ResumeProcessor(ProcessorEvents& events, SkillsSource skills)
    : m_events(events), m_skills(std::move(skills)) {
    Reset();
}

ResumeProcessor::~ResumeProcessor() = default;

// Worked example: "CLIENTTYPE" is lowered to "clienttype" and matches the entry "ClientType". The
// returned pointer gives back the canonical spelling.
const ResumeProcessor::Property* ResumeProcessor::FindProperty(std::string_view name) {
    // Built once, on first use, from kProperties. The search is linear, which is enough for 14
    // entries.
    static const std::array<Property, kProperties.size()> properties = [] {
        std::array<Property, kProperties.size()> list{};
        for (std::size_t i = 0; i < kProperties.size(); ++i) {
            list[i] = Property{kProperties[i].first, kProperties[i].second};
        }
        return list;
    }();
    const std::string lower = LowerAscii(name);
    for (const Property& property : properties) {
        if (LowerAscii(property.name) == lower)
            return &property;
    }
    return nullptr;
}

void ResumeProcessor::SetProperty(std::string_view name, std::string_view value) {
    const Property* property = FindProperty(name);
    if (property == nullptr) {
        throw ComponentError("Unknown property: " + std::string(name));
    }
    std::string canonical(value);
    // Booleans are stored as "True" or "False", so "-1" becomes "True". Flag depends on this when
    // it compares with "True".
    if (property->type == PropertyType::Boolean) {
        const std::optional<bool> flag = ParseBoolean(value);
        if (!flag) {
            throw ComponentError("Property " + std::string(property->name) +
                                 " takes a Boolean, not \"" + std::string(value) + "\"");
        }
        canonical = BooleanText(*flag);
    } else if (property->type == PropertyType::Integer) {
        // strtoll skips leading blanks and reads base 10, so " 007" is stored as "7". "7x", an
        // empty text and out-of-range numbers are rejected. The value stays unchanged whenever
        // this throws.
        char* end = nullptr;
        const std::string text(value);
        errno = 0;
        const long long number = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || end == nullptr || *end != '\0' || errno == ERANGE) {
            throw ComponentError("Property " + std::string(property->name) +
                                 " takes an integer, not \"" + text + "\"");
        }
        canonical = std::to_string(number);
    }
    m_values[std::string(property->name)] = std::move(canonical);
    // These two hold whole documents, so they are left out of the trace. Every other value is
    // traced with its passwords starred.
    if (property->name != "ResumeContent" && property->name != "XMLResume") {
        Trace(std::string(property->name) + " = " +
              StarPassword(m_values[std::string(property->name)]));
    }
}

std::string ResumeProcessor::GetProperty(std::string_view name) const {
    const Property* property = FindProperty(name);
    if (property == nullptr) {
        throw ComponentError("Unknown property: " + std::string(name));
    }
    return Value(property->name);
}

// Expects a canonical name. An unknown one gives a static empty string instead of throwing.
const std::string& ResumeProcessor::Value(std::string_view name) const {
    static const std::string kEmpty;
    const auto found = m_values.find(std::string(name));
    return found == m_values.end() ? kEmpty : found->second;
}

bool ResumeProcessor::Flag(std::string_view name) const {
    // Exact comparison is enough, because SetProperty and Reset only ever store "True" or "False".
    return Value(name) == "True";
}

bool ResumeProcessor::IsMethod(std::string_view name) {
    const std::string lower = LowerAscii(name);
    for (std::string_view method : kMethods) {
        if (LowerAscii(method) == lower)
            return true;
    }
    return false;
}

void ResumeProcessor::CallMethod(std::string_view name) {
    const std::string lower = LowerAscii(name);
    // Names are matched without regard to case. Operate receives the canonical spelling, which
    // then becomes the Done event's `what`.
    if (lower == "reset") {
        Reset();
    } else if (lower == "prepare") {
        Prepare();
    } else if (lower == "startdebug") {
        StartDebug();
    } else if (lower == "convert") {
        Operate("Convert");
    } else if (lower == "parse") {
        Operate("Parse");
    } else if (lower == "extract") {
        Operate("Extract");
    } else {
        throw ComponentError("Unknown method: " + std::string(name));
    }
}

void ResumeProcessor::Reset() {
    // Overwrites every property, so values set earlier are lost. Because DebugMode becomes False,
    // the trace closed below is not reopened.
    for (const auto& [name, type] : kProperties) {
        m_values[std::string(name)] = DefaultValue(type);
    }
    if (m_traceOpen) {
        m_trace.close();
        m_traceOpen = false;
    }
}

void ResumeProcessor::Prepare() {
    std::string fault;
    // The checks run in order and only the first fault is reported. Prepare never throws, and it
    // never stops a later operation.
    if (Value("ClientType") != "1") {
        fault = "ClientType is " + Value("ClientType") + ", not 1";
    } else if (Value("ResumeFileName").empty()) {
        fault = "No resume file name is set";
    } else if (const std::string engine = LowerAscii(Value("DataBaseEngine"));
               !engine.empty() && engine != "msaccess" && engine != "sqlserver") {
        fault = "Unknown database engine: " + Value("DataBaseEngine");
    }
    if (!fault.empty()) {
        Trace("Prepare: " + fault);
        m_events.Message("Prepare: " + fault);
    } else {
        Trace("Prepare: ready (table " + Value("TableName") + ", engine " +
              Value("DataBaseEngine") + ")");
    }
}

void ResumeProcessor::StartDebug() {
    // Opening again would do nothing new. The log is opened in append mode, so traces from earlier
    // runs are kept.
    if (m_traceOpen)
        return;
    try {
        const std::string path = PrivateTempFolder() + "/rendax-trace.log";
        m_trace.open(path, std::ios::app);
        m_traceOpen = m_trace.is_open();
        if (m_traceOpen) {
            m_events.Message("Tracing to " + path);
        }
    } catch (const std::exception& error) {
        // A missing folder is reported as a Message and not thrown, so Trace and Operate go on
        // without a log.
        m_events.Message(std::string("No trace: ") + error.what());
    }
}

void ResumeProcessor::Trace(std::string_view line) {
    // DebugMode opens the log lazily. Once open, tracing goes on even after DebugMode is turned
    // off, until Reset closes the log.
    if (!m_traceOpen && !Flag("DebugMode"))
        return;
    if (!m_traceOpen) {
        StartDebug();
        if (!m_traceOpen)
            return;
    }
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Each line gets a local time stamp and the process id, and is flushed at once so that it
    // survives a crash.
    m_trace << stamp << " [" << ::getpid() << "] " << line << '\n';
    m_trace.flush();
}

void ResumeProcessor::Operate(const std::string& what) {
    // Cleared before any work, so a DoneReceived set by the caller always refers to a Done from an
    // earlier operation.
    m_values["DoneReceived"] = "False";
    // The reference stays valid because std::map nodes do not move and this method never writes
    // ResumeFileName.
    const std::string& path = Value("ResumeFileName");
    Trace(what + " " + path);
    bool ok = false;
    bool lasting = false;
    std::string message;
    try {
        bool reused = false;
        std::string text = ResumeText(path, reused);
        if (reused) {
            Trace(what + ": the text of the last conversion of this file");
        }
        if (what == "Convert") {
            m_values["ResumeContent"] = std::move(text);
        } else {
            const SkillsData* skills = nullptr;
            // The skills data is loaded only when Parse or Extract needs it. A failed load is not
            // lasting, because the next call tries again.
            try {
                skills = &m_skills();
            } catch (const std::exception& error) {
                throw OperationFailure(
                    std::string("The skills taxonomy cannot be loaded: ") + error.what(), false);
            }
            const std::vector<std::uint32_t> found = skills->matcher.Find(text);
            // Only Parse can embed the text. Extract's XML never contains it.
            const bool withText = what == "Parse" && Flag("PutResumeContentInXML");
            std::string xml = MakeSkillsXml(skills->taxonomy, found, Value("SingularName"),
                                            withText ? &text : nullptr);
            if (what == "Extract") {
                const std::string& target = Value("XMLResumeFileName");
                if (target.empty()) {
                    throw OperationFailure("No XML file name is set", true);
                }
                try {
                    // The file is written before XMLResume is set, so a failed write leaves
                    // XMLResume as it was.
                    WriteFileAtomically(target, xml);
                } catch (const std::exception& error) {
                    throw OperationFailure(error.what(), false);
                }
            }
            m_values["XMLResume"] = std::move(xml);
            Trace(what + ": " + std::to_string(found.size()) + " skills");
        }
        ok = true;
    } catch (const OperationFailure& failure) {
        message = failure.what();
        lasting = failure.Lasting();
    } catch (const std::exception& error) {
        // Any other failure, such as memory running out, is reported as not lasting.
        message = std::string("The document could not be processed: ") + error.what();
    }
    Trace(what +
          (ok ? ": done" : ": failed" + std::string(lasting ? " for good: " : ": ") + message));
    // Raised before CallMethod returns, with `lasting` true only when `ok` is false.
    m_events.Done(what, ok, message, lasting);
}

}  // namespace gleanwell::rendax
