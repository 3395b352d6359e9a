// Every control law on arbitrary typed text: a law must read any text
// without throwing, show the value it read and read that text back into the
// same type, and a number format must read any text form.
#include "Laws/testsupport/ReadEveryLawText.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readEveryLawText(data, size);
}
