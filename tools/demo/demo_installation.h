// A demo host installation in a folder of its own: what a recruiting office's machine would
// hold, laid out for Gleanwell's discovery.
//
//   FOLDER/registry.reg        the hive (GLEANWELL_REGISTRY): drive C: is FOLDER/c, the share
//                              \\files\cv is FOLDER/fileserver/cv, and the host's App Paths
//                              entry names C:\Corvane\Corvane.exe
//   FOLDER/config/             the user's configuration folder (XDG_CONFIG_HOME), holding the
//                              stored database password
//   FOLDER/c/Corvane/          CorvanePaths.ini, Config\Corvane.ini, Data\Corvane.mdb (an
//                              encrypted file database) and Data\Customize\ConsultantsFields.xml
//                              (without the Resume Text field)
//   FOLDER/c/Resumes/          Employees\, Candidates\, Archive\: the default resume folders
//   FOLDER/fileserver/cv/      one folder per year of older resumes on the file server
//   FOLDER/candidates.tsv      each candidate's resume as the demo made it, and the outcome a
//                              run should report for it
#pragma once

#include <QString>
#include <QTextStream>

namespace gleanwell::demo {

// The environment a program needs to work on the installation in `folder`.
QString RegistryFile(const QString& folder);
QString ConfigFolder(const QString& folder);
QString ManifestFile(const QString& folder);

// Points GLEANWELL_REGISTRY and XDG_CONFIG_HOME of this process at the installation.
void UseInstallation(const QString& folder);

// The candidate whose record the demo shows before and after the run.
inline constexpr int kSampleCandidate = 1001;

struct SetupOptions {
    QString folder;     // absolute; must not exist yet, or be empty
    QString documents;  // the sample documents (data/demo of the source tree)
    int candidates = 300;
    quint32 seed = 1998;
};

// Builds the installation, writing a line of progress to `log`. Throws gleanwell::Error when a
// file cannot be written, a sample document is missing or the database fails.
void CreateDemoInstallation(const SetupOptions& options, QTextStream& log);

}  // namespace gleanwell::demo
