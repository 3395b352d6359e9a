// The object instance record a host hands to the expansion exports, read on
// arbitrary bytes: it is read whole or refused with an exception, never read
// past its bytes or sized from an unchecked count.
#include "Structure/Configurations/Configuration.h"
#include "Stream/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    XModel::MemoryStream stream(100);
    if (size > 0)
        stream.writeRaw(data, static_cast<std::uint32_t>(size));
    XModel::ConfigObjectInstance instance;
    try {
        instance.read(stream);
    } catch (const std::exception&) {
    }
    return 0;
}
