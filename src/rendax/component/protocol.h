// The messages between the resume processor server `rendax` and its client, and their framing
// on a byte stream (the server's standard input and output). Standard C++ only: the server and
// the app's processor client both link this library.
//
// The client starts the server as "rendax serve"; the server ends when its input ends.
//
// Wire format. Every message is one frame:
//
//   frame   = length:u32 payload            length = number of payload bytes, 1 .. kMaxFrameSize
//   payload = kind:u8 flags:u8 id:u32 instance:u32 count:u32 text*count
//   text    = length:u32 bytes               any bytes (UTF-8 by convention; NUL, CR, LF allowed)
//
// All integers are little-endian. `count` is at most kMaxTexts and the texts must fill the payload
// exactly. A frame whose length is 0 or over kMaxFrameSize makes the stream unusable: the reader
// stops and the connection is closed (the server first sends an Error reply with id 0). A frame
// of valid length whose payload is malformed (unknown kind, bad counts, short or trailing bytes)
// is skipped; the server answers it with an Error reply and goes on.
//
// Requests (client to server), each with a client-chosen id that its reply repeats:
//
//   kind           instance   texts              reply on success
//   Create         0          [class name]       Ok, `instance` = the new instance's handle
//   SetProperty    handle     [name, value]      Ok
//   GetProperty    handle     [name]             Ok [value as text]
//   CallMethod     handle     [name]             Ok (the method's work may continue after it)
//   Release        handle     []                 Ok
//
// Replies (server to client): Ok [optional value] or Error [description], with the id and
// instance of the request they answer. The server handles requests strictly in arrival order,
// one at a time. A request with the flag kOneWay gets no reply when it succeeds, and its Error
// reply when it fails; so a client may send property writes without waiting, keep their order,
// and learn of a failed write at its next wait (the Error carries the failed request's id).
//
// Events (server to client, id 0, the instance that raised them):
//
//   Done      [what, ok, message, lasting]
//                                   what = "Convert" | "Parse" | "Extract"; ok = "True" | "False";
//                                   lasting = "True" when a failure would recur on every retry
//                                   (the document itself is at fault), else "False"
//   Message   [message]             informational; may come at any time
//
// Readers take a Done without its fourth text as not lasting, so both sides may lag a version.
//
// Booleans travel as the texts "True" and "False" (readers also accept "1", "0", "-1").
// Each frame is written whole with one writer lock, so replies and events never interleave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gleanwell::rendax {

inline constexpr std::size_t kMaxFrameSize = std::size_t{64} * 1024 * 1024;  // payload bytes
inline constexpr std::size_t kMaxTexts = 16;
inline constexpr std::uint8_t kOneWay = 0x01;  // flag: no reply unless the request fails

enum class MessageKind : std::uint8_t {
    Create = 1,
    SetProperty = 2,
    GetProperty = 3,
    CallMethod = 4,
    Release = 5,
    Ok = 16,
    Error = 17,
    DoneEvent = 32,
    MessageEvent = 33,
};

struct Message {
    MessageKind kind = MessageKind::Ok;
    std::uint8_t flags = 0;
    std::uint32_t id = 0;
    std::uint32_t instance = 0;
    std::vector<std::string> texts;

    bool IsOneWay() const { return (flags & kOneWay) != 0; }
    // The text at `index`, or empty text when the message has fewer.
    const std::string& Text(std::size_t index) const;
};

// What a Done event says about one operation.
struct Outcome {
    std::string what;
    bool ok = false;
    std::string message;
    bool lasting = false;  // a failure that no retry can mend
};

// The Done event of `instance` that carries `outcome`, and back. Reading never fails: a missing
// or unreadable flag counts as false.
Message MakeDoneEvent(std::uint32_t instance, const Outcome& outcome);
Outcome ReadDoneEvent(const Message& event);

// A whole frame (length prefix included) for `message`. Throws std::length_error when the
// payload would exceed kMaxFrameSize or the message has more than kMaxTexts texts.
std::string EncodeFrame(const Message& message);

// The payload of one frame back to a message; std::nullopt when it is malformed.
std::optional<Message> DecodePayload(std::string_view payload);

// Cuts a byte stream into frames. Feed it whatever arrives; take messages while there are any.
class FrameDecoder {
  public:
    enum class Status {
        Message,    // `Next` filled `message`
        NeedMore,   // no whole frame buffered yet
        Malformed,  // one frame was skipped (its payload is malformed); call again
        Broken,     // the stream's framing is lost (bad length); nothing more will be decoded
    };

    void Feed(std::string_view bytes);
    Status Next(Message& message);
    // Bytes held for an incomplete frame.
    std::size_t Buffered() const { return m_buffer.size() - m_offset; }

  private:
    std::string m_buffer;
    std::size_t m_offset = 0;
    bool m_broken = false;
};

// Writes whole frames to a file descriptor, one at a time across threads.
class FrameWriter {
  public:
    explicit FrameWriter(int fd) : m_fd(fd) {}
    // False when the descriptor failed (the peer went away); the frame is then lost.
    bool Write(const Message& message);

  private:
    std::mutex m_mutex;
    int m_fd;
};

// Reads until `decoder` has a message or the descriptor ends. Returns Message, Malformed or
// Broken as the decoder does, or NeedMore at the end of the stream (or a read error).
FrameDecoder::Status ReadMessage(int fd, FrameDecoder& decoder, Message& message);

// "True"/"False".
std::string BooleanText(bool value);
// Reads "True", "False", "1", "0", "-1" (any letter case); std::nullopt for anything else.
std::optional<bool> ParseBoolean(std::string_view text);

}  // namespace gleanwell::rendax
