/*
 * Converts preset type numbers to their names and back through one table, in which type n sits at
 * index n - 1.
 */
#include "Presets/PresetType.h"

#include <array>

namespace XModel {
namespace {

constexpr std::array<const char*, 8> kTypeNames = {"Parameter", "Device", "Scene",   "Local",
                                                   "Globals",   "System", "Speaker", "Provisioning"};

} // namespace

std::string presetTypeName(int type)
{
    if (type < 1 || type > static_cast<int>(kTypeNames.size()))
        return "Unknown";
    return kTypeNames[static_cast<std::size_t>(type - 1)];
}

int presetTypeFromName(const std::string& name)
{
    // "Scene" at index 2 gives 3, so 0 stays free for no match.
    for (std::size_t i = 0; i < kTypeNames.size(); ++i)
        if (name == kTypeNames[i])
            return static_cast<int>(i + 1);
    return 0;
}

} // namespace XModel
