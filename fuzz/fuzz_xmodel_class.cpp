// The class XML reader on any text: it registers a class or refuses the
// text with a model exception, and an object of what it registered is made
// or refused without a crash.
#include "ClassReader/testsupport/ReadClass.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readClass(data, size);
}
