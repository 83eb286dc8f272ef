// Reading back what a run did to the demo installation: a candidate's record as the database
// holds it, and the run's report counted by outcome and held against what the demo intended.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <vector>

namespace gleanwell::demo {

// The rows of a CSV text (RFC 4180: quoted fields may hold commas, doubled quotes and line
// breaks; rows end with CR LF or LF).
std::vector<QStringList> ParseCsv(const QString& text);

// Prints candidate `id` of the installation in `folder`: its resume's place, dates, Summary,
// the first `resumeLines` lines of its Resume Text, and whether the fields file defines the
// Resume Text field. Reads the database through the host's own configuration and the stored
// password, as Gleanwell does. Throws gleanwell::Error when the database cannot be read or the
// candidate is not there.
void ShowCandidate(const QString& folder, int id, int resumeLines, QTextStream& out);

// Prints the counts by outcome of the run report `reportFile` and the candidates that were not
// updated. With a manifest (candidates.tsv of the installation), also says whether each outcome
// is the one the demo intended. Returns false when the report cannot be read or an outcome
// differs from the intended one.
bool SummariseReport(const QString& reportFile, const QString& manifestFile, QTextStream& out);

}  // namespace gleanwell::demo
