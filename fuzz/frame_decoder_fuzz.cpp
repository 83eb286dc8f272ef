// Any bytes through the frame decoder, fed in two pieces: every decoded message must encode back
// to a frame that decodes to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rendax/component/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace gleanwell::rendax;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
    FrameDecoder decoder;
    decoder.Feed(bytes.substr(0, split));
    for (int round = 0; round < 2; ++round) {
        Message message;
        for (;;) {
            const FrameDecoder::Status status = decoder.Next(message);
            if (status == FrameDecoder::Status::NeedMore ||
                status == FrameDecoder::Status::Broken) {
                break;
            }
            if (status == FrameDecoder::Status::Message) {
                const std::string frame = EncodeFrame(message);
                const auto again = DecodePayload(std::string_view(frame).substr(4));
                if (!again || again->texts != message.texts || again->id != message.id ||
                    again->kind != message.kind) {
                    std::abort();
                }
            }
        }
        decoder.Feed(bytes.substr(split));
    }
    return 0;
}
