// Whole console lines, as the zconsole tool reads them from its standard
// input, run by its line interpreter over a design: nothing may leave the
// interpreter but its own "error: " answers.
#include "Console/testsupport/RunConsoleLines.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::runConsoleLines(data, size);
}
