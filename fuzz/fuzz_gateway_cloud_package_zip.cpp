// Feeds whole zip files to the package reader as a download hands them over:
// the manifest pass, the manifest reader on what it unpacked, and the pass
// over the rest, within a small budget. Nothing may crash, the manifest pass
// writes nothing but the manifest and its signature, no pass writes past the
// budget, and nothing lands outside the package folder or as a link.

#include "FuzzFolder.h"
#include "deploy/PackageValidator.h"
#include "core/ABSLoggable.h"
#include "core/GatewayUtils.h"
#include "core/WriteToAbsLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MaxBytes = 4 << 20;
constexpr std::uint64_t MaxRatio = 50;

const fs::path& Work()
{
    static const FuzzFolder work("fuzz_package");
    static const bool quiet = [] {
        // The log would only slow the runs down.
        WriteToAbsLog::GetInstance()->SetLevel(0);
        return true;
    }();
    (void)quiet;
    return work.Path();
}

void CheckFolder(const fs::path& folder, bool manifestOnly)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_symlink())
            std::abort();
        const fs::path relative = fs::relative(it->path(), folder);
        if (relative.empty() || *relative.begin() == "..")
            std::abort();
        if (manifestOnly && relative != PackageValidator::ManifestName && relative != PackageValidator::SignatureName)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path archive = Work() / "package.zip";
    const fs::path folder = Work() / "package";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directory(folder, ec);
    std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                      static_cast<std::streamsize>(size));
    ZipBudget budget;
    budget.maxBytes = MaxBytes;
    budget.maxRatio = MaxRatio;
    const std::uint64_t limit = std::min<std::uint64_t>(MaxBytes, static_cast<std::uint64_t>(size) * MaxRatio);
    const bool manifest = PackageValidator::ExtractManifest(archive.string(), folder.string(), budget);
    CheckFolder(folder, true);
    if (budget.written > limit)
        std::abort();
    if (!manifest)
        return 0;
    std::string text;
    PackageManifest read;
    if (ReadFileToString((folder / PackageValidator::ManifestName).string(), text)) {
        PackageValidator::ParseManifest(text, read);
        std::vector<ManifestFileEntry> named = read.files;
        named.push_back(read.script);
        std::string path;
        for (const ManifestFileEntry& entry : named)
            if (PackageValidator::ResolveName(folder.string(), entry.name, path) &&
                fs::relative(path, folder).string().rfind("..", 0) == 0)
                std::abort();
    }
    PackageValidator::ExtractRest(archive.string(), folder.string(), budget);
    CheckFolder(folder, false);
    if (budget.written > limit)
        std::abort();
    return 0;
}
