// A batch journal (".~journal") found in a folder block store when it opens,
// as a damaged disk or a hand-made file would leave it (up to 1 MiB): any
// bytes are finished as a batch below the root or dropped, the store opens,
// and the journal is gone afterwards.
#include "FuzzFolder.h"
#include "Storage/FileDataBlockProvider.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t SizeCap = 1u << 20;

const std::filesystem::path& Folder()
{
    static const FuzzFolder folder("fuzz_block_journal");
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > SizeCap)
        return 0;
    const std::filesystem::path root = Folder() / "root";
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root, ec);
    {
        std::ofstream out(root / XModel::FileDataBlockProvider::kJournal, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    XModel::FileDataBlockProvider store(root.string(), false);
    if (std::filesystem::exists(root / XModel::FileDataBlockProvider::kJournal))
        std::abort();
    // Nothing outside the root was touched.
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        if (entry.path().filename() != "root")
            std::abort();
    return 0;
}
