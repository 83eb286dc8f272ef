/*
 * Tests for the rendax wire protocol: messages encoded with EncodeFrame are fed into a
 * FrameDecoder, whole or in pieces, and pulled out again with Next. A frame is a 32-bit length
 * followed by a payload, which DecodePayload also checks on its own. The tests cover how the
 * decoder recovers from a bad payload but gives up for good on a bad length, and the limits
 * EncodeFrame enforces. They also check the text forms of booleans and of done-event outcomes.
 */
#include <gtest/gtest.h>

#include <string>

#include "rendax/component/protocol.h"

namespace gleanwell::rendax {
namespace {

Message Sample(MessageKind kind, std::vector<std::string> texts) {
    Message message;
    message.kind = kind;
    // Each of the four bytes differs, so any byte-order slip in the id would fail the round trip.
    message.id = 0x01020304;
    message.instance = 7;
    message.texts = std::move(texts);
    return message;
}

// Builds the little-endian form the tests splice into raw frames, low byte first: 0x01020304 gives
// bytes 04 03 02 01.
std::string U32(std::uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>(value >> shift));
    return bytes;
}

TEST(Protocol, RoundTripKeepsEveryByteOfTexts) {
    // The explicit length 8 keeps the embedded NUL and the bytes after it. Along with CR LF and
    // high bytes, this shows texts are carried as raw bytes.
    const std::string awkward("a\0b\r\nc\xFF\xC3", 8);
    const Message sent = Sample(MessageKind::SetProperty, {"ResumeContent", awkward, ""});
    FrameDecoder decoder;
    const std::string frame = EncodeFrame(sent);
    // Fed one byte at a time: a frame split anywhere still decodes once, whole.
    Message received;
    // Next is checked before each byte is fed, so no message may appear until the frame's last
    // byte arrives.
    for (char c : frame) {
        ASSERT_NE(decoder.Next(received), FrameDecoder::Status::Message);
        decoder.Feed(std::string_view(&c, 1));
    }
    ASSERT_EQ(decoder.Next(received), FrameDecoder::Status::Message);
    EXPECT_EQ(received.kind, MessageKind::SetProperty);
    EXPECT_EQ(received.id, sent.id);
    EXPECT_EQ(received.instance, 7u);
    EXPECT_EQ(received.texts, sent.texts);
    // After the one frame, nothing is left over or buffered.
    EXPECT_EQ(decoder.Next(received), FrameDecoder::Status::NeedMore);
    EXPECT_EQ(decoder.Buffered(), 0u);
}

TEST(Protocol, SeveralFramesInOneReadComeOutInOrder) {
    FrameDecoder decoder;
    Message one = Sample(MessageKind::GetProperty, {"XMLResume"});
    Message two = Sample(MessageKind::DoneEvent, {"Convert", "True", ""});
    // Only the second message sets kOneWay, so the flag must travel per frame rather than leak
    // between them.
    two.flags = kOneWay;
    decoder.Feed(EncodeFrame(one) + EncodeFrame(two));
    Message received;
    ASSERT_EQ(decoder.Next(received), FrameDecoder::Status::Message);
    EXPECT_EQ(received.kind, MessageKind::GetProperty);
    EXPECT_FALSE(received.IsOneWay());
    ASSERT_EQ(decoder.Next(received), FrameDecoder::Status::Message);
    EXPECT_EQ(received.Text(1), "True");
    EXPECT_TRUE(received.IsOneWay());
    // An index past the last text reads as an empty string, not an error.
    EXPECT_EQ(received.Text(5), "");
}

TEST(Protocol, MalformedPayloadIsSkippedAndTheStreamGoesOn) {
    // A payload here is a 2-byte kind, two 32-bit fields, a text count, then each text as a 32-bit
    // length and its bytes.
    const std::string header = std::string("\x03\x00", 2) + U32(1) + U32(1);
    const struct {
        const char* name;
        std::string payload;
    } cases[] = {
        {"too short", "\x03"},
        {"unknown kind", std::string("\x63\x00", 2) + U32(1) + U32(1) + U32(0)},
        {"too many texts", header + U32(17)},
        {"text runs past the end", header + U32(1) + U32(100) + "abc"},
        {"trailing bytes", header + U32(0) + "x"},
        {"count without texts", header + U32(2) + U32(0)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(DecodePayload(row.payload).has_value());
        FrameDecoder decoder;
        // Each bad payload is given a correct length prefix, so the decoder can step past it to
        // the Release frame behind it.
        decoder.Feed(U32(static_cast<std::uint32_t>(row.payload.size())) + row.payload);
        decoder.Feed(EncodeFrame(Sample(MessageKind::Release, {})));
        Message received;
        EXPECT_EQ(decoder.Next(received), FrameDecoder::Status::Malformed);
        ASSERT_EQ(decoder.Next(received), FrameDecoder::Status::Message);
        EXPECT_EQ(received.kind, MessageKind::Release);
    }
}

TEST(Protocol, BadFrameLengthBreaksTheStreamForGood) {
    // The lengths are zero, one past kMaxFrameSize, and the largest 32-bit value.
    for (std::uint32_t length : {0u, static_cast<std::uint32_t>(kMaxFrameSize) + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        FrameDecoder decoder;
        decoder.Feed(U32(length));
        Message received;
        EXPECT_EQ(decoder.Next(received), FrameDecoder::Status::Broken);
        decoder.Feed(EncodeFrame(Sample(MessageKind::Release, {})));
        // Once Broken, the decoder stays Broken even for a well-formed frame.
        EXPECT_EQ(decoder.Next(received), FrameDecoder::Status::Broken);
        EXPECT_EQ(decoder.Buffered(), 0u);  // nothing is held for a frame that never comes
    }
}

TEST(Protocol, EncodingRefusesWhatTheDecoderWouldRefuse) {
    // One text over kMaxTexts, or a single text of kMaxFrameSize bytes plus the header, exceeds
    // the limits, so both throw instead of producing a frame the decoder would refuse.
    EXPECT_THROW(EncodeFrame(Sample(MessageKind::Ok, std::vector<std::string>(kMaxTexts + 1))),
                 std::length_error);
    EXPECT_THROW(EncodeFrame(Sample(MessageKind::Ok, {std::string(kMaxFrameSize, 'x')})),
                 std::length_error);
}

TEST(Protocol, BooleansAsText) {
    EXPECT_EQ(BooleanText(true), "True");
    EXPECT_EQ(BooleanText(false), "False");
    // "TRUE" and "-1" both parse as true, and "0" and "false" as false. Any other text, empty
    // included, gives nullopt.
    EXPECT_EQ(ParseBoolean("TRUE"), true);
    EXPECT_EQ(ParseBoolean("-1"), true);
    EXPECT_EQ(ParseBoolean("0"), false);
    EXPECT_EQ(ParseBoolean("false"), false);
    EXPECT_EQ(ParseBoolean("yes"), std::nullopt);
    EXPECT_EQ(ParseBoolean(""), std::nullopt);
}

TEST(Protocol, DoneEventsSayWhetherAFailureLasts) {
    // The three cases are a lasting failure, a passing failure, and a success. Each goes through
    // MakeDoneEvent, a frame and ReadDoneEvent, and must come back field for field.
    for (const Outcome& sent : {Outcome{"Convert", false, "The PDF document is damaged", true},
                                Outcome{"Extract", false, "Cannot write x.xml", false},
                                Outcome{"Parse", true, "", false}}) {
        SCOPED_TRACE(sent.message);
        FrameDecoder decoder;
        decoder.Feed(EncodeFrame(MakeDoneEvent(9, sent)));
        Message received;
        ASSERT_EQ(decoder.Next(received), FrameDecoder::Status::Message);
        EXPECT_EQ(received.kind, MessageKind::DoneEvent);
        EXPECT_EQ(received.instance, 9u);
        const Outcome read = ReadDoneEvent(received);
        EXPECT_EQ(read.what, sent.what);
        EXPECT_EQ(read.ok, sent.ok);
        EXPECT_EQ(read.message, sent.message);
        EXPECT_EQ(read.lasting, sent.lasting);
    }
    // Done events as a server without the flag sends them, or with nonsense in it: not lasting,
    // so the client retries as it always did. A success is never lasting.
    const struct {
        std::vector<std::string> texts;
        bool ok;
    } older[] = {
        {{"Convert", "False", "gone"}, false},
        {{"Convert", "False", "gone", "perhaps"}, false},
        {{"Convert", "True", "", "True"}, true},
        {{"Convert"}, false},
    };
    // Here ok comes from the second text. A missing second text reads as a failure, and a fourth
    // text that is not a boolean leaves lasting false.
    for (const auto& row : older) {
        const Outcome read = ReadDoneEvent(Sample(MessageKind::DoneEvent, row.texts));
        EXPECT_EQ(read.ok, row.ok);
        EXPECT_FALSE(read.lasting);
    }
}

}  // namespace
}  // namespace gleanwell::rendax
