// Whole console lines, as the zconsole tool reads them from its standard
// input, run by its line interpreter over a design: nothing may leave the
// interpreter but its own "error: " answers.
#include "Console/testsupport/RunConsoleLines.h"
#include "Composition/BuiltInClasses.h"
#include "FuzzFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

// Each input's design has a library context, whose event logs open their
// files below the working folder: on tmpfs where there is one, so that the
// run is not held to a few inputs a second by the disk. The folder goes
// when the run ends.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    XModel::setUpModelLibrary();
    static const FuzzFolder work("fuzz-console-lines", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (::chdir(work.Path().c_str()) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::runConsoleLines(data, size);
}
