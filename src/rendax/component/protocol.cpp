/*
 * Encodes and decodes the rendax wire protocol. A frame is a 4-byte little-endian payload length,
 * then the payload: kind and flags bytes, then id, instance and text count as little-endian 32-bit
 * values, then each text as a length and its bytes. EncodeFrame builds frames and DecodePayload
 * checks them strictly. FrameDecoder splits a byte stream into payloads. FrameWriter writes whole
 * frames under a mutex, and ReadMessage reads from a descriptor until the decoder yields
 * something. A Done event carries four texts: what, ok, message and lasting.
 */
#include "rendax/component/protocol.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace gleanwell::rendax {

namespace {

// This is kind, flags, id, instance and text count: 14 bytes. The 4-byte length prefix is not part
// of it.
constexpr std::size_t kHeaderSize = 1 + 1 + 4 + 4 + 4;

// The value is written least significant byte first: 0x01020304 gives the bytes 04 03 02 01.
void PutU32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }
}

std::uint32_t GetU32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    // The bytes are read from the highest one down, which reverses PutU32.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

bool IsKnownKind(std::uint8_t kind) {
    // The cast accepts any byte, so the switch is what rejects values that name no kind.
    switch (static_cast<MessageKind>(kind)) {
        case MessageKind::Create:
        case MessageKind::SetProperty:
        case MessageKind::GetProperty:
        case MessageKind::CallMethod:
        case MessageKind::Release:
        case MessageKind::Ok:
        case MessageKind::Error:
        case MessageKind::DoneEvent:
        case MessageKind::MessageEvent:
            return true;
    }
    return false;
}

}  // namespace

const std::string& Message::Text(std::size_t index) const {
    static const std::string kEmpty;
    // A missing text reads as empty, so a short Done event decodes to its defaults and not to an
    // error.
    return index < texts.size() ? texts[index] : kEmpty;
}

Message MakeDoneEvent(std::uint32_t instance, const Outcome& outcome) {
    Message event;
    event.kind = MessageKind::DoneEvent;
    event.instance = instance;
    event.texts = {outcome.what, BooleanText(outcome.ok), outcome.message,
                   BooleanText(outcome.lasting)};
    return event;
}

Outcome ReadDoneEvent(const Message& event) {
    Outcome outcome;
    outcome.what = event.Text(0);
    // A flag that does not parse counts as false.
    outcome.ok = ParseBoolean(event.Text(1)).value_or(false);
    outcome.message = event.Text(2);
    // Success is never lasting, whatever the flag says: only failures are retried.
    outcome.lasting = !outcome.ok && ParseBoolean(event.Text(3)).value_or(false);
    return outcome;
}

std::string EncodeFrame(const Message& message) {
    if (message.texts.size() > kMaxTexts) {
        throw std::length_error("rendax message has too many texts");
    }
    // The payload size counts the header plus 4 length bytes per text. One text "ab" gives 14 + 6
    // = 20, which makes a 24-byte frame.
    std::size_t payloadSize = kHeaderSize;
    for (const std::string& text : message.texts) {
        payloadSize += 4 + text.size();
    }
    if (payloadSize > kMaxFrameSize) {
        throw std::length_error("rendax message exceeds the frame size limit");
    }
    std::string frame;
    frame.reserve(4 + payloadSize);
    PutU32(frame, static_cast<std::uint32_t>(payloadSize));
    frame.push_back(static_cast<char>(message.kind));
    frame.push_back(static_cast<char>(message.flags));
    PutU32(frame, message.id);
    PutU32(frame, message.instance);
    PutU32(frame, static_cast<std::uint32_t>(message.texts.size()));
    for (const std::string& text : message.texts) {
        PutU32(frame, static_cast<std::uint32_t>(text.size()));
        frame += text;
    }
    return frame;
}

std::optional<Message> DecodePayload(std::string_view payload) {
    if (payload.size() < kHeaderSize) {
        return std::nullopt;
    }
    const auto kind = static_cast<std::uint8_t>(payload[0]);
    if (!IsKnownKind(kind)) {
        return std::nullopt;
    }
    Message message;
    message.kind = static_cast<MessageKind>(kind);
    message.flags = static_cast<std::uint8_t>(payload[1]);
    message.id = GetU32(payload, 2);
    message.instance = GetU32(payload, 6);
    const std::uint32_t count = GetU32(payload, 10);
    if (count > kMaxTexts) {
        return std::nullopt;
    }
    std::size_t at = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Subtracting from the size, and never adding to `at`, keeps these checks from
        // overflowing; `at` never passes the payload's end.
        if (payload.size() - at < 4) {
            return std::nullopt;
        }
        const std::uint32_t length = GetU32(payload, at);
        at += 4;
        if (payload.size() - at < length) {
            return std::nullopt;
        }
        message.texts.emplace_back(payload.substr(at, length));
        at += length;
    }
    // Trailing bytes after the last text make the payload malformed.
    if (at != payload.size()) {
        return std::nullopt;
    }
    return message;
}

void FrameDecoder::Feed(std::string_view bytes) {
    if (m_broken) {
        return;
    }
    // Drop what was consumed before growing, so the buffer holds at most one frame and a bit.
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

FrameDecoder::Status FrameDecoder::Next(Message& message) {
    if (m_broken) {
        return Status::Broken;
    }
    const std::string_view pending = std::string_view(m_buffer).substr(m_offset);
    if (pending.size() < 4) {
        return Status::NeedMore;
    }
    const std::uint32_t length = GetU32(pending, 0);
    // With a zero or oversized length, the next frame boundary cannot be found, so the decoder
    // stays broken for good.
    if (length == 0 || length > kMaxFrameSize) {
        m_broken = true;
        m_buffer.clear();
        m_offset = 0;
        return Status::Broken;
    }
    if (pending.size() - 4 < length) {
        return Status::NeedMore;
    }
    std::optional<Message> decoded = DecodePayload(pending.substr(4, length));
    // The offset moves past the frame even when it fails to decode, so a malformed frame is
    // skipped and the stream stays in step.
    m_offset += 4 + length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    if (!decoded) {
        return Status::Malformed;
    }
    message = std::move(*decoded);
    return Status::Message;
}

bool FrameWriter::Write(const Message& message) {
    const std::string frame = EncodeFrame(message);
    // The lock keeps frames written from several threads from interleaving.
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t written = 0;
    while (written < frame.size()) {
        // Partial writes are continued, and interrupted ones are retried. Any other error returns
        // false, possibly after part of the frame has gone out.
        const ssize_t n = ::write(m_fd, frame.data() + written, frame.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

FrameDecoder::Status ReadMessage(int fd, FrameDecoder& decoder, Message& message) {
    char chunk[65536];
    for (;;) {
        const FrameDecoder::Status status = decoder.Next(message);
        if (status != FrameDecoder::Status::NeedMore) {
            return status;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file and read errors both return NeedMore, so to the caller NeedMore means the
        // stream has ended.
        if (n <= 0) {
            return FrameDecoder::Status::NeedMore;
        }
        decoder.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
}

std::string BooleanText(bool value) {
    return value ? "True" : "False";
}

// Parsing ignores ASCII case: "TRUE", "1" and "-1" are true, and "0" is false. Any other text,
// such as "yes", gives no value.
std::optional<bool> ParseBoolean(std::string_view text) {
    std::string lower;
    for (char c : text) {
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    if (lower == "true" || lower == "1" || lower == "-1") {
        return true;
    }
    if (lower == "false" || lower == "0") {
        return false;
    }
    return std::nullopt;
}

}  // namespace gleanwell::rendax
