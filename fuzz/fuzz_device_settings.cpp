// Feeds arbitrary "qntldev.conf" texts through the reader qntldev starts
// with: lines, comments, the key table, each key's reader, range and
// setter. Nothing may crash or throw.
//
// Each file a value names is looked up in an empty folder: a "/" in the
// input becomes "_", so that no key reads a file of this machine (a meter
// file named "/dev/zero" would be read for ever, which an administrator
// may write but a fuzzer must not).

#include "FuzzFolder.h"
#include "QuintrelDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const FuzzFolder folder("fuzz_device_settings");
    if (::chdir(folder.Path().c_str()) != 0)
        std::abort();
    // The readers' refusals print on the console; the log goes nowhere.
    std::cout.rdbuf(nullptr);
    QuintrelLog::Instance().RegisterExternalLogger([](std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::replace(text.begin(), text.end(), '/', '_');
    std::istringstream in(text);
    QuintrelDevice device;
    (void)device.ReadConfig(in, "qntldev.conf");
    return 0;
}
