#include "messages/VarArgsMessage.h"

#include "messages/AsciiCase.h"

namespace Quintrel {

bool VarArgsMessage::IsValidParameterName(const char* name) const
{
    if (name == nullptr)
        return false;
    return Message::IsValidParameterName(name) || _parameters.count(ToLowerAscii(name)) != 0;
}

} // namespace Quintrel
