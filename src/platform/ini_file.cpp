/*
 * Parses ini text into a two-level hash of case-folded section and key names, and answers lookups
 * from it. FromBytes decodes the bytes through DecodeConfigText and walks them line by line. Value
 * folds its arguments the same way. GetPrivateProfileString reads the file afresh through
 * ReadConfigFile on every call and falls back to the default.
 */
#include "ini_file.h"

#include "detail/config_text.h"
#include "system_folders.h"
#include "windows_paths.h"

namespace gleanwell {

using detail::IsBlankChar;
using detail::TrimBlanks;

namespace {

// Removes a pair only when both ends hold the same quote: 'x' gives x, while "x' is kept whole.
QStringView StripQuotes(QStringView value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\'')) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniDocument IniDocument::FromBytes(const QByteArray& bytes) {
    IniDocument document;
    const std::optional<QString> text = detail::DecodeConfigText(bytes);
    if (!text) {
        return document;
    }
    QHash<QString, QString>* section = nullptr;
    qsizetype pos = 0;
    while (pos < text->size()) {
        qsizetype end = text->indexOf(u'\n', pos);
        if (end < 0) {
            end = text->size();
        }
        QStringView line = QStringView(*text).mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        line = TrimBlanks(line);
        if (line.isEmpty() || line.startsWith(u';')) {
            continue;
        }
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Reset before the lookup so that keys after a malformed or repeated section line are
            // dropped instead of joining the previous section.
            section = nullptr;
            if (close >= 0) {
                // Windows reads only the first section of a name: the keys of a later one of
                // the same name are never seen.
                const QString name = TrimBlanks(line.mid(1, close - 1)).toString().toCaseFolded();
                if (!document.m_sections.contains(name)) {
                    // The pointer into m_sections stays valid because the outer hash is inserted
                    // into only here, at the moment the pointer is replaced.
                    section = &document.m_sections[name];
                }
            }
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (section == nullptr || equals < 0) {
            continue;
        }
        const QString key = TrimBlanks(line.left(equals)).toString().toCaseFolded();
        if (!section->contains(key)) {
            // The first key wins, as with sections. The value is trimmed before its quotes are
            // stripped, so Key = "a b" gives a b with its inner blank.
            section->insert(key, StripQuotes(TrimBlanks(line.mid(equals + 1))).toString());
        }
    }
    return document;
}

std::optional<QString> IniDocument::Value(const QString& section, const QString& key) const {
    // trimmed() strips any whitespace, while FromBytes trimmed only spaces and tabs.
    const auto found = m_sections.constFind(section.trimmed().toCaseFolded());
    if (found == m_sections.cend()) {
        return std::nullopt;
    }
    const auto value = found->constFind(key.trimmed().toCaseFolded());
    if (value == found->cend()) {
        return std::nullopt;
    }
    return *value;
}

QString IniFileNativePath(const QString& fileName) {
    if (fileName.isEmpty()) {
        return {};
    }
    if (!fileName.contains(u'\\') && !fileName.contains(u'/')) {
        const QString system = SystemDirectory();
        return system.isEmpty() ? QString() : NativePath(system + u'/' + fileName);
    }
    return NativePath(fileName);
}

QString GetPrivateProfileString(const QString& section, const QString& key,
                                const QString& defaultValue, int bufferSize,
                                const QString& fileName) {
    // A zero or negative buffer leaves no room even for the terminating NUL.
    if (bufferSize <= 0) {
        return {};
    }
    std::optional<QString> value;
    if (const auto bytes = detail::ReadConfigFile(IniFileNativePath(fileName))) {
        value = IniDocument::FromBytes(*bytes).Value(section, key);
    }
    if (!value) {
        qsizetype end = defaultValue.size();
        while (end > 0 && IsBlankChar(defaultValue[end - 1])) {
            --end;
        }
        value = defaultValue.left(end);
    }
    // Example: bufferSize 4 with the value "abcdef" gives "abc"; bufferSize 1 gives an empty
    // string.
    if (value->size() > bufferSize - 1) {
        value->truncate(bufferSize - 1);
    }
    return *value;
}

}  // namespace gleanwell
