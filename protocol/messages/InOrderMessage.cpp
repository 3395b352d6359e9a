#include "messages/InOrderMessage.h"

#include "messages/AsciiCase.h"

namespace Quintrel {

bool InOrderMessage::SetParameter(const char* name, const char* value)
{
    if (!IsValidParameterName(name) || !value)
        return false;
    _parameters.emplace_back(ToLowerAscii(name), std::string(value));
    return true;
}

void InOrderMessage::SetParameterDirect(const char* name, const char* value)
{
    _parameters.emplace_back(name ? name : "", value);
}

const char* InOrderMessage::GetParameter(const char* name) const
{
    if (!name)
        return nullptr;
    for (auto it = _parameters.rbegin(); it != _parameters.rend(); ++it)
        if (EqualsIgnoreAsciiCase(it->ParameterName(), name))
            return it->ParameterValue(0);
    return nullptr;
}

void InOrderMessage::DeleteParameter(const char* name)
{
    if (!name)
        return;
    for (auto it = _parameters.begin(); it != _parameters.end(); ++it)
        if (EqualsIgnoreAsciiCase(it->ParameterName(), name)) {
            _parameters.erase(it);
            return;
        }
}

} // namespace Quintrel
