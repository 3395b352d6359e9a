// Texts from outside set, previewed and parsed by a parameter of every
// value type, with and without enum texts, and read as scale marks and
// attribute names: nothing may throw but the library's own refusals, no
// numeric value may leave its limits, and no preview may store.
#include "Structure/testsupport/SetEveryParameterText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::setEveryParameterText(data, size);
}
