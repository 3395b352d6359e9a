// Base64 decoding of peer-supplied authentication codes: any text must give
// either an error or bytes that survive a round trip.
#include "messages/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string bytes, error;
    const bool ok = Base64::Decode(text, bytes, error);

    uint64_t length = text.size();
    const std::string viaLength = Base64::Decode(text, length);
    if (!ok) {
        // An invalid text never reports decoded bytes.
        if (length != 0 || !viaLength.empty())
            std::abort();
        return 0;
    }
    if (length != bytes.size())
        std::abort();
    if (length > viaLength.size() || viaLength.compare(0, length, bytes) != 0)
        std::abort();

    // Unused low bits of the last group may be set in the text, so the
    // round trip is checked on the bytes rather than on the text.
    std::string encoded, again;
    Base64::Encode(bytes, encoded);
    if (!Base64::Decode(encoded, again, error) || again != bytes)
        std::abort();
    return 0;
}
