#pragma once

#include "Types/Export.h"

#include <string>

namespace XModel {

// The kinds of preset. Types 4 to 8 capture their parameter list from the
// model; a new preset of types 1 to 3 is made from one of its group.
enum PresetType : int {
    kPresetParameter = 1,
    kPresetDevice = 2,
    kPresetScene = 3,
    kPresetLocal = 4,
    kPresetGlobals = 5,
    kPresetSystem = 6,
    kPresetSpeaker = 7,
    kPresetProvisioning = 8,
};

// "Parameter" to "Provisioning"; "Unknown" for any other number.
XMODEL_API std::string presetTypeName(int type);
// Exact, case-sensitive; 0 for any other text.
XMODEL_API int presetTypeFromName(const std::string& name);
// The bit of a type in a type mask.
constexpr unsigned presetTypeBit(int type) { return 1u << type; }

} // namespace XModel
