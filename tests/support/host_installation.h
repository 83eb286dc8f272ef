// A host installation in a temporary folder, for the tests of the run and the program: a hive
// whose drive C: is the folder and whose App Paths entry names C:\Corvane\Corvane.exe, the
// host's ini file there (data folder C:\Corvane\Data\, default resume folders under
// C:\Resumes\), the fields customization file, and the environment (GLEANWELL_REGISTRY,
// HOME, XDG_CONFIG_HOME, TMPDIR) pointing at it for the life of the object.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include "support/scoped_environment.h"

namespace gleanwell::testing {

// A fields customization file with the screen's tabs and, when `resumeTextUsage` is not
// empty, a Resume Text field on `column` with that Usage ("ResumeText" or
// "ResumeText,Blinded").
QByteArray FieldsFile(const QString& column, const QString& resumeTextUsage);

class HostInstallation {
  public:
    // `databaseValue`: the ini file's "CorvaneDataBase" (a file name in the data folder, or a
    // "DSN=" text).
    explicit HostInstallation(const QString& databaseValue = QStringLiteral("Corvane.mdb"));

    const QString& Root() const { return m_root; }
    // A native path below the folder that stands for drive C:.
    QString Native(const QString& relative) const { return m_root + "/c/" + relative; }
    // Writes a file below C: (folders made as needed).
    void WriteFile(const QString& relative, const QByteArray& bytes) const;

    // What the window finds at start-up.
    QString ProgramFolder() const { return QStringLiteral("C:\\Corvane\\"); }
    QString HostIniFile() const { return QStringLiteral("C:\\Corvane\\Corvane.ini"); }
    QString DataPath() const { return QStringLiteral("C:\\Corvane\\Data\\"); }
    // The native data folder, where a file database goes.
    QString NativeDataFolder() const { return Native("Corvane/Data"); }
    // The fields customization file (native).
    QString FieldsFilePath() const {
        return Native("Corvane/Data/Customize/ConsultantsFields.xml");
    }

  private:
    QTemporaryDir m_dir;
    QString m_root;
    ScopedEnvironment m_environment;
};

}  // namespace gleanwell::testing
