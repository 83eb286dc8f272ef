/*
 * Reads back what the demo produced: one candidate's record as the host stores it, and a summary
 * of a run report checked against what the demo meant to happen. ShowCandidate finds the
 * installation the way Gleanwell does, picks the resume text column from the fields file, reads
 * the row through a read-only snapshot and prints it with PrintField. SummariseReport parses the
 * report with ParseCsv and, given a manifest, indexes it by ConsIntID. It then counts outcomes and
 * lists candidates that were not updated or whose outcome differs from the intended one. Text and
 * Lines turn database values and line endings into one form for printing.
 */
#include "demo_readback.h"

#include "database/database.h"
#include "database/db_funcs.h"
#include "demo_installation.h"
#include "fields/resume_text_field.h"
#include "host/fields_document.h"
#include "platform/settings_store.h"
#include "shell/error.h"
#include "shell/host_discovery.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <map>

namespace gleanwell::demo {

namespace {

// The source name attached to every Error thrown here.
const QString kSource = QStringLiteral("gleanwell-demo");
const QString kIndent = QStringLiteral("    ");
// Field headings sit under the candidate line at kIndent, and their content lines one level
// deeper.
const QString kContentIndent = QStringLiteral("        ");

// The outcomes in the order the run report's summary names them.
const QStringList kOutcomes = {QStringLiteral("updated"), QStringLiteral("not-needed"),
                               QStringLiteral("no-resume-file"),
                               QStringLiteral("conversion-failed"), QStringLiteral("error")};

// Null values print as nothing, and dates use a fixed pattern so the output does not depend on the
// locale.
QString Text(const QVariant& value) {
    if (value.isNull()) {
        return {};
    }
    if (value.typeId() == QMetaType::QDateTime) {
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return value.toString();
}

// CRLF must be replaced before lone CR, or "a\r\nb" would become "a", "", "b". A trailing newline
// still yields a final empty string, which PrintField strips.
QStringList Lines(const QString& text) {
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(u'\r', u'\n');
    return normal.split(u'\n');
}

// A field's text under its heading: "(empty)" on the heading's line, one line as it is, or the
// lines indented below it. At most `limit` lines of content when `limit` > 0.
void PrintField(QTextStream& out, const QString& heading, const QString& text, int limit,
                bool skipBlankLines) {
    // Whitespace-only text counts as empty.
    if (text.trimmed().isEmpty()) {
        out << heading << QStringLiteral(" (empty)\n");
        return;
    }
    QStringList lines = Lines(text);
    // Trailing blank lines are dropped before counting, so they count toward neither `limit` nor
    // the total.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
        lines.removeLast();
    }
    if (skipBlankLines) {
        lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    }
    const qsizetype total = lines.size();
    // With limit 40 and 120 lines the heading reads "(the first 40 of 120 lines)" and 40 lines
    // follow; limit 0 prints every line.
    if (limit > 0 && total > limit) {
        lines = lines.mid(0, limit);
        out << heading << QStringLiteral(" (the first %1 of %2 lines)\n").arg(limit).arg(total);
    } else {
        out << heading << u'\n';
    }
    for (const QString& line : lines) {
        out << kContentIndent << line << u'\n';
    }
}

// On a failed open `ok` is false and the result is empty; content is decoded as UTF-8.
QString ReadFile(const QString& path, bool& ok) {
    QFile file(path);
    ok = file.open(QIODevice::ReadOnly);
    return ok ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// Splits CSV text into rows of fields: double quotes enclose a field, a doubled quote inside them
// is one quote, and CR, LF or CRLF ends a row unless quoted. `a,"b""c"` followed by CRLF gives the
// row a and b"c.
std::vector<QStringList> ParseCsv(const QString& text) {
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens quoting only at the start of a field; anywhere else it is an ordinary
        // character.
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
            // Marking the field started keeps a row holding only "" as one empty field rather than
            // dropping it.
            fieldStarted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
            fieldStarted = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            // Blank lines produce no row, while "a," produces two fields, the second empty.
            if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
                row << field;
                rows.push_back(row);
            }
            row.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Keeps the last row when the text does not end with a newline.
    if (fieldStarted || !field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows.push_back(row);
    }
    return rows;
}

void ShowCandidate(const QString& folder, int id, int resumeLines, QTextStream& out) {
    UseInstallation(folder);
    // Found as Gleanwell finds them: the registered program folder, its ini files, and the
    // password the user's settings keep.
    const QString appFolder = GetAppPathFolder(kHostExeName.toString());
    const QString dataPath = GetDataPath(appFolder);
    const QString databaseName = GetDataBaseName(appFolder, dataPath);
    // All three lookups run before this check; a missing folder or data path stops here with an
    // Error.
    if (appFolder.isEmpty() || dataPath.isEmpty()) {
        throw Error(53, kSource, QStringLiteral("No host installation was found in ") + folder);
    }
    const QString password = ScrambleText(
        GetSetting(QStringLiteral("Corvane"), QStringLiteral("General"), QStringLiteral("Bpxfas")));

    FieldsDocument fields;
    fields.Load(dataPath + QStringLiteral("Customize\\ConsultantsFields.xml"));
    bool blinded = false;
    // GetResumeTextFieldName also sets `blinded`. An empty name means the field is not defined
    // yet, so the column falls back to uuResumeText.
    const QString fieldColumn = GetResumeTextFieldName(fields, blinded);
    const QString column = fieldColumn.isEmpty() ? QStringLiteral("uuResumeText") : fieldColumn;

    DBEngine engine;
    std::unique_ptr<Database> database =
        engine.OpenDatabase(databaseName, false, true, QStringLiteral(";pwd=") + password);
    // The id is bound as a parameter, and the snapshot is read-only, so showing a candidate never
    // changes the database.
    std::unique_ptr<Recordset> record =
        database->OpenRecordset(QStringLiteral("SELECT * FROM Consultants WHERE ConsIntID = ?"),
                                {QVariant(id)}, RecordsetType::Snapshot, 0, LockType::ReadOnly);
    if (record->EndOfSet()) {
        throw Error(3021, kSource, QStringLiteral("There is no candidate %1").arg(id));
    }
    const auto value = [&record](const char* name) {
        return Text(record->Value(QLatin1String(name)));
    };
    out << QStringLiteral("Candidate %1, %2 (database %3)\n")
               .arg(QString::number(id), value("DisplayName"), databaseName);
    // Directory and file name are joined with no separator added.
    out << kIndent << QStringLiteral("Resume:      ") << value("ResumeDir").trimmed()
        << value("ResumeFile") << u'\n';
    out << kIndent << QStringLiteral("Created:     ") << value("CreateDate")
        << QStringLiteral("   Edited: ") << value("EditDate") << u'\n';
    out << kIndent << QStringLiteral("Fields file: ")
        << (fieldColumn.isEmpty()
                ? QStringLiteral("no Resume Text field yet (Gleanwell adds it on its first run)")
                : QStringLiteral("the Resume Text field is column ") + fieldColumn +
                      (blinded ? QStringLiteral(" (blinded)") : QString()))
        << u'\n';
    // Summary is printed in full without its blank lines, while resume text keeps its blank lines
    // and is cut to `resumeLines`.
    PrintField(out, kIndent + QStringLiteral("Summary:"), value("Summary"), 0, true);
    PrintField(out, kIndent + QStringLiteral("Resume Text (") + column + QStringLiteral("):"),
               Text(record->Value(column)), resumeLines, false);
    out.flush();
}

// Returns false when the report cannot be read or lacks ConsIntID and Outcome. With a manifest it
// also returns false if the counts or any outcome disagree, and without one it returns true.
bool SummariseReport(const QString& reportFile, const QString& manifestFile, QTextStream& out) {
    bool ok = false;
    const std::vector<QStringList> rows = ParseCsv(ReadFile(reportFile, ok));
    if (!ok || rows.empty()) {
        out << QStringLiteral("The run report %1 cannot be read.\n").arg(reportFile);
        out.flush();
        return false;
    }
    // The first row is the header; columns are found by name, and a missing optional column gives
    // -1, which `column` below turns into empty text.
    const QStringList header = rows.front();
    const qsizetype idColumn = header.indexOf(QStringLiteral("ConsIntID"));
    const qsizetype nameColumn = header.indexOf(QStringLiteral("DisplayName"));
    const qsizetype outcomeColumn = header.indexOf(QStringLiteral("Outcome"));
    const qsizetype detailColumn = header.indexOf(QStringLiteral("Detail"));
    const qsizetype timeColumn = header.indexOf(QStringLiteral("Milliseconds"));
    if (idColumn < 0 || outcomeColumn < 0) {
        out << QStringLiteral("The run report %1 has no ConsIntID and Outcome columns.\n")
                   .arg(reportFile);
        out.flush();
        return false;
    }

    // What the demo intended for each candidate, and how it placed the resume.
    QHash<QString, QStringList> intended;
    const bool haveManifest = !manifestFile.isEmpty();
    if (haveManifest) {
        bool read = false;
        const QStringList lines = Lines(ReadFile(manifestFile, read));
        // The manifest's first line is skipped as a header. A tab-split line needs at least four
        // parts: id, then the intended outcome at index 2 and how the resume was placed at index
        // 3. If the file cannot be read, `intended` stays empty and every row reports as
        // unexpected.
        for (qsizetype i = 1; read && i < lines.size(); ++i) {
            const QStringList parts = lines[i].split(u'\t');
            if (parts.size() >= 4) {
                intended.insert(parts[0], parts);
            }
        }
    }

    std::map<QString, int> counts;
    qint64 milliseconds = 0;
    // Keyed by numeric id so lists print in id order; a repeated id keeps the last row.
    std::map<qlonglong, QString> notUpdated;  // by ConsIntID
    std::map<qlonglong, QString> unexpected;
    const auto column = [](const QStringList& row, qsizetype index) {
        return index >= 0 && index < row.size() ? row[index] : QString();
    };
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const QStringList& row = rows[i];
        const QString id = column(row, idColumn);
        const QString outcome = column(row, outcomeColumn);
        ++counts[outcome];
        // A missing or non-numeric time adds 0.
        milliseconds += column(row, timeColumn).toLongLong();
        const QStringList plan = intended.value(id);
        const QString line = QStringLiteral("%1 %2: %3").arg(id, column(row, nameColumn), outcome);
        QString why = column(row, detailColumn).simplified();
        if (!plan.isEmpty()) {
            // The manifest's placement comes first: "no file" with detail "missing" gives "no file
            // -> missing".
            why = plan[3] + (why.isEmpty() ? QString() : QStringLiteral(" -> ") + why);
        }
        if (outcome != u"updated") {
            notUpdated[id.toLongLong()] =
                line + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')');
        }
        if (haveManifest && (plan.isEmpty() || plan[2] != outcome)) {
            unexpected[id.toLongLong()] =
                line + QStringLiteral(", intended ") +
                (plan.isEmpty() ? QStringLiteral("no such candidate") : plan[2]) +
                (why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')');
        }
    }
    // Counts every data row, repeats included.
    const std::size_t visited = rows.size() - 1;
    out << QStringLiteral("Outcomes in %1 (%2 candidates, %3 s of processing):\n")
               .arg(reportFile)
               .arg(visited)
               .arg(double(milliseconds) / 1000.0, 0, 'f', 1);
    // Known outcomes print first in a fixed order, even at zero; others follow in the map's sorted
    // order.
    QStringList order = kOutcomes;
    for (const auto& [outcome, count] : counts) {
        if (!order.contains(outcome)) {
            order << outcome;
        }
    }
    for (const QString& outcome : order) {
        // The outcome is left-aligned in 18 characters and its count right-aligned in 5.
        out << kIndent << QStringLiteral("%1 %2\n").arg(outcome, -18).arg(counts[outcome], 5);
    }
    if (!notUpdated.empty()) {
        out << QStringLiteral("Candidates not updated:\n");
        for (const auto& [id, line] : notUpdated) {
            out << kIndent << line << u'\n';
        }
    }
    bool asIntended = true;
    if (haveManifest) {
        // Compares rows visited with distinct manifest ids, so a repeated or missing candidate
        // shows up here.
        if (visited != std::size_t(intended.size())) {
            out << QStringLiteral("The run visited %1 candidates; the demo has %2.\n")
                       .arg(visited)
                       .arg(intended.size());
            asIntended = false;
        }
        if (unexpected.empty()) {
            out << QStringLiteral("Every outcome is the one the demo's data intends.\n");
        } else {
            out << QStringLiteral("Outcomes that differ from what the demo's data intends:\n");
            for (const auto& [id, line] : unexpected) {
                out << kIndent << line << u'\n';
            }
            asIntended = false;
        }
    }
    out.flush();
    return asIntended;
}

}  // namespace gleanwell::demo
