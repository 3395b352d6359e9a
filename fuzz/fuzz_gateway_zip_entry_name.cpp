// Feeds arbitrary entry names (a zip name field holds up to 65535 bytes) to
// the check that runs before an entry is extracted. An accepted name must
// split into parts that can only lead down from the target folder.

#include "core/ZipEntryName.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    ZipEntryName out;
    std::string why;
    if (!SplitZipEntryName(name, out, why)) {
        Check(!why.empty());
        return 0;
    }
    Check(out.folder || !out.parts.empty());
    const std::filesystem::path root("/target");
    std::filesystem::path joined = root;
    for (const std::string& part : out.parts) {
        Check(!part.empty() && part != "." && part != "..");
        Check(part.find('/') == std::string::npos && part.find('\0') == std::string::npos);
        joined /= part;
    }
    const std::string normal = joined.lexically_normal().string();
    Check(normal == "/target" || normal.rfind("/target/", 0) == 0);
    return 0;
}
