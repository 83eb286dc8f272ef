/*
 * Parses ".reg" text into a map from normalized key paths to keys, each holding values by
 * case-folded name together with the name as written, and answers key and value lookups from that
 * map. AddFileContents decodes the bytes and walks the lines with LineReader. For each key or
 * value line it uses the small parsers (quoted text, hex numbers, hex byte lists) to build
 * RegistryValue bytes in Windows layout. LoadSystemRegistry merges every readable hive file in
 * order and supplies the Shell Folders key when it is absent. SystemRegistry keeps the last result
 * behind a mutex and reuses it while the file list, environment and file stamps match and the
 * files had settled.
 */
#include "registry_hive.h"

#include "detail/config_text.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <ctime>
#include <memory>
#include <mutex>

#include <array>

namespace gleanwell {

using detail::IsBlankChar;
using detail::TrimBlanks;

namespace {

const QString kShellFoldersKey = QStringLiteral(
    "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

// The root key a path begins with, by any of its names, in its full name.
QString RootKeyName(QStringView name) {
    struct Root {
        const char16_t* full;
        const char16_t* shortName;
    };
    static constexpr std::array<Root, 5> kRoots = {{
        {u"HKEY_CLASSES_ROOT", u"HKCR"},
        {u"HKEY_CURRENT_USER", u"HKCU"},
        {u"HKEY_LOCAL_MACHINE", u"HKLM"},
        {u"HKEY_USERS", u"HKU"},
        {u"HKEY_CURRENT_CONFIG", u"HKCC"},
    }};
    for (const Root& root : kRoots) {
        // Either the full or the short name matches, ignoring case; "hkcu" gives
        // "HKEY_CURRENT_USER". The empty result marks an unknown root.
        if (name.compare(QStringView(root.full), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringView(root.shortName), Qt::CaseInsensitive) == 0) {
            return QString::fromUtf16(root.full);
        }
    }
    return {};
}

QByteArray Utf16Bytes(const QString& text) {
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        // The low byte comes first: 'A' (0x0041) becomes 41 00. The two zero bytes after the loop
        // are the terminating NUL, so "AB" becomes six bytes.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append('\0');
    bytes.append('\0');
    return bytes;
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// Parses 1 to 8 hex digits; nothing for anything else.
std::optional<std::uint32_t> ParseHex32(QStringView digits) {
    // More than 8 digits would overflow 32 bits, so such input is refused instead of wrapping.
    // "ff" gives 255.
    if (digits.isEmpty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    for (QChar c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            return std::nullopt;
        }
        number = (number << 4) | std::uint32_t(digit);
    }
    return number;
}

// A quoted text starting at text[pos] == '"', with "\\" and "\"" as escapes. On success pos
// is just after the closing quote.
std::optional<QString> ParseQuoted(QStringView text, qsizetype& pos) {
    if (pos >= text.size() || text[pos] != u'"') {
        return std::nullopt;
    }
    QString result;
    for (qsizetype i = pos + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            pos = i + 1;
            return result;
        }
        // Only these two escapes are consumed. A backslash before any other character, or at the
        // end, is kept as written, so "a\x" yields a\x.
        if (c == u'\\' && i + 1 < text.size() && (text[i + 1] == u'\\' || text[i + 1] == u'"')) {
            result.append(text[++i]);
        } else {
            result.append(c);
        }
    }
    // On failure `pos` is left unchanged.
    return std::nullopt;  // no closing quote
}

// "xx,xx,..." (blanks allowed around each byte, empty items skipped) to bytes.
std::optional<QByteArray> ParseHexBytes(QStringView list) {
    QByteArray bytes;
    bytes.reserve(list.size() / 3 + 1);
    qsizetype start = 0;
    // The `<=` lets the last item after the final comma be handled: when no comma is left, `comma`
    // becomes the size and `start` passes it. For example, "01,,ff" gives two bytes and skips the
    // empty middle item. An empty list gives no bytes.
    while (start <= list.size()) {
        qsizetype comma = list.indexOf(u',', start);
        if (comma < 0) {
            comma = list.size();
        }
        const QStringView item = TrimBlanks(list.mid(start, comma - start));
        if (!item.isEmpty()) {
            // Items longer than two digits are refused, even though ParseHex32 would take "100".
            if (item.size() > 2) {
                return std::nullopt;
            }
            const auto byte = ParseHex32(item);
            if (!byte) {
                return std::nullopt;
            }
            bytes.append(char(*byte));
        }
        start = comma + 1;
    }
    return bytes;
}

// Splits text into lines (LF or CR LF), without their ends.
class LineReader {
  public:
    explicit LineReader(const QString& text) : m_text(text) {}

    bool Next(QStringView& line) {
        // The second test stops a text ending in "\n" from yielding an extra empty line, while an
        // empty text still yields one empty line. For example, "a\n" gives only "a".
        if (m_pos > m_text.size() || (m_pos == m_text.size() && m_pos > 0)) {
            return false;
        }
        qsizetype end = m_text.indexOf(u'\n', m_pos);
        if (end < 0) {
            end = m_text.size();
        }
        line = QStringView(m_text).mid(m_pos, end - m_pos);
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        m_pos = end + 1;
        ++m_number;
        return true;
    }

    int Number() const { return m_number; }

  private:
    // This is only a reference, so the text must outlive the reader; AddFileContents keeps `*text`
    // for the whole loop.
    const QString& m_text;
    qsizetype m_pos = 0;
    int m_number = 0;
};

}  // namespace

QString RegistryValue::Utf16Text() const {
    QString text;
    text.reserve(data.size() / 2);
    // The bytes are paired low byte first; the loop bound drops an odd last byte.
    for (qsizetype i = 0; i + 1 < data.size(); i += 2) {
        text.append(QChar(char16_t(static_cast<unsigned char>(data[i]) |
                                   (static_cast<unsigned char>(data[i + 1]) << 8))));
    }
    return text;
}

QString RegistryHive::NormalizeKeyPath(const QString& fullPath) {
    // Empty parts are skipped, so doubled and trailing backslashes collapse: "HKLM\\Software\"
    // becomes "hkey_local_machine\software". Only the root part is trimmed; blanks inside subkey
    // names are kept.
    const QList<QStringView> parts = QStringView(fullPath).split(u'\\', Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return {};
    }
    QString result = RootKeyName(TrimBlanks(parts.front()));
    if (result.isEmpty()) {
        return {};
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        result.append(u'\\');
        result.append(parts[i]);
    }
    return result.toCaseFolded();
}

void RegistryHive::DeleteKey(const QString& normalizedPath) {
    // Because the map is sorted, every subkey follows the prefix in one run starting at
    // lower_bound. The trailing backslash in the prefix keeps a sibling such as "...\ab" when
    // "...\a" is deleted.
    m_keys.erase(normalizedPath);
    const QString prefix = normalizedPath + u'\\';
    auto it = m_keys.lower_bound(prefix);
    while (it != m_keys.end() && it->first.startsWith(prefix)) {
        it = m_keys.erase(it);
    }
}

bool RegistryHive::HasKey(const QString& fullPath) const {
    const QString path = NormalizeKeyPath(fullPath);
    if (path.isEmpty()) {
        return false;
    }
    // A path without a backslash is a bare root. Otherwise a key that is only implied exists when
    // some stored key starts with the path plus a backslash.
    if (!path.contains(u'\\') || m_keys.count(path) != 0) {
        return true;  // a root key, or a key named in a file
    }
    const QString prefix = path + u'\\';
    const auto it = m_keys.lower_bound(prefix);
    return it != m_keys.end() && it->first.startsWith(prefix);
}

std::optional<RegistryValue> RegistryHive::Value(const QString& fullPath,
                                                 const QString& name) const {
    // There is no implied-parent lookup here: a key that exists only as a parent holds no values,
    // so nothing is returned.
    const auto key = m_keys.find(NormalizeKeyPath(fullPath));
    if (key == m_keys.end()) {
        return std::nullopt;
    }
    const auto value = key->second.values.constFind(name.toCaseFolded());
    if (value == key->second.values.cend()) {
        return std::nullopt;
    }
    return value->second;
}

std::vector<std::pair<QString, RegistryValue>> RegistryHive::Values(const QString& fullPath) const {
    std::vector<std::pair<QString, RegistryValue>> result;
    const auto key = m_keys.find(NormalizeKeyPath(fullPath));
    if (key != m_keys.end()) {
        for (const auto& value : key->second.values) {
            result.push_back(value);
        }
    }
    return result;
}

void RegistryHive::SetString(const QString& fullPath, const QString& name, const QString& text) {
    const QString path = NormalizeKeyPath(fullPath);
    if (path.isEmpty()) {
        return;
    }
    const RegistryValue value{std::uint32_t(RegistryValueKind::String), Utf16Bytes(text)};
    // m_keys[path] creates the key when it is absent; parents need no entry because HasKey infers
    // them. Any value with the same folded name is replaced.
    m_keys[path].values.insert(name.toCaseFolded(), {name, value});
}

std::vector<RegistryParseProblem> RegistryHive::AddFileContents(const QByteArray& bytes) {
    std::vector<RegistryParseProblem> problems;
    const std::optional<QString> text = detail::DecodeConfigText(bytes);
    if (!text) {
        problems.push_back({0, QStringLiteral("unknown encoding")});
        return problems;
    }
    const auto problem = [&problems](int line, const char* description) {
        problems.push_back({line, QString::fromLatin1(description)});
    };

    LineReader lines(*text);
    Key* key = nullptr;  // the key that values go to; none before the first key line
    QStringView rawLine;
    while (lines.Next(rawLine)) {
        const int lineNumber = lines.Number();
        const QStringView line = TrimBlanks(rawLine);
        if (line.isEmpty() || line.startsWith(u';') ||
            line == u"Windows Registry Editor Version 5.00" || line == u"REGEDIT4") {
            continue;
        }
        if (line.startsWith(u'[')) {
            // After any key line, including a malformed or deleting one, values are dropped until
            // the next valid key line instead of going to the previous key.
            key = nullptr;
            if (!line.endsWith(u']')) {
                problem(lineNumber, "key line without a closing bracket");
                continue;
            }
            QStringView inner = line.mid(1, line.size() - 2);
            const bool remove = inner.startsWith(u'-');
            if (remove) {
                inner = inner.mid(1);
            }
            const QString path = NormalizeKeyPath(inner.toString());
            if (path.isEmpty()) {
                problem(lineNumber, "key outside the registry's root keys");
            } else if (remove) {
                DeleteKey(path);
            } else {
                // A std::map element pointer survives later inserts, and every key line resets
                // `key` before any DeleteKey, so this pointer never refers to an erased key.
                key = &m_keys[path];
            }
            continue;
        }

        // A value line: @=DATA or "name"=DATA.
        QString name;
        qsizetype pos = 0;
        if (line.startsWith(u'@')) {
            // "@" names the default value, stored under the empty name.
            pos = 1;
        } else if (const auto quoted = ParseQuoted(line, pos)) {
            name = *quoted;
        } else {
            problem(lineNumber, "neither a key nor a value");
            continue;
        }
        while (pos < line.size() && IsBlankChar(line[pos])) {
            ++pos;
        }
        if (pos >= line.size() || line[pos] != u'=') {
            problem(lineNumber, "value without \"=\"");
            continue;
        }
        QStringView data = TrimBlanks(line.mid(pos + 1));

        // Hex data may go on over lines ending in "\"; consume them even when the value
        // cannot be used, so that they are not read as lines of their own.
        QString joined;
        // Only hex data ending in a backslash continues. For example, "hex:01,\" followed by "
        // 02" joins to "hex:01,02". At the end of the file the backslash is chopped and joining
        // stops.
        if (data.startsWith(u"hex", Qt::CaseInsensitive) && data.endsWith(u'\\')) {
            joined = data.toString();
            QStringView next;
            while (joined.endsWith(u'\\')) {
                joined.chop(1);
                if (!lines.Next(next)) {
                    break;
                }
                joined.append(TrimBlanks(next));
            }
            data = joined;
        }

        // This check comes after the joining so that continuation lines are consumed even for a
        // value that is dropped.
        if (key == nullptr) {
            problem(lineNumber, "value outside a key");
            continue;
        }
        const QString foldedName = name.toCaseFolded();
        // "-" deletes the value; deleting a missing value is silent.
        if (data == u"-") {
            key->values.remove(foldedName);
            continue;
        }
        RegistryValue value;
        if (data.startsWith(u'"')) {
            qsizetype end = 0;
            const auto textValue = ParseQuoted(data, end);
            // `end` must equal the data size, so nothing may follow the closing quote.
            if (!textValue || end != data.size()) {
                problem(lineNumber, "unbalanced quotes in a string value");
                continue;
            }
            value = {std::uint32_t(RegistryValueKind::String), Utf16Bytes(*textValue)};
        } else if (data.startsWith(u"dword:", Qt::CaseInsensitive)) {
            // The offset 6 skips "dword:"; 1 to 8 digits are accepted, not only eight.
            const auto number = ParseHex32(TrimBlanks(data.mid(6)));
            if (!number) {
                problem(lineNumber, "dword value that is not 1 to 8 hex digits");
                continue;
            }
            QByteArray raw(4, '\0');
            for (int i = 0; i < 4; ++i) {
                // Stored little-endian: dword:00000102 gives the bytes 02 01 00 00.
                raw[i] = char((*number >> (8 * i)) & 0xFF);
            }
            value = {std::uint32_t(RegistryValueKind::DWord), raw};
        } else if (data.startsWith(u"hex", Qt::CaseInsensitive)) {
            std::optional<std::uint32_t> kind;
            qsizetype colon = data.indexOf(u':');
            // A colon at index 3 means "hex:". In "hex(2):" the colon is at 6, and the digits
            // between the parentheses, "2", give ExpandString. Requiring a colon past 5 demands at
            // least one digit, so "hex():" and a missing colon leave no kind.
            if (colon == 3) {
                kind = std::uint32_t(RegistryValueKind::Binary);
            } else if (colon > 5 && data[3] == u'(' && data[colon - 1] == u')') {
                kind = ParseHex32(data.mid(4, colon - 5));
            }
            // Without a kind the bytes are not parsed, and the line is reported.
            const auto raw = kind ? ParseHexBytes(data.mid(colon + 1)) : std::nullopt;
            if (!raw) {
                problem(lineNumber, "hex value that cannot be read");
                continue;
            }
            value = {*kind, *raw};
        } else {
            problem(lineNumber, "value of an unknown form");
            continue;
        }
        // This replaces any earlier value with the same folded name, which is how later files
        // override earlier ones. The written name is kept for Values.
        key->values.insert(foldedName, {name, value});
    }
    return problems;
}

QStringList RegistryHiveFiles() {
    const QString listed = qEnvironmentVariable("GLEANWELL_REGISTRY");
    // A variable that is set but empty gives an empty list, so no files are read; this is why
    // "set" is tested rather than "empty".
    if (qEnvironmentVariableIsSet("GLEANWELL_REGISTRY")) {
        return listed.split(u':', Qt::SkipEmptyParts);
    }
    return {QStringLiteral("/etc/gleanwell/registry.reg"),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/gleanwell/registry.reg")};
}

namespace {

// What a hive file was when it was read; nothing for a file that was missing.
struct HiveFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const HiveFileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<HiveFileStamp> StampOf(const QString& path) {
    struct stat status {};
    // A missing or unreadable file gives nothing, so a file that appears or disappears changes the
    // stamp list.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return HiveFileStamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// File times advance in ticks of a few milliseconds, so a file rewritten within one tick at
// the same size would look unchanged. A file modified this recently before it was read is read
// again at the next call, until its time is safely in the past.
constexpr qint64 kSettledNanoseconds = qint64{2} * 1000 * 1000 * 1000;

qint64 Nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1000 * 1000 * 1000 + time.tv_nsec;
}

struct CachedRegistry {
    QStringList files;
    QString environment;  // what the Shell Folders fallback depends on
    std::vector<std::optional<HiveFileStamp>> stamps;
    bool settled = false;
    std::shared_ptr<const RegistryHive> hive;
};

QString FallbackEnvironment() {
    // The NUL separators keep values from merging: moving text from one variable to the next still
    // changes the result and forces a reload.
    return qEnvironmentVariable("HOME") + QChar(0) + qEnvironmentVariable("XDG_CONFIG_HOME") +
           QChar(0) + qEnvironmentVariable("XDG_DATA_HOME");
}

}  // namespace

std::shared_ptr<const RegistryHive> SystemRegistry() {
    static std::mutex mutex;
    static CachedRegistry cache;
    // The file list, environment and stamps are gathered before the mutex is taken, so the slow
    // stat calls do not hold it.
    const QStringList files = RegistryHiveFiles();
    const QString environment = FallbackEnvironment();
    std::vector<std::optional<HiveFileStamp>> stamps;
    stamps.reserve(size_t(files.size()));
    for (const QString& file : files) {
        stamps.push_back(StampOf(file));
    }
    std::lock_guard<std::mutex> lock(mutex);
    // The cache is reused only once settled; an unsettled cache is rebuilt at every call even when
    // the stamps match.
    if (cache.hive && cache.settled && cache.files == files && cache.environment == environment &&
        cache.stamps == stamps) {
        return cache.hive;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bool settled = true;
    for (const auto& stamp : stamps) {
        // For example, a file modified 0.5 s before now clears `settled`. Missing files never keep
        // the cache unsettled.
        if (stamp && Nanoseconds(now) - Nanoseconds(stamp->modified) < kSettledNanoseconds) {
            settled = false;
        }
    }
    // The stamps were taken before the files are read: a file changed in between differs from
    // its stamp at the next call and is read again then.
    cache = {files, environment, std::move(stamps), settled,
             std::make_shared<const RegistryHive>(LoadSystemRegistry())};
    // Callers still holding an older hive keep it alive through their shared_ptr; it is never
    // changed.
    return cache.hive;
}

RegistryHive LoadSystemRegistry() {
    RegistryHive hive;
    for (const QString& file : RegistryHiveFiles()) {
        if (const auto bytes = detail::ReadConfigFile(file)) {
            // Parse problems are discarded here, and files that cannot be read are skipped.
            hive.AddFileContents(*bytes);
        }
    }
    // HasKey is also true when the key exists only as a parent of a key named in a file. A file
    // that deletes the key with [-KEY] brings the fallback back.
    if (!hive.HasKey(kShellFoldersKey)) {
        hive.SetString(kShellFoldersKey, QStringLiteral("Personal"),
                       QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        hive.SetString(kShellFoldersKey, QStringLiteral("AppData"),
                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    }
    return hive;
}

}  // namespace gleanwell
