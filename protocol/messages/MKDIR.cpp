#include "messages/MKDIR.h"

namespace Quintrel {

const char* const* MKDIR::Names()
{
    static const char* const names[] = {"path", "error", nullptr};
    return names;
}

MKDIR::MKDIR()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
