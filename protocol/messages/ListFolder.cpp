#include "messages/ListFolder.h"

namespace Quintrel {

const char* const* ListFolder::Names()
{
    static const char* const names[] = {"path", "value", "error", nullptr};
    return names;
}

ListFolder::ListFolder()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
