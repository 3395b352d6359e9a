#include "messages/GetDeviceState.h"

namespace Quintrel {

const char* const* GetDeviceState::Names()
{
    static const char* const names[] = {"devicestate", "error", nullptr};
    return names;
}

GetDeviceState::GetDeviceState()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
