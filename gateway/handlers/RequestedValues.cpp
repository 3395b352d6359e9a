#include "handlers/RequestedValues.h"

#include "cloud/WebSocketSettings.h"
#include "core/ConfigManager.h"

std::uint64_t MaxRequestedValues()
{
    return ConfigManager::GetInstance()->GetNumberSetting(WebSocketMaxValuesSetting);
}

bool WithinRequestedValues(std::uint64_t asked, std::uint64_t& bound)
{
    if (asked <= WebSocketMaxValuesSetting.min)
        return true;
    bound = MaxRequestedValues();
    return asked <= bound;
}

std::string TooManyValuesText(const std::string& command, std::uint64_t asked, std::uint64_t bound)
{
    return command + ": the request asks for " + std::to_string(asked) +
           " device values (devices times paths), more than webendpointmaxvalues (" + std::to_string(bound) + ")";
}

std::string TooManyValuesReply(std::uint64_t bound)
{
    return "Too many values: more than webendpointmaxvalues (" + std::to_string(bound) + ")";
}
