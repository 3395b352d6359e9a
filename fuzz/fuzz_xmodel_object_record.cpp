// The object record reader of the model stream on arbitrary bytes: it reads
// a subtree or refuses it with a model exception, and a refused subtree
// leaves nothing in the tree or in the device's object table.
#include "ObjectRecord/testsupport/ReadObjectRecord.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readObjectRecord(data, size);
}
