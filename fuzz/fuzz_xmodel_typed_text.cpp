// Typed property texts of graph documents ("int32:5", "block:QUJD") on
// arbitrary bytes: refused with the conversions' exceptions, or decoded to a
// value whose text decodes to the same text.
#include "CompilerSurface/testsupport/GraphJsonInputs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readTypedTextInput(data, size);
}
