/*
 * Drives an out-of-process resume processor. One shared server child, started on demand, exchanges
 * framed rendax messages over its standard input and output, and each ProcessResume holds the
 * handle of one instance inside it. Requests that need an answer get an id and are awaited
 * synchronously: the pipe is pumped until the reply arrives, the server stops, or a deadline
 * passes. One-way requests (property sets, method calls, release) return at once, and their
 * refusals are parked per handle until that instance's next property read. Done and Message events
 * reach the owning instance as queued signals. When the server stops, each instance with a tracked
 * operation in flight gets a failed Done.
 */
#include "processing/process_resume.h"

#include <unistd.h>

#include "platform/system_folders.h"
#include "rendax/component/protocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <map>
#include <set>
#include <utility>

namespace gleanwell {

namespace {

using rendax::MessageKind;

const QString kSource = QStringLiteral("ProcessResume");
constexpr long kProcessorErrorNumber = 440;  // an error raised by an out-of-process component
// How long a property read waits for its reply before the server counts as crashed.
constexpr int kReplyTimeoutMs = 30000;

std::string Utf8(const QString& text) {
    return text.toStdString();
}

QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Booleans go through rendax::BooleanText so the server gets its own spelling of them; other
// values use QVariant's text.
QString ValueText(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) {
        return QString::fromStdString(rendax::BooleanText(value.toBool()));
    }
    return value.toString();
}

}  // namespace

ProcessorError::ProcessorError(Fault fault, const QString& description)
    : Error(kProcessorErrorNumber, kSource, description), m_fault(fault) {}

// One running server process and the instances it serves.
class ProcessorServer : public QObject {
  public:
    ProcessorServer();
    ~ProcessorServer() override;
    ProcessorServer(const ProcessorServer&) = delete;
    ProcessorServer& operator=(const ProcessorServer&) = delete;

    // The server of this process, started when there is none or it has stopped.
    static std::shared_ptr<ProcessorServer> Shared();
    static std::shared_ptr<ProcessorServer>& Current();

    // m_stopped covers a server stopped by this side while the child still runs. The process state
    // covers an exit whose finished signal has not been handled yet.
    bool IsUsable() const { return !m_stopped && m_process.state() == QProcess::Running; }
    // An abandoned server is killed by its destructor rather than given time to end, and Shared
    // replaces it.
    void Abandon() { m_abandoned = true; }

    std::uint32_t Send(MessageKind kind, std::uint32_t handle, std::vector<std::string> texts,
                       bool oneWay);
    // Waits for the reply to request `id`; throws ProcessorError.
    rendax::Message Await(std::uint32_t id);

    void Register(std::uint32_t handle, ProcessResume* instance) { m_instances[handle] = instance; }
    void Unregister(std::uint32_t handle);
    // The first refusal of a one-way request of `handle` since the last call, or empty text.
    QString TakeRefusal(std::uint32_t handle);

  private:
    void ReadAvailable();
    void Dispatch(rendax::Message message);
    void Stop(const QString& reason);
    void OnFinished(int exitCode, QProcess::ExitStatus status);

    QProcess m_process;
    rendax::FrameDecoder m_decoder;
    std::uint32_t m_nextId = 1;
    // Ids still waiting for a reply. Dispatch keeps an Ok or Error reply only when its id is here.
    std::set<std::uint32_t> m_awaited;
    // Replies not yet taken by Await, including ones that arrive while a different id is being
    // awaited.
    std::map<std::uint32_t, rendax::Message> m_replies;
    std::map<std::uint32_t, QPointer<ProcessResume>> m_instances;
    // Only the first refusal per handle is kept (try_emplace), until TakeRefusal or Unregister
    // removes it.
    std::map<std::uint32_t, QString> m_refusals;
    bool m_stopped = false;
    bool m_abandoned = false;
    QString m_stopReason;
};

// Throws ServerStart when the helper is missing, not executable, or not started within ten
// seconds. Shared has reset its pointer before this runs, so the pointer stays empty after a
// throw.
ProcessorServer::ProcessorServer() {
    const QString folder = SystemDirectory();
    const QString program = folder + QStringLiteral("/rendax");
    if (folder.isEmpty() || !QFileInfo(program).isExecutable()) {
        throw ProcessorError(ProcessorError::Fault::ServerStart,
                             QStringLiteral("The resume processor %1 was not found.").arg(program));
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, this,
                     &ProcessorServer::ReadAvailable);
    QObject::connect(&m_process, &QProcess::finished, this, &ProcessorServer::OnFinished);
    // A group of its own: a Ctrl-C on the terminal is for the program, which stops after the
    // candidate in hand, and must not kill the server that is converting that candidate.
    m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
    m_process.start(program, {QStringLiteral("serve")});
    if (!m_process.waitForStarted(10000)) {
        throw ProcessorError(ProcessorError::Fault::ServerStart,
                             QStringLiteral("The resume processor %1 could not be started: %2")
                                 .arg(program, m_process.errorString()));
    }
}

ProcessorServer::~ProcessorServer() {
    // Signals are cut first, so OnFinished, and through Stop the instances, are not reached while
    // the object is destroyed.
    QObject::disconnect(&m_process, nullptr, this, nullptr);
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    // A healthy server gets three seconds to end after its input closes. An abandoned or stopped
    // one, or one that does not end in time, is killed.
    if (!m_abandoned && !m_stopped) {
        // The server ends by itself when its input ends.
        m_process.closeWriteChannel();
        if (m_process.waitForFinished(3000)) {
            return;
        }
    }
    m_process.kill();
    m_process.waitForFinished(3000);
}

std::shared_ptr<ProcessorServer>& ProcessorServer::Current() {
    // Instances hold their own shared_ptr, so resetting this pointer ends the server only when the
    // last instance lets go of it.
    static std::shared_ptr<ProcessorServer> current;
    static const bool cleanupRegistered = [] {
        // The server must go before the application object that its QProcess needs.
        qAddPostRoutine([] { Current().reset(); });
        return true;
    }();
    (void)cleanupRegistered;
    return current;
}

std::shared_ptr<ProcessorServer> ProcessorServer::Shared() {
    std::shared_ptr<ProcessorServer>& current = Current();
    // The old server is dropped before the new one is made, so unless instances still hold it, its
    // destructor closes it before the new child starts.
    if (!current || current->m_abandoned || !current->IsUsable()) {
        current.reset();
        current = std::make_shared<ProcessorServer>();
    }
    return current;
}

std::uint32_t ProcessorServer::Send(MessageKind kind, std::uint32_t handle,
                                    std::vector<std::string> texts, bool oneWay) {
    // Once stopped, every send fails with the stop reason, including one-way sends.
    if (m_stopped) {
        throw ProcessorError(ProcessorError::Fault::Crashed, m_stopReason);
    }
    rendax::Message message;
    message.kind = kind;
    message.flags = oneWay ? rendax::kOneWay : 0;
    message.id = m_nextId++;
    message.instance = handle;
    message.texts = std::move(texts);
    std::string frame;
    try {
        // An oversized message becomes a Component fault. No id is recorded as awaited for it,
        // although m_nextId has already advanced.
        frame = rendax::EncodeFrame(message);
    } catch (const std::length_error&) {
        throw ProcessorError(ProcessorError::Fault::Component,
                             QStringLiteral("A value for the resume processor is too large."));
    }
    if (!oneWay) {
        m_awaited.insert(message.id);
    }
    m_process.write(frame.data(), qint64(frame.size()));
    return message.id;
}

rendax::Message ProcessorServer::Await(std::uint32_t id) {
    // The deadline covers the whole wait for this id, not each read. Replies and events for other
    // requests are handled meanwhile.
    const QDeadlineTimer deadline(kReplyTimeoutMs);
    for (;;) {
        ReadAvailable();
        if (const auto found = m_replies.find(id); found != m_replies.end()) {
            rendax::Message reply = std::move(found->second);
            m_replies.erase(found);
            m_awaited.erase(id);
            return reply;
        }
        if (m_stopped) {
            m_awaited.erase(id);
            throw ProcessorError(ProcessorError::Fault::Crashed, m_stopReason);
        }
        if (deadline.hasExpired()) {
            m_awaited.erase(id);
            // A timeout stops the server, which fails every tracked operation, and kills the
            // child. A late reply therefore cannot reach a later request.
            Stop(QStringLiteral("The resume processor did not answer within %1 seconds.")
                     .arg(kReplyTimeoutMs / 1000));
            m_process.kill();
            throw ProcessorError(ProcessorError::Fault::Crashed, m_stopReason);
        }
        // Pending writes go out while this waits; events read meanwhile are queued.
        m_process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        // An exit noticed here is handled at once. Stop ignores a second call, so an earlier
        // reason is kept.
        if (m_process.state() == QProcess::NotRunning && !m_stopped) {
            OnFinished(m_process.exitCode(), m_process.exitStatus());
        }
    }
}

void ProcessorServer::Unregister(std::uint32_t handle) {
    m_instances.erase(handle);
    m_refusals.erase(handle);
}

QString ProcessorServer::TakeRefusal(std::uint32_t handle) {
    const auto found = m_refusals.find(handle);
    if (found == m_refusals.end()) {
        return {};
    }
    QString refusal = found->second;
    m_refusals.erase(found);
    return refusal;
}

void ProcessorServer::ReadAvailable() {
    // Everything buffered is read; a partial frame stays in m_decoder until more bytes arrive.
    const QByteArray bytes = m_process.readAllStandardOutput();
    if (bytes.isEmpty()) {
        return;
    }
    m_decoder.Feed(std::string_view(bytes.constData(), size_t(bytes.size())));
    rendax::Message message;
    for (;;) {
        switch (m_decoder.Next(message)) {
            case rendax::FrameDecoder::Status::Message:
                Dispatch(std::move(message));
                message = {};
                continue;
            case rendax::FrameDecoder::Status::NeedMore:
                return;
            // Any decoding failure ends the server. The reason is recorded before the kill, so the
            // Stop that OnFinished makes later is ignored.
            case rendax::FrameDecoder::Status::Malformed:
            case rendax::FrameDecoder::Status::Broken:
                Stop(QStringLiteral("The resume processor sent a malformed message."));
                m_process.kill();
                return;
        }
    }
}

void ProcessorServer::Dispatch(rendax::Message message) {
    switch (message.kind) {
        case MessageKind::Ok:
        case MessageKind::Error:
            // A reply for an awaited id is kept for Await. An Error for an unawaited id came from
            // a one-way request and is parked as that instance's refusal. An Ok for an unawaited
            // id is dropped.
            if (m_awaited.count(message.id) != 0) {
                m_replies[message.id] = std::move(message);
            } else if (message.kind == MessageKind::Error &&
                       m_instances.count(message.instance) != 0) {
                m_refusals.try_emplace(message.instance, FromUtf8(message.Text(0)));
            }
            return;
        case MessageKind::DoneEvent: {
            const auto found = m_instances.find(message.instance);
            if (found == m_instances.end() || !found->second) {
                return;
            }
            ProcessResume* instance = found->second;
            // The pending operation is cleared before the queued signal runs, so a stop in between
            // cannot send a second Done for it.
            instance->m_pendingOperation.clear();
            const rendax::Outcome outcome = rendax::ReadDoneEvent(message);
            const QString what = FromUtf8(outcome.what);
            const QString text = FromUtf8(outcome.message);
            // Queued delivery keeps handlers from running inside ReadAvailable, which may itself
            // run inside Await. With the instance as context, Qt drops the call if that object is
            // destroyed first.
            QMetaObject::invokeMethod(
                instance,
                [instance, what, ok = outcome.ok, text, lasting = outcome.lasting] {
                    emit instance->Done(what, ok, text, lasting);
                },
                Qt::QueuedConnection);
            return;
        }
        case MessageKind::MessageEvent: {
            const auto found = m_instances.find(message.instance);
            if (found != m_instances.end() && found->second) {
                ProcessResume* instance = found->second;
                const QString text = FromUtf8(message.Text(0));
                QMetaObject::invokeMethod(
                    instance, [instance, text] { emit instance->Message(text); },
                    Qt::QueuedConnection);
            }
            return;
        }
        default:
            Stop(QStringLiteral("The resume processor sent an unexpected message."));
            m_process.kill();
            return;
    }
}

void ProcessorServer::OnFinished(int exitCode, QProcess::ExitStatus status) {
    Stop(
        status == QProcess::CrashExit
            ? QStringLiteral("The resume processor stopped unexpectedly (signal %1).").arg(exitCode)
            : QStringLiteral("The resume processor stopped unexpectedly (exit code %1).")
                  .arg(exitCode));
}

// The first reason wins; later stops from a timeout, malformed data or an exit are ignored.
void ProcessorServer::Stop(const QString& reason) {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    m_stopReason = reason;
    // Every operation in flight ends now, through its own Done.
    for (const auto& [handle, instance] : m_instances) {
        if (instance) {
            instance->ServerStopped(reason);
        }
    }
}

// Creating an instance is a round trip, and the server's reply must carry a non-zero handle.
ProcessResume::ProcessResume() : m_server(ProcessorServer::Shared()) {
    rendax::Message reply;
    try {
        reply = m_server->Await(
            m_server->Send(MessageKind::Create, 0, {"ProcessResume"}, /*oneWay=*/false));
    } catch (const ProcessorError& error) {
        // A server that ended while the program was busy elsewhere (killed, or gone with the
        // machine's memory) is noticed only now: the new instance goes to a fresh server.
        if (error.Kind() != ProcessorError::Fault::Crashed) {
            throw;
        }
        // Only a Crashed fault is retried, and only once; a failure on the fresh server
        // propagates.
        AbandonProcessorServer();
        m_server = ProcessorServer::Shared();
        reply = m_server->Await(
            m_server->Send(MessageKind::Create, 0, {"ProcessResume"}, /*oneWay=*/false));
    }
    if (reply.kind != MessageKind::Ok || reply.instance == 0) {
        throw ProcessorError(ProcessorError::Fault::Component,
                             QStringLiteral("The resume processor refused a new instance: %1")
                                 .arg(FromUtf8(reply.Text(0))));
    }
    m_handle = reply.instance;
    m_server->Register(m_handle, this);
}

ProcessResume::~ProcessResume() {
    Release();
}

void ProcessResume::Release() {
    if (m_handle == 0) {
        return;
    }
    // m_handle is zeroed first. A second Release, such as the destructor after an explicit one,
    // then does nothing, and later calls throw through ThrowIfReleased.
    const std::uint32_t handle = std::exchange(m_handle, 0);
    m_pendingOperation.clear();
    m_server->Unregister(handle);
    if (m_server->IsUsable()) {
        // A usable server takes the release; should sending fail all the same, the instance
        // ends with the server, and this runs in destructors, which must not throw.
        try {
            m_server->Send(MessageKind::Release, handle, {}, /*oneWay=*/true);
        } catch (...) {
        }
    }
}

void ProcessResume::ThrowIfReleased() const {
    if (m_handle == 0) {
        throw ProcessorError(ProcessorError::Fault::Component,
                             QStringLiteral("The resume processor instance has been released."));
    }
}

void ProcessResume::SetProperty(const QString& name, const QVariant& value) {
    ThrowIfReleased();
    // The server's refusal of this set is not seen here. It is parked and surfaces at this
    // instance's next GetProperty.
    m_server->Send(MessageKind::SetProperty, m_handle, {Utf8(name), Utf8(ValueText(value))},
                   /*oneWay=*/true);
}

void ProcessResume::CallMethod(const QString& name) {
    ThrowIfReleased();
    // Only these three operations are tracked, so that a server stop can end them with a failed
    // Done; other methods are sent untracked.
    if (name == u"Convert" || name == u"Parse" || name == u"Extract") {
        m_pendingOperation = name;
    }
    m_server->Send(MessageKind::CallMethod, m_handle, {Utf8(name)}, /*oneWay=*/true);
}

QString ProcessResume::GetProperty(const QString& name) {
    ThrowIfReleased();
    const std::uint32_t id =
        m_server->Send(MessageKind::GetProperty, m_handle, {Utf8(name)}, /*oneWay=*/false);
    const rendax::Message reply = m_server->Await(id);
    // A refusal parked from an earlier one-way request of this instance is thrown ahead of the
    // value just read.
    if (const QString refusal = m_server->TakeRefusal(m_handle); !refusal.isEmpty()) {
        throw ProcessorError(ProcessorError::Fault::Component, refusal);
    }
    if (reply.kind != MessageKind::Ok) {
        throw ProcessorError(ProcessorError::Fault::Component, FromUtf8(reply.Text(0)));
    }
    return FromUtf8(reply.Text(0));
}

void ProcessResume::ServerStopped(const QString& reason) {
    // When no tracked operation is running, nothing is emitted. Otherwise Done reports failure
    // with the stop reason and `lasting` set to false.
    if (m_pendingOperation.isEmpty()) {
        return;
    }
    const QString what = m_pendingOperation;
    m_pendingOperation.clear();
    QMetaObject::invokeMethod(
        this, [this, what, reason] { emit Done(what, false, reason, false); },
        Qt::QueuedConnection);
}

// The server object lives on while instances hold it. Abandon makes its eventual destructor kill
// the child, and the next Shared starts a new server.
void AbandonProcessorServer() {
    if (std::shared_ptr<ProcessorServer>& current = ProcessorServer::Current()) {
        current->Abandon();
        current.reset();
    }
}

}  // namespace gleanwell
