#include "messages/Reboot.h"

namespace Quintrel {

const char* const* Reboot::Names()
{
    static const char* const names[] = {"mac", "error", nullptr};
    return names;
}

Reboot::Reboot()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
