/*
 * Writes a batch run's per-candidate CSV report, and gives the outcome names and the summary.
 * RunReport opens the file once and writes the header; each Add appends one CRLF-ended row and
 * flushes it. CsvField quotes fields where needed. OutcomeName supplies the fixed names used by
 * the rows and by OutcomeCounts::Summary.
 */
#include "app/run_report.h"

#include "shell/error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace gleanwell {

namespace {
// Summary lists the outcomes in this order.
constexpr CandidateOutcome kAllOutcomes[] = {
    CandidateOutcome::Updated, CandidateOutcome::NotNeeded, CandidateOutcome::NoResumeFile,
    CandidateOutcome::ConversionFailed, CandidateOutcome::Error};
}

QString OutcomeName(CandidateOutcome outcome) {
    switch (outcome) {
        case CandidateOutcome::Updated:
            return QStringLiteral("updated");
        case CandidateOutcome::NotNeeded:
            return QStringLiteral("not-needed");
        case CandidateOutcome::NoResumeFile:
            return QStringLiteral("no-resume-file");
        case CandidateOutcome::ConversionFailed:
            return QStringLiteral("conversion-failed");
        case CandidateOutcome::Error:
            return QStringLiteral("error");
    }
    // Reached only for a value outside the enumeration, which gets an empty name.
    return {};
}

// Quotes only fields that contain a comma, a quote, CR or LF, doubling any quote inside: a"b
// becomes "a""b".
QString CsvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n')) {
        return text;
    }
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

RunReport::RunReport(const QString& path) : m_path(path) {
    const QByteArray native = QFile::encodeName(path);
    // open's mode applies only to a new file and is reduced by the umask; fchmod sets 0600 on an
    // existing file as well.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        // errno is read before close can change it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        throw Error(75, QStringLiteral("Gleanwell"),
                    QStringLiteral("Cannot write the report %1: %2").arg(path, reason));
    }
    // From here on, the stream carries the descriptor.
    m_file.reset(::fdopen(fd, "w"));
    if (!m_file) {
        ::close(fd);
        throw Error(75, QStringLiteral("Gleanwell"),
                    QStringLiteral("Cannot write the report %1").arg(path));
    }
    std::fputs("ConsIntID,DisplayName,ResumePath,Outcome,Detail,Milliseconds\r\n", m_file.get());
    std::fflush(m_file.get());
}

void RunReport::Add(const CandidateReport& report) {
    // The outcome name and the number never need quoting; the other fields may hold commas or line
    // breaks.
    const QString row = CsvField(report.consIntID) + u',' + CsvField(report.displayName) + u',' +
                        CsvField(report.resumePath) + u',' + OutcomeName(report.outcome) + u',' +
                        CsvField(report.detail) + u',' + QString::number(report.milliseconds) +
                        QStringLiteral("\r\n");
    const QByteArray bytes = row.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), m_file.get());
    std::fflush(m_file.get());  // a run that dies keeps the rows so far
}

QString OutcomeCounts::Summary() const {
    QStringList parts;
    for (const CandidateOutcome outcome : kAllOutcomes) {
        parts.append(OutcomeName(outcome) + u' ' + QString::number(Count(outcome)));
    }
    // A record that received the failure text went through its update too, and is in the
    // status's "Updated N".
    return parts.join(QStringLiteral(", ")) +
           QStringLiteral(" (updated and conversion-failed make the %1 updated records)")
               .arg(Count(CandidateOutcome::Updated) + Count(CandidateOutcome::ConversionFailed));
}

}  // namespace gleanwell
