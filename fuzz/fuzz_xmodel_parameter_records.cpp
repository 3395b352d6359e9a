// Bytes from outside read as parameter, override, definition, attribute,
// property instance and device-abstraction parameter records of every value
// type and of several stream versions:
// nothing may throw but the library's own refusals, what was read must
// write again and read back whole, and value records read one by one and in
// one pass must agree.
#include "Structure/testsupport/ReadEveryParameterRecord.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readEveryParameterRecord(data, size);
}
