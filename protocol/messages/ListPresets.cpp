#include "messages/ListPresets.h"

namespace Quintrel {

const char* const* ListPresets::Names()
{
    static const char* const names[] = {"command", "path", "isdirty", "error", nullptr};
    return names;
}

ListPresets::ListPresets()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
