// Blinding a resume of a given size with every contact column filled, against what one would
// write instead: Qt's own case-insensitive QString::replace with the same tokens (which is
// wrong for "ß" and decomposed accents, but is the obvious choice). Sizes from 25 KB to 200 KB
// show whether the time grows linearly.
#include <benchmark/benchmark.h>

#include <QHash>
#include <QStringList>

#include "fields/blinding.h"

namespace {

const QHash<QString, QVariant> kRecord = {
    {"Title", "Dr"},
    {"FirstName", "Johanna"},
    {"MiddleName", "Maria"},
    {"LastName", "Schneider-Smith"},
    {"Suffix", "PhD"},
    {"EMail1", "johanna.schneider@example.org"},
    {"EMail2", "jms@mail.example.com"},
    {"HomePhone", "(555) 123-4567"},
    {"WorkPhone", "+1 555 987 6543"},
    {"MobilePhone", "555.222.3333"},
    {"Address1", "1234 Maple Avenue"},
    {"Address2", "Apartment 56B"},
    {"Address3", "Building North"},
    {"City", "Springfield"},
    {"State", "Illinois"},
    {"ZipCode", "62704"},
    {"Country", "United States"},
};

gleanwell::FieldReader Reader() {
    return [](const QString& column) { return kRecord.value(column); };
}

// Resume-like text of about `bytes` characters: ordinary prose with the candidate's details
// every few lines, in mixed letter case; with `accented`, German and French words throughout.
QString MakeResume(qsizetype bytes, bool accented) {
    const QStringList lines = {
        "Senior software engineer with fifteen years of experience in distributed systems.\r\n",
        "Contact: Johanna Schneider-Smith, (555) 123-4567, JOHANNA.SCHNEIDER@EXAMPLE.ORG\r\n",
        "Led a team of twelve engineers building payment processing at scale.\r\n",
        "Address: 1234 Maple Avenue, Apartment 56B, Springfield, Illinois 62704\r\n",
        accented ? "Geschäftsführerin für Größenordnungen, Straße, Prüfung, Résumé, Élève.\r\n"
                 : "Designed and implemented a real-time analytics pipeline in C++.\r\n",
        "References available on request; mobile 555.222.3333, work +1 555 987 6543.\r\n",
    };
    QString text;
    for (qsizetype i = 0; text.size() < bytes; ++i) {
        text += lines[i % lines.size()];
    }
    text.truncate(bytes);
    return text;
}

void BlindTheResume(benchmark::State& state, bool accented) {
    const QString resume = MakeResume(state.range(0) * 1024, accented);
    const gleanwell::FieldReader reader = Reader();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gleanwell::BlindTheResume(resume, reader));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * resume.size() * 2);
}

// The same tokens in the same order, masked with QString::replace(Qt::CaseInsensitive).
void QtReplace(benchmark::State& state, bool accented) {
    const QString resume = MakeResume(state.range(0) * 1024, accented);
    const QString name = QStringLiteral("Dr Johanna Maria Schneider-Smith PhD");
    QStringList whole{name};
    QStringList pieces{name};
    for (const char* column :
         {"EMail1", "EMail2", "HomePhone", "WorkPhone", "MobilePhone", "Address1", "Address2",
          "Address3", "City", "State", "ZipCode", "Country"}) {
        whole << kRecord.value(column).toString();
        if (QByteArrayView(column).startsWith("EMail")) {
            continue;
        }
        pieces << kRecord.value(column).toString();
    }
    QString split = pieces.join(u'|');
    for (QChar c : {u' ', u'-', u'.', u'(', u')'}) {
        split.replace(c, u'|');
    }
    QStringList tokens;
    for (const QString& token : (whole.join(u'|') + u'|' + split).split(u'|')) {
        if (token.trimmed().size() > 2) {
            tokens << token.trimmed();
        }
    }
    for (auto _ : state) {
        QString text = resume;
        for (const QString& token : tokens) {
            text.replace(token, QString(token.size(), u'*'), Qt::CaseInsensitive);
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * resume.size() * 2);
}

}  // namespace

BENCHMARK_CAPTURE(BlindTheResume, ascii, false)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QtReplace, ascii, false)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BlindTheResume, accented, true)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QtReplace, accented, true)->Arg(50)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
