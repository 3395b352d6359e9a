// Device ids come as text from peers' lines and clients' commands: reading
// one must never look past the text, and an accepted id must give a
// canonical form that reads back to the same bytes.
#include "discovery/GuidText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Quintrel::DeviceRecord::Guid guid{};
    if (!Quintrel::ParseGuidText(text, guid))
        return 0;
    if (size != 32 && size != 34 && size != 36 && size != 38)
        std::abort();
    const std::string canonical = Quintrel::GuidToText(guid);
    Quintrel::DeviceRecord::Guid again{};
    if (canonical.size() != 36 || !Quintrel::ParseGuidText(canonical, again) || again != guid)
        std::abort();
    return 0;
}
