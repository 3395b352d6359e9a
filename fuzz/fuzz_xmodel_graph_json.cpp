// The graph JSON reader on arbitrary bytes, as a stored or handed-over
// design or output graph document: refused with the reader's exceptions, or
// read into a graph that writes, reads and writes again to the same text.
#include "CompilerSurface/testsupport/GraphJsonInputs.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readGraphJsonInput(data, size);
}
