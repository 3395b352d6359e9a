// Feeds arbitrary texts, as a package's manifest or a script's device
// argument, to the constant declaration put before a deployment script.
// Nothing may crash or throw, and a text that reads as JSON must come out
// on one line, so that the script's own lines keep their numbers.

#include "deploy/DeployScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Manifests are a few kilobytes; far larger ones test only the JSON library.
constexpr std::size_t MaxInput = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MaxInput)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string declaration = DeployScript::ConstantDeclaration("manifest", text);
    if (declaration.rfind("const manifest=", 0) != 0 || declaration.back() != ';')
        std::abort();
    const bool unchanged = declaration == "const manifest=" + text + ";";
    if (!unchanged && declaration.find('\n') != std::string::npos)
        std::abort();
    return 0;
}
