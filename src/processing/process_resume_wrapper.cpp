#include "processing/process_resume_wrapper.h"

#include "platform/processes.h"
#include "platform/windows_paths.h"
#include "shell/error.h"
#include "shell/files.h"
#include "shell/host_discovery.h"
#include "shell/text_routines.h"
#include "shell/wait.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <climits>
#include <utility>

namespace gleanwell {

namespace {

const QString kServerName = QStringLiteral("rendax");
const QString kCompanionName = QStringLiteral("kestrun");

// The pending request of the process: one at a time.
struct ModuleState {
    clsProcessResume* ActiveProcessor = nullptr;
    QPointer<QTimer> TimeoutTimerID;  // the running time-out timer, single-shot
    QString TimeoutWhat;
};

ModuleState& Module() {
    static ModuleState state;
    return state;
}

// Clears the active request when ProcessResume leaves, also by an exception.
class ActiveRequestGuard {
  public:
    explicit ActiveRequestGuard(clsProcessResume* processor) {
        Module().ActiveProcessor = processor;
    }
    ~ActiveRequestGuard() {
        StopTimeoutTimer();
        Module().ActiveProcessor = nullptr;
    }
    ActiveRequestGuard(const ActiveRequestGuard&) = delete;
    ActiveRequestGuard& operator=(const ActiveRequestGuard&) = delete;
};

}  // namespace

clsProcessResume::clsProcessResume() {
    CreateInstance();
    TimeOutSeconds = 60;
    NTries = 2;
}

clsProcessResume::~clsProcessResume() {
    if (Module().ActiveProcessor == this) {
        Module().ActiveProcessor = nullptr;
    }
    ReleaseInstance();
}

void clsProcessResume::CreateInstance() {
    objPR.reset(new gleanwell::ProcessResume());
    connect(objPR.get(), &gleanwell::ProcessResume::Done, this, &clsProcessResume::objPR_Done);
    connect(objPR.get(), &gleanwell::ProcessResume::Message, this,
            &clsProcessResume::objPR_Message);
}

void clsProcessResume::ReleaseInstance() {
    if (!objPR) {
        return;
    }
    objPR->disconnect(this);
    objPR->Release();
    if (objPR.get() == m_signalling) {
        // Its Done signal is still on the stack; the server has let it go all the same.
        objPR.release()->deleteLater();
    } else {
        objPR.reset();
    }
}

bool clsProcessResume::ProcessResume(const QString& What) {
    const ActiveRequestGuard active(this);
    CurrentWhat = What;
    RequestDone = false;
    RequestOK = false;
    TryCount = 1;
    StartRequest(What);

    // Ends as soon as the request has, with the event loop running meanwhile.
    QEventLoop wait;
    m_wait = &wait;
    while (!RequestDone) {
        wait.exec();
    }
    m_wait = nullptr;
    return RequestOK;
}

void clsProcessResume::FinishRequest(bool ok) {
    RequestOK = ok;
    RequestDone = true;
    if (m_wait != nullptr) {
        m_wait->quit();
    }
}

QString clsProcessResume::GetProp(const QString& PropName) {
    if (!objPR) {
        // A new instance would only answer its defaults: the caller must learn it has none.
        throw ProcessorError(
            ProcessorError::Fault::ServerStart,
            QStringLiteral("There is no resume processor instance: %1").arg(m_noInstanceReason));
    }
    return objPR->GetProperty(PropName);
}

void clsProcessResume::StartRequest(const QString& What) {
    if (!objPR) {
        // A restart failed earlier: try again now, and let a second failure say why.
        CreateInstance();
    }
    gleanwell::ProcessResume& pr = *objPR;
    pr.CallMethod(QStringLiteral("Reset"));
    pr.SetProperty(QStringLiteral("ClientType"), 1);
    pr.SetProperty(QStringLiteral("TableName"), TableName);
    pr.SetProperty(QStringLiteral("SingularName"), SingularName);
    pr.SetProperty(QStringLiteral("ResumeFileName"), ResumeFileName);
    pr.SetProperty(QStringLiteral("XMLResumeFileName"), XMLResumeFileName);
    pr.SetProperty(QStringLiteral("ResumeContent"), ResumeContent);
    pr.SetProperty(QStringLiteral("PutResumeContentInXML"), PutResumeContentInXML);
    pr.SetProperty(QStringLiteral("CleanupPhoneNumbers"), CleanupPhoneNumbers);
    pr.SetProperty(QStringLiteral("DataBaseEngine"), DataBaseEngine);
    pr.SetProperty(QStringLiteral("dbCorvane"), dbCorvane);
    pr.SetProperty(QStringLiteral("ConnectString"), ConnectString);
    pr.CallMethod(QStringLiteral("Prepare"));
    if (DebugMode) {
        pr.CallMethod(QStringLiteral("StartDebug"));
    }
    pr.SetProperty(QStringLiteral("DebugMode"), DebugMode);
    // Every operation is timed, Extract too: a processor that never answers must not hang the
    // run, whose Stop button is read only between candidates.
    StartTimeoutTimer(TimeOutSeconds, What);
    pr.CallMethod(What);
}

void clsProcessResume::objPR_Done(const QString& What, bool OK, const QString& Msg, bool Lasting) {
    StopTimeoutTimer();
    // Deleting the sender inside its own signal would pull the object out from under Qt.
    gleanwell::ProcessResume* const signalling = std::exchange(m_signalling, objPR.get());
    const auto restore = qScopeGuard([this, signalling] { m_signalling = signalling; });
    try {
        objPR->SetProperty(QStringLiteral("DoneReceived"), true);
        if (OK) {
            if (What == QStringLiteral("Convert")) {
                ResumeContent = objPR->GetProperty(QStringLiteral("ResumeContent"));
            } else {
                XMLResume = objPR->GetProperty(QStringLiteral("XMLResume"));
            }
            ErrMsg.clear();
            FinishRequest(true);
            return;
        }
        ErrMsg = Msg;
        if (Lasting) {
            // The same document fails the same way on every attempt: spare the pauses and
            // restarts.
            FinishRequest(false);
            return;
        }
    } catch (const Error& error) {
        // The result could not be read back (the server went away meanwhile): a failed attempt.
        ErrMsg = error.Description();
    }
    RetryRequest(CurrentWhat, true);
}

void clsProcessResume::objPR_Message(const QString& /*Msg*/) {}

void clsProcessResume::RetryRequest(const QString& /*What*/, bool Recreate) {
    ++TryCount;
    if (TryCount > NTries) {
        FinishRequest(false);
        return;
    }
    WaitSeconds(m_retryPause, true);
    // A restart runs inside an event handler: an error here has no caller to reach, so it ends
    // the attempt as a failure (and so the request, once the attempts are used up).
    try {
        if (Recreate) {
            ReleaseInstance();
            CreateInstance();
        }
        StartRequest(CurrentWhat);
    } catch (const Error& error) {
        ErrMsg = error.Description();
        if (!objPR) {
            m_noInstanceReason = ErrMsg;
        }
        RetryRequest(CurrentWhat, Recreate);
    }
}

void StartTimeoutTimer(int Seconds, const QString& What) {
    ModuleState& module = Module();
    module.TimeoutWhat = What;
    if (Seconds < 0 || Seconds > INT_MAX / 1000) {
        throw Error(6, QStringLiteral("Gleanwell"), QStringLiteral("Overflow"));
    }
    if (!module.TimeoutTimerID) {
        module.TimeoutTimerID = new QTimer(QCoreApplication::instance());
        module.TimeoutTimerID->setSingleShot(true);
        QObject::connect(module.TimeoutTimerID, &QTimer::timeout, &TimerProc);
    }
    module.TimeoutTimerID->start(Seconds * 1000);
}

void StopTimeoutTimer() {
    if (Module().TimeoutTimerID) {
        Module().TimeoutTimerID->stop();
    }
}

void TimerProc() {
    ModuleState& module = Module();
    StopTimeoutTimer();
    clsProcessResume* active = module.ActiveProcessor;
    // The instance of the hung server must report nothing more (not even the crash that the
    // termination causes), so that one attempt never ends twice.
    if (active != nullptr && active->objPR) {
        active->objPR->disconnect(active);
    }
    AbandonProcessorServer();

    const QString systemDir = GetSystemDir();
    const QString companion = systemDir + kCompanionName;
    if (!IsBlank(systemDir) && FileExists(companion)) {
        QProcess::startDetached(NativePath(companion), {kServerName});
    } else {
        KillProcessByName(kServerName.toStdString());
    }
    if (active != nullptr) {
        active->RetryRequest(module.TimeoutWhat, true);
    }
}

}  // namespace gleanwell
