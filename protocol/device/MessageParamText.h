#pragma once

#include "messages/Message.h"

#include <string>

namespace Quintrel {

// Text of a message's parameter; empty when the message has none by that name.
inline std::string ParamTextOf(const Message& message, const char* name)
{
    const char* value = message.GetParameter(name);
    return value ? value : "";
}

} // namespace Quintrel
