/*
 * Builds a throwaway host installation inside a QTemporaryDir. The constructor first points the
 * registry-hive variable and the home, config, data and temp variables into that folder. It then
 * writes the hive, the host ini file and the fields file, and makes the three resume folders.
 * Every file below C: goes through WriteFile, which maps the path with Native onto root/c. m_dir
 * is declared before m_environment, so the environment is restored before the folder is removed.
 */
#include "support/host_installation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace gleanwell::testing {

// With an empty usage, only the MainTab field is written. FieldsFile("uuResumeText", "ResumeText")
// adds a field named uuResumeText whose Usage is ResumeText and whose DataField ID is also
// uuResumeText.
QByteArray FieldsFile(const QString& column, const QString& resumeTextUsage) {
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Fields>\r\n"
        "  <Field Name=\"MainTab\">\r\n"
        "    <Control><Caption>General | Contacts</Caption></Control>\r\n"
        "  </Field>\r\n";
    if (!resumeTextUsage.isEmpty()) {
        xml += "  <Field Name=\"" + column.toUtf8() + "\">\r\n    <Usage>" +
               resumeTextUsage.toUtf8() + "</Usage>\r\n    <DataField><ID>" + column.toUtf8() +
               "</ID></DataField>\r\n  </Field>\r\n";
    }
    return xml + "</Fields>\r\n";
}

HostInstallation::HostInstallation(const QString& databaseValue) {
    // If the temporary folder could not be created, nothing below could be written, so
    // construction fails at once.
    if (!m_dir.isValid()) {
        throw std::runtime_error("no temporary folder");
    }
    m_root = m_dir.path();
    // The program looks for its hive at this path; the file itself is written further down.
    m_environment.Set("GLEANWELL_REGISTRY", m_root + "/hive.reg");
    m_environment.Set("HOME", m_root + "/home");
    m_environment.Set("XDG_CONFIG_HOME", m_root + "/config");
    m_environment.Set("XDG_DATA_HOME", m_root + "/data");
    // A temporary folder of its own, so that tests side by side never see each other's files.
    QDir().mkpath(m_root + "/tmp");
    m_environment.Set("TMPDIR", m_root + "/tmp");

    const QByteArray hive =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Gleanwell\\Drives]\r\n"
        "\"C:\"=\"" +
        m_root.toUtf8() +
        "/c\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"
        "Corvane.exe]\r\n"
        "@=\"C:\\\\Corvane\\\\Corvane.exe\"\r\n";
    QFile file(m_root + "/hive.reg");
    // A short write counts as a failure, just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(hive) != hive.size()) {
        throw std::runtime_error("cannot write the hive");
    }
    file.close();

    // ResumeDir is written with spaces around its value, exactly as shown.
    WriteFile("Corvane/Corvane.ini",
              "[General]\r\n"
              "CorvaneDataPath=C:\\Corvane\\Data\\\r\n"
              "CorvaneDataBase=" +
                  databaseValue.toUtf8() +
                  "\r\n"
                  "ResumeDir=  C:\\Resumes\\Employees\\  \r\n"
                  "NonEmpResumeDir=C:\\Resumes\\Candidates\\\r\n"
                  "ArchivedResumeDir=C:\\Resumes\\Archive\\\r\n");
    WriteFile("Corvane/Data/Customize/ConsultantsFields.xml",
              FieldsFile("uuResumeText", "ResumeText"));
    // The resume folders are created empty, so that they exist on disk.
    QDir().mkpath(Native("Resumes/Employees"));
    QDir().mkpath(Native("Resumes/Candidates"));
    QDir().mkpath(Native("Resumes/Archive"));
}

// Missing parent folders are created first. An existing file is truncated, so writing it again
// replaces it. The QFile closes when it goes out of scope.
void HostInstallation::WriteFile(const QString& relative, const QByteArray& bytes) const {
    const QString path = Native(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

}  // namespace gleanwell::testing
