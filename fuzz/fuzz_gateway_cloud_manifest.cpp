// Feeds arbitrary texts to the package manifest reader, and every file name
// it reads to the lookup below the package folder. Nothing may crash or
// throw, and a name that is accepted must lie below the folder.

#include "deploy/PackageValidator.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Manifests are a few kilobytes; far larger ones test only the JSON library.
constexpr std::size_t MaxInput = 64 * 1024;

void CheckName(const std::string& name)
{
    const std::string folder = "/nonexistent-package";
    std::string path;
    if (PackageValidator::ResolveName(folder, name, path) && path.rfind(folder + "/", 0) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > MaxInput)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    PackageManifest manifest;
    PackageValidator::ParseManifest(text, manifest);
    CheckName(manifest.script.name);
    for (const ManifestFileEntry& entry : manifest.files)
        CheckName(entry.name);
    // The raw text as a name too: names come from outside as they are.
    CheckName(text);
    return 0;
}
