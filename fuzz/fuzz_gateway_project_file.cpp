// Feeds arbitrary file contents to the project device file, as a damaged or
// hand-edited "projectdevice.json" would arrive at start-up (up to 64 KiB).
// Whatever the content, reading it must not crash, every operation must hold
// on the document it gave, and a document that was saved must read back the
// same.

#include "FuzzFolder.h"
#include "core/ProjectDeviceFile.h"
#include "core/WriteToAbsLog.h"

#include <json/json.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t SizeCap = 64 * 1024;

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

const std::filesystem::path& Folder()
{
    static const FuzzFolder folder("fuzz_project");
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size > SizeCap)
        return 0;
    static const bool quiet = [] {
        WriteToAbsLog::GetInstance()->SetLevel(0);
        return true;
    }();
    (void)quiet;
    const std::filesystem::path file = Folder() / "projectdevice.json";
    std::filesystem::remove(Folder() / "projectdevice.json.unreadable");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    ProjectDeviceFile document(file);
    std::size_t devices = 0;
    document.ForEachDevice([&](const std::string& id, const ProjectDeviceInfo& info) {
        ++devices;
        ProjectDeviceInfo again;
        Check(document.GetProjectDevice(id, again));
        Check(again.name == info.name && again.matchFlag == info.matchFlag);
        if (!info.discoveredDeviceId.empty() && document.IsMatched(info.discoveredDeviceId))
            Check(document.GetDeviceForDiscovered(info.discoveredDeviceId, again));
        document.SetMatch(id, "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a10}", "127.0.0.1", true, false);
    });

    if (document.Save()) {
        ProjectDeviceFile reread(file);
        std::size_t rereadDevices = 0;
        reread.ForEachDevice([&](const std::string&, const ProjectDeviceInfo&) { ++rereadDevices; });
        Check(rereadDevices == devices);
    }
    std::filesystem::remove(file);
    return 0;
}
