#include "messages/FreeSpace.h"

namespace Quintrel {

const char* const* FreeSpace::Names()
{
    static const char* const names[] = {"path", "size", "error", nullptr};
    return names;
}

FreeSpace::FreeSpace()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
