/*
 * Serves resume-processor instances over a framed request and reply stream. Serve reads one
 * message at a time and passes it to a Session, which keeps a map from handle numbers to Instance
 * pairs: an event sink bound to the writer and the handle, and the processor that reports through
 * it. Replies, error replies and events all go through the one FrameWriter, so an instance's
 * events share the output with the replies. A false result from a reply or error write ends the
 * loop with exit code 1.
 */
#include "server.h"

#include <map>
#include <memory>
#include <new>

#include "rendax/component/protocol.h"
#include "resume_processor.h"

namespace gleanwell::rendax {

namespace {

// Cap on live instances in one session; a Create beyond it gets an error reply instead of a
// handle.
constexpr std::size_t kMaxInstances = 64;

// Turns a processor's notifications into event messages tagged with the instance's handle, so the
// client can tell which instance spoke. It holds a reference to the session's writer, which must
// outlive it.
class InstanceEvents final : public ProcessorEvents {
  public:
    InstanceEvents(FrameWriter& writer, std::uint32_t instance)
        : m_writer(writer), m_instance(instance) {}

    void Done(const std::string& what, bool ok, const std::string& message, bool lasting) override {
        m_writer.Write(MakeDoneEvent(m_instance, {what, ok, message, lasting}));
    }

    void Message(const std::string& text) override {
        rendax::Message event;
        event.kind = MessageKind::MessageEvent;
        event.instance = m_instance;
        event.texts = {text};
        m_writer.Write(event);
    }

  private:
    FrameWriter& m_writer;
    std::uint32_t m_instance;
};

// The processor is built with a reference to the events object, so the events live behind a
// unique_ptr whose address stays put when the Instance moves into the map. Members are destroyed
// in reverse order, so the processor goes first.
struct Instance {
    std::unique_ptr<InstanceEvents> events;
    std::unique_ptr<ResumeProcessor> processor;
};

// ASCII-only case folding (adding 32 to 'A'..'Z'): "PROCESSRESUME" and "Rendax.ProcessResume" both
// match.
bool IsProcessResumeClass(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    return lower == "processresume" || lower == "rendax.processresume";
}

class Session {
  public:
    explicit Session(FrameWriter& writer) : m_writer(writer) {}

    // False when the output failed.
    bool Handle(const Message& request) {
        // The reply starts as Ok with the request's id and instance; each case fills it in or
        // answers through Fail.
        Message reply;
        reply.kind = MessageKind::Ok;
        reply.id = request.id;
        reply.instance = request.instance;
        try {
            switch (request.kind) {
                case MessageKind::Create: {
                    if (!IsProcessResumeClass(request.Text(0))) {
                        return Fail(request, "Unknown class: " + request.Text(0));
                    }
                    if (m_instances.size() >= kMaxInstances) {
                        return Fail(request, "Too many instances");
                    }
                    // Handles start at 1 and only grow, so a released handle is never given again
                    // in this session and 0 never names an instance.
                    const std::uint32_t handle = ++m_lastHandle;
                    Instance instance;
                    instance.events = std::make_unique<InstanceEvents>(m_writer, handle);
                    instance.processor = std::make_unique<ResumeProcessor>(*instance.events);
                    m_instances.emplace(handle, std::move(instance));
                    reply.instance = handle;
                    return Reply(request, reply);
                }
                case MessageKind::SetProperty:
                    // Find throws instead of returning when the handle is unknown.
                    Find(request).processor->SetProperty(request.Text(0), request.Text(1));
                    return Reply(request, reply);
                case MessageKind::GetProperty:
                    reply.texts = {Find(request).processor->GetProperty(request.Text(0))};
                    return Reply(request, reply);
                case MessageKind::CallMethod: {
                    // The instance is looked up before the method name is checked, so an unknown
                    // instance is reported ahead of an unknown method.
                    ResumeProcessor& processor = *Find(request).processor;
                    if (!ResumeProcessor::IsMethod(request.Text(0))) {
                        return Fail(request, "Unknown method: " + request.Text(0));
                    }
                    // The reply says the method started; an operation's outcome follows as
                    // its Done event, after the reply.
                    if (!Reply(request, reply))
                        return false;
                    // An exception from CallMethod reaches the catch clauses below and sends an
                    // error reply after the Ok reply already written.
                    processor.CallMethod(request.Text(0));
                    return true;
                }
                case MessageKind::Release:
                    // Erasing destroys the processor and its event sink; a second Release of the
                    // same handle finds nothing and fails.
                    if (m_instances.erase(request.instance) == 0) {
                        return Fail(request, "Unknown instance");
                    }
                    return Reply(request, reply);
                default:
                    return Fail(request, "Not a request");
            }
        } catch (const std::bad_alloc&) {
            return Fail(request, "Out of memory");
        } catch (const std::exception& error) {
            return Fail(request, error.what());
        }
    }

    // Public because Serve also reports framing faults through it, passing an empty Message so id
    // and instance keep their defaults.
    bool Fail(const Message& request, const std::string& description) {
        Message reply;
        reply.kind = MessageKind::Error;
        reply.id = request.id;
        reply.instance = request.instance;
        reply.texts = {description};
        return m_writer.Write(reply);
    }

  private:
    // One-way requests get no success reply, though Fail still answers them.
    bool Reply(const Message& request, const Message& reply) {
        if (request.IsOneWay())
            return true;
        return m_writer.Write(reply);
    }

    Instance& Find(const Message& request) {
        const auto found = m_instances.find(request.instance);
        if (found == m_instances.end()) {
            throw ComponentError("Unknown instance");
        }
        return found->second;
    }

    FrameWriter& m_writer;
    std::map<std::uint32_t, Instance> m_instances;
    std::uint32_t m_lastHandle = 0;
};

}  // namespace

int Serve(int input, int output) {
    FrameWriter writer(output);
    Session session(writer);
    FrameDecoder decoder;
    for (;;) {
        Message request;
        switch (ReadMessage(input, decoder, request)) {
            case FrameDecoder::Status::Message:
                if (!session.Handle(request))
                    return 1;
                break;
            // A malformed message is answered and the loop reads the next frame.
            case FrameDecoder::Status::Malformed:
                if (!session.Fail(Message{}, "Malformed message"))
                    return 1;
                break;
            case FrameDecoder::Status::Broken:
                // The write's result does not matter: the exit code is 1 either way.
                session.Fail(Message{}, "Bad frame length; closing the connection");
                return 1;
            case FrameDecoder::Status::NeedMore:
                // Reached when input ends: 0 only when no partial frame is left in the decoder; a
                // truncated last frame gives 1.
                return decoder.Buffered() == 0 ? 0 : 1;
        }
    }
}

}  // namespace gleanwell::rendax
