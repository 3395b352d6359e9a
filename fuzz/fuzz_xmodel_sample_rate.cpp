// The compile package's sample-rate block on arbitrary bytes: refused with
// the conversion's exceptions, or read as the number the block starts with.
#include "CompilerSurface/testsupport/GraphJsonInputs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readSampleRateInput(data, size);
}
