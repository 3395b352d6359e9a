#include "handlers/EngineDevices.h"

#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"

Quintrel::IDiscoveryService* EngineDiscovery()
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    return engine ? engine->GetDiscoveryService() : nullptr;
}

Quintrel::IDeviceList* EngineDeviceList(Quintrel::IDiscoveryService* discovery)
{
    return discovery ? discovery->GetDeviceList() : nullptr;
}

bool SendTo(const IRequestHandler::ReplyTarget& target, const std::string& command, int32_t status,
            const std::string& message, const Json::Value& data)
{
    return target.Send(IRequestHandler::ResultReply(command, status, message, data));
}

std::vector<std::string> DeviceIdTexts(const Json::Value& ids)
{
    std::vector<std::string> texts;
    if (ids.isString()) {
        texts.push_back(ids.asString());
    } else if (ids.isArray()) {
        for (const Json::Value& id : ids)
            texts.push_back(id.asString());
    }
    return texts;
}

Json::Value TextArray(const std::vector<std::string>& texts)
{
    Json::Value array(Json::arrayValue);
    for (const std::string& text : texts)
        array.append(text);
    return array;
}
