// One blocking call around the asynchronous resume processor: `clsProcessResume` sends a
// request to a component instance, waits (pumping events) for its Done event, and retries on a
// fresh instance after a failure or a time-out; the time-out terminates a hung server. A failure
// the processor marks as lasting (the document itself is at fault) ends the request at once.
//
// An instance the wrapper lets go is freed on the server at once, so any number of wrappers may
// come and go inside one event handler (a run inside a click handler) without the server's
// instances running out.
#pragma once

#include "processing/process_resume.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <memory>

namespace gleanwell {

class clsProcessResume : public QObject {  // NOLINT(readability-identifier-naming)
    Q_OBJECT
  public:
    // Creates the component instance (starting the server when none of this process runs).
    // Throws ProcessorError when the server cannot be started.
    clsProcessResume();
    ~clsProcessResume() override;
    clsProcessResume(const clsProcessResume&) = delete;
    clsProcessResume& operator=(const clsProcessResume&) = delete;

    QString TableName;
    QString SingularName;
    QString ResumeFileName;
    QString XMLResumeFileName;
    QString ResumeContent;  // after a successful "Convert": the plain resume text
    QString XMLResume;      // after a successful "Parse" or "Extract": the XML text
    QString DataBaseEngine;
    QString dbCorvane;  // the open host database, described (never an object across processes)
    QString ConnectString;
    bool PutResumeContentInXML = false;
    bool CleanupPhoneNumbers = false;
    int TimeOutSeconds = 60;  // one "Convert", "Parse" or "Extract" attempt
    int NTries = 2;           // attempts per request, the first included
    bool DebugMode = false;
    QString ErrMsg;  // Msg of the last failing Done; emptied by a successful one

    // Runs one request ("Convert", "Parse" or "Extract") to its end: true on success. Errors of
    // the first attempt's calls (ProcessorError) reach the caller; so does the failure to start
    // a new instance when an earlier request's restart left none.
    bool ProcessResume(const QString& What);

    // A component property read by name, as text. Throws ProcessorError, also when a failed
    // restart left no instance to ask.
    QString GetProp(const QString& PropName);

    // Starts the next attempt after a pause, on a new instance when `Recreate` (or when there is
    // none); ends the request as failed when the attempts are used up. `What` is ignored: the
    // request's own is used.
    void RetryRequest(const QString& What, bool Recreate);

    // The pause between attempts. Tests shorten it; the program keeps 3 seconds.
    void SetRetryPauseForTesting(float seconds) { m_retryPause = seconds; }

  private:
    void StartRequest(const QString& What);
    void objPR_Done(const QString& What, bool OK, const QString& Msg, bool Lasting);
    void objPR_Message(const QString& Msg);
    void CreateInstance();
    void ReleaseInstance();
    void FinishRequest(bool ok);
    friend void TimerProc();

    // These members keep the names the host's code gives them, not the m_ prefix.
    // NOLINTBEGIN(readability-identifier-naming)
    std::unique_ptr<gleanwell::ProcessResume> objPR;  // null after a failed restart
    QString CurrentWhat;
    int TryCount = 0;
    bool RequestDone = false;
    bool RequestOK = false;
    // NOLINTEND(readability-identifier-naming)
    float m_retryPause = 3.0F;
    // The instance whose Done is being handled: it must outlive its own signal.
    gleanwell::ProcessResume* m_signalling = nullptr;
    QString m_noInstanceReason;    // why objPR is null
    QEventLoop* m_wait = nullptr;  // the loop ProcessResume waits in, quit when the request ends
};

// The one pending request of the process and its time-out timer.
void StartTimeoutTimer(int Seconds, const QString& What);
void StopTimeoutTimer();
// The time-out has struck: terminate the server (through the companion `kestrun` in the system
// folder when it is there, else directly by name) and retry on the active request.
void TimerProc();

}  // namespace gleanwell
