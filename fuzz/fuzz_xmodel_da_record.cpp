// Bytes from a stored model read as a device abstraction's record: nothing
// may escape but the stream's refusals, and what was read writes again to a
// record that reads back to the same bytes.
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/SystemInterfaces.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XModel::DA_SystemSinksInterface declaration;
    XModel::DeviceAbstraction da(0, "fuzz", declaration, nullptr);
    XModel::MemoryStream in(static_cast<std::uint32_t>(size));
    in.writeRaw(data, static_cast<std::uint32_t>(size));
    try {
        da.deserialize(in);
    } catch (const XModel::XModelException&) {
        return 0;
    }
    XModel::MemoryStream once;
    da.serialize(once);
    XModel::DeviceAbstraction again(0, "fuzz", declaration, nullptr);
    again.deserialize(once);
    XModel::MemoryStream twice;
    again.serialize(twice);
    if (once.buffer() != twice.buffer())
        std::abort();
    return 0;
}
