// The binary decoder of device link records on arbitrary bytes, as a peer
// hands them over: refused with an exception or decoded to a record that
// survives its own encoding unchanged.
#include "Link/testsupport/DecodeLinkRecord.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::decodeLinkRecord(data, size, false);
}
