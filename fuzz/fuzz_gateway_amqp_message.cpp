// Feeds arbitrary bytes to the reader of received AMQP messages. It must
// neither crash nor read outside the input, and what it reads back must
// survive a round trip: a message it wrote from the read parts reads back
// with the same data sections and application properties.

#include "cloud/AmqpMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// One message of the link's 1,048,576-byte limit, with room for framing.
constexpr std::size_t MaxInput = 1100 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MaxInput)
        return 0;
    AmqpMessage message;
    if (!DecodeAmqpMessage(reinterpret_cast<const char*>(data), size, message))
        return 0;
    AmqpMessage again;
    again.data = message.data;
    again.properties = message.properties;
    const std::string bytes = EncodeAmqpMessage(again);
    AmqpMessage back;
    if (!DecodeAmqpMessage(bytes.data(), bytes.size(), back) || back.data != again.data ||
        back.properties != again.properties)
        std::abort();
    return 0;
}
