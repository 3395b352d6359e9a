#include "messages/Goodbye.h"

namespace Quintrel {

const char* const* Goodbye::Names()
{
    static const char* const names[] = {"reason", "error", nullptr};
    return names;
}

Goodbye::Goodbye()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
