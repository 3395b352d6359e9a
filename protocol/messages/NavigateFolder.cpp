/*
 * Hands the base class the null-terminated list of parameter names that "cd" uses.
 */
#include "messages/NavigateFolder.h"

namespace Quintrel {

const char* const* NavigateFolder::Names()
{
    static const char* const names[] = {"path", "error", nullptr};
    return names;
}

NavigateFolder::NavigateFolder()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
