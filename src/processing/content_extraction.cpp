/*
 * Runs one resume through a local processor object. The skills file in the private temporary
 * folder is cleared, and the processor is given native paths and the database description. Convert
 * then fills the text, or the failure text and a reason, and an optional Extract follows on the
 * same object.
 */
#include "processing/content_extraction.h"

#include "platform/system_folders.h"
#include "platform/windows_paths.h"
#include "processing/process_resume_wrapper.h"
#include "shell/files.h"
#include "shell/text_routines.h"

#include <QFile>

namespace gleanwell {

QString GetTempDir() {
    return AddBackslash(PrivateTempFolder());
}

void ConvertAndExtract(const QString& resumePath, QString& xmlFile, QString& content,
                       bool extractSkills, bool debugMode, const ProcessorDatabase& database,
                       QString* failureReason) {
    clsProcessResume processor;
    xmlFile = GetTempDir() + QString::fromUtf16(kSkillsFileName);

    // A read-only leftover must not survive into this candidate.
    const QString nativeXmlFile = NativePath(xmlFile);
    // Owner read and write are set first, so that a read-only leftover does not stop the delete.
    if (QFile::exists(nativeXmlFile)) {
        QFile::setPermissions(nativeXmlFile, QFile::ReadOwner | QFile::WriteOwner);
    }
    long ignored = 0;
    // The delete's error number is ignored; the conversion goes ahead either way.
    DeleteFile(xmlFile, ignored);

    processor.DebugMode = debugMode;
    // The processor runs outside the program's path conventions: it gets native paths.
    processor.ResumeFileName = NativePath(resumePath);
    processor.XMLResumeFileName = nativeXmlFile;
    processor.PutResumeContentInXML = false;
    processor.CleanupPhoneNumbers = false;
    processor.NTries = 3;
    processor.TimeOutSeconds = 120;
    processor.DataBaseEngine = database.engine;
    processor.dbCorvane = database.description;
    processor.ConnectString = database.connectString;

    QString reason;
    // `reason` stays empty on success, so a caller's `failureReason` is emptied then.
    if (processor.ProcessResume(QStringLiteral("Convert"))) {
        content = processor.ResumeContent;
    } else {
        content = QString::fromUtf16(kConversionFailedText);
        reason = processor.ErrMsg;
        if (reason.isEmpty()) {
            // Only time-outs fail without a message (the wrapper keeps ErrMsg through them).
            reason = QStringLiteral("The resume processor did not finish within %1 seconds.")
                         .arg(processor.TimeOutSeconds);
        }
    }
    if (failureReason != nullptr) {
        *failureReason = reason;
    }
    // Extract runs even after a failed Convert, and its result is not checked, so the skills file
    // may then be absent.
    if (extractSkills) {
        processor.ProcessResume(QStringLiteral("Extract"));
    }
}

}  // namespace gleanwell
