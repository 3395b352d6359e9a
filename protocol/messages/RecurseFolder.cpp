#include "messages/RecurseFolder.h"

namespace Quintrel {

const char* const* RecurseFolder::Names()
{
    static const char* const names[] = {"path", "value", "error", nullptr};
    return names;
}

RecurseFolder::RecurseFolder()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
