// The app's side of the resume processor component: a `ProcessResume` instance served by the
// `rendax` server process. The first instance starts the server from the system folder; later
// ones share it, until it dies or is abandoned after a time-out, and then the next instance
// starts a fresh one.
//
// Property writes and method calls are one-way (sent in order without waiting); property reads
// wait for their reply without pumping events. Events arrive as the signals Done and Message,
// delivered through the event loop, so only while the program pumps events.
#pragma once

#include "shell/error.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

namespace gleanwell {

class ProcessorServer;

// What went wrong between the app and its resume processor.
class ProcessorError : public Error {
  public:
    enum class Fault {
        ServerStart,  // the server executable could not be started
        Crashed,      // the server exited or stopped answering
        Protocol,     // the server sent something that is not the protocol
        Component,    // the component refused a call (an unknown property, a bad value)
    };
    ProcessorError(Fault fault, const QString& description);
    Fault Kind() const { return m_fault; }

  private:
    Fault m_fault;
};

class ProcessResume : public QObject {
    Q_OBJECT
  public:
    // Creates the instance on the server (starting the server when needed). Throws
    // ProcessorError.
    ProcessResume();
    // Releases the instance on the server unless Release did.
    ~ProcessResume() override;
    ProcessResume(const ProcessResume&) = delete;
    ProcessResume& operator=(const ProcessResume&) = delete;

    // One-way: a refusal is raised by the next GetProperty of this instance. Booleans travel as
    // "True"/"False", everything else as its text.
    void SetProperty(const QString& name, const QVariant& value);
    void CallMethod(const QString& name);

    // The property's value as text. Throws ProcessorError (also for an earlier one-way call
    // that the component refused, and when the server dies or does not answer in time).
    QString GetProperty(const QString& name);

    // Frees the instance on the server now, whenever this object itself goes: the server holds a
    // limited number of instances, and an object whose deletion must wait (it is inside its own
    // Done) must not keep one. One-way; the server takes it before any later request. No event
    // arrives after it; later calls throw ProcessorError. Repeating it does nothing.
    void Release();

  signals:
    // `lasting`: the failure would recur on any retry (the document itself is at fault); always
    // false with `ok`, and for a server that stopped.
    void Done(const QString& what, bool ok, const QString& msg, bool lasting);
    void Message(const QString& msg);

  private:
    friend class ProcessorServer;
    void ServerStopped(const QString& reason);
    void ThrowIfReleased() const;

    std::shared_ptr<ProcessorServer> m_server;
    std::uint32_t m_handle = 0;
    QString m_pendingOperation;  // the operation whose Done is awaited, if any
};

// The next instance starts a fresh server, whatever state the current one is in. Used after a
// time-out terminated the server, before the termination has been noticed.
void AbandonProcessorServer();

}  // namespace gleanwell
