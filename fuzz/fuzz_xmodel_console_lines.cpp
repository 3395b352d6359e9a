// Whole console lines, as the zconsole tool reads them from its standard
// input, run by its line interpreter over a design: nothing may leave the
// interpreter but its own "error: " answers.
#include "Console/testsupport/RunConsoleLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

std::string workFolder;

void removeWorkFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(workFolder, ec);
}

} // namespace

// Each input's design has a library context, whose event logs open their
// files below the working folder: on tmpfs where there is one, so that the
// run is not held to a few inputs a second by the disk.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/fuzz-console-lines-XXXXXX");
    if (::mkdtemp(pattern.data()) != nullptr && ::chdir(pattern.c_str()) == 0) {
        workFolder = pattern;
        std::atexit(removeWorkFolder);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::runConsoleLines(data, size);
}
