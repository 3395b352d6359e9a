/*
 * Runs one device from its arguments to the exit code: set up, console commands from standard
 * input, stop, error code.
 */
#include "QuintrelDevice.h"

#include <cstring>
#include <iostream>

namespace {

const char* const Usage =
    "Usage: qntldev [--help]\n"
    "The virtual device: it reads Descriptor.json (its parameter model) and\n"
    "qntldev.conf (its settings, key = value lines) from the folder it starts in,\n"
    "writes its log there, and takes console commands on standard input: \"help\"\n"
    "lists them, \"exit\" or \"quit\" ends the program.\n"
    "  --help, -h  this text, before anything is read or written\n";

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << Usage;
            return 0;
        }
    // Declared outside the block so that the value outlives the device, which is destroyed before
    // main returns.
    int code = 0;
    {
        QuintrelDevice device;
        if (device.Init())
            device.RunConsole(std::cin);
        // Runs after a failed Init too, and the error is read after it.
        device.Stop();
        code = device.GetAppError();
    }
    return code;
}
