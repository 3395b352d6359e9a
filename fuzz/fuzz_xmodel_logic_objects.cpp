// Logic objects take their timing, counts, levels and scripts from class
// attributes: whatever a class file gives a pulse, delay, counter,
// converter or expression, a container's passes run it without fault and
// within time, or the class or object is refused.
#include "logic/testsupport/RunLogicObject.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::runLogicObject(data, size);
}
