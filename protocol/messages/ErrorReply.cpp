/*
 * Gives the "error" message its single parameter name, "message".
 */
#include "messages/ErrorReply.h"

namespace Quintrel {

const char* const* ErrorReply::Names()
{
    static const char* const names[] = {"message", nullptr};
    return names;
}

ErrorReply::ErrorReply()
{
    SetParameterNames(Names());
}

} // namespace Quintrel
