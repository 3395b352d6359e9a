// The model library's Base64 decoder over caller buffers on any text: it
// writes inside the buffer the caller sized, and what it accepts survives a
// round trip through the encoder.
#include "Values/Base64Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<unsigned char> out(size / 4 * 3);
    auto length = static_cast<std::int32_t>(size);
    if (!XModel::base64Decode(out.data(), text, length)) {
        if (length != static_cast<std::int32_t>(size))
            std::abort(); // a failure leaves the length alone
        return 0;
    }
    if (length < 0 || static_cast<std::size_t>(length) > out.size())
        std::abort();
    std::vector<char> again((static_cast<std::size_t>(length) + 2) / 3 * 4);
    std::int32_t n = length;
    XModel::base64Encode(again.data(), out.data(), n);
    std::vector<unsigned char> back(again.size() / 4 * 3);
    std::int32_t m = n;
    if (!XModel::base64Decode(back.data(), again.data(), m) || m != length ||
        (length > 0 && std::memcmp(back.data(), out.data(), static_cast<std::size_t>(length)) != 0))
        std::abort();
    return 0;
}
