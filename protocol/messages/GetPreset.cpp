#include "messages/GetPreset.h"

namespace Quintrel {

const char* const* GetPreset::Names()
{
    static const char* const names[] = {"path", "isdirty", "error", nullptr};
    return names;
}

GetPreset::GetPreset()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
