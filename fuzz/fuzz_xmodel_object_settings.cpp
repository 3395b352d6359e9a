// Bytes from a stored model read as an object's settings record: nothing
// may escape but the stream's refusals, and what was read writes again to a
// record that reads back to the same bytes.
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"
#include "Structure/Object/ModelObjectSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XModel::MemoryStream in(static_cast<std::uint32_t>(size));
    in.writeRaw(data, static_cast<std::uint32_t>(size));
    XModel::ModelObjectSettings settings;
    try {
        settings.read(in);
    } catch (const XModel::XModelException&) {
        return 0;
    }
    XModel::MemoryStream once;
    settings.write(once);
    XModel::ModelObjectSettings again;
    again.read(once);
    XModel::MemoryStream twice;
    again.write(twice);
    if (once.buffer() != twice.buffer())
        std::abort();
    return 0;
}
