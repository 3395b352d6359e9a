#include "messages/FirmwareUpdateMode.h"

namespace Quintrel {

const char* const* FirmwareUpdateMode::Names()
{
    static const char* const names[] = {"arguments", "error", nullptr};
    return names;
}

FirmwareUpdateMode::FirmwareUpdateMode()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
