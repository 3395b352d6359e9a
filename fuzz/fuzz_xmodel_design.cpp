// The design XML reader and the configuration build on any text: both read
// or refuse with a model exception, and the design XML written of what was
// built reads back.
#include "Structure/XMLParserClasses/testsupport/ReadDesign.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readDesign(data, size);
}
