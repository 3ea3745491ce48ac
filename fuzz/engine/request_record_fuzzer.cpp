// The request decoders on arbitrary frames from the instance socket: the first byte picks the
// tag, the rest is the body. A decoded request must encode back into a frame that decodes to an
// equal request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/request_record.h"
#include "platform/instance_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint32_t tag =
        data[0] % 2 == 0 ? platform::kFrameRequest : platform::kFrameLongRequest;
    std::span<const std::uint8_t> body(data + 1, size - 1);
    auto request = engine::DecodeRequestFrame(tag, body);
    if (!request)
        return 0;
    const engine::RequestFrame frame = engine::EncodeRequestFrame(*request);
    auto again = engine::DecodeRequestFrame(frame.tag, frame.body);
    if (!again || !(*again == *request))
        std::abort();
    return 0;
}
