// Every reader of the model library's binary stream on arbitrary bytes: a
// reader may refuse the bytes with a model exception, but must not read
// outside the buffer, size storage from an unchecked length, or change its
// target when it fails.
#include "Structure/testsupport/ReadEveryRecord.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readEveryRecord(data, size);
}
