#include "messages/RMDIR.h"

namespace Quintrel {

const char* const* RMDIR::Names()
{
    static const char* const names[] = {"path", "error", nullptr};
    return names;
}

RMDIR::RMDIR()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
