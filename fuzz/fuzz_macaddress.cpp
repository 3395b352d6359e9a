// MAC texts come from configuration and peers: parsing must never read past
// the text, and an accepted text must give a canonical form that parses to
// the same bytes.
#include "transport/MacAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Quintrel::MacAddress mac(text);
    if (!mac)
        return 0;
    const std::string canonical = mac.getMacAddress();
    if (canonical.size() != 17)
        std::abort();
    const Quintrel::MacAddress again(canonical);
    if (!again || again != mac || again.getMacAddress() != canonical)
        std::abort();
    return 0;
}
