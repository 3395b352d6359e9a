#include "handlers/RouteHandlers.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/ConfigManager.h"
#include "handlers/DottedQuad.h"

#include <boost/asio/ip/address_v4.hpp>

#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kRoutesRoot = "/configuration/network/routes/";

std::string SlotPath(uint32_t slot)
{
    return kRoutesRoot + std::to_string(slot);
}

// ".size" as an unsigned decimal number; 0 when absent or not a number.
uint32_t SlotCount()
{
    std::string text;
    if (!ConfigManager::GetInstance()->GetValueFromStorage(kRoutesRoot + ".size", text))
        return 0;
    uint32_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    (void)end;
    return error == std::errc() ? count : 0;
}

bool ReadAddress(const std::string& slot, std::string& address)
{
    ConfigManager* config = ConfigManager::GetInstance();
    return config->GetValueFromStorage(slot + "/ipaddress", address) || config->GetValueFromStorage(slot + "/ip", address);
}

bool WriteAddress(const std::string& slot, const std::string& address)
{
    ConfigManager* config = ConfigManager::GetInstance();
    return config->SetValueToStorage(slot + "/ipaddress", address, false) ||
           config->SetValueToStorage(slot + "/ip", address, false);
}

void WriteSlot(const std::string& slot, const std::string& address, const std::string& port)
{
    if (!WriteAddress(slot, address))
        ABSLoggable::GetInstance(ABS_WARNING) << "Unable to set static route address for object " << slot << "endabsl";
    if (!ConfigManager::GetInstance()->SetValueToStorage(slot + "/port", port, false))
        ABSLoggable::GetInstance(ABS_WARNING) << "Unable to set static route port for object " << slot << "endabsl";
}

struct Route {
    std::string address;
    std::string port;
};

// The reason a route is refused; empty when it is good. A member of a
// type that has no text or number form throws the JSON library's error.
std::string CheckRoute(const Json::Value& entry, Route& route)
{
    if (!entry.isObject() || entry[CloudText::Ip].isNull() || entry[CloudText::Port].isNull())
        return CloudText::InvalidRouteIpOrPort;
    const std::string ip = entry[CloudText::Ip].asString();
    boost::system::error_code error;
    const boost::asio::ip::address_v4 address = boost::asio::ip::make_address_v4(ip, error);
    if (!IsDottedQuad(ip) || error)
        return CloudText::InvalidIpAddress;
    const Json::Value& port = entry[CloudText::Port];
    // A flag or a fraction is no port, though the JSON library would read
    // one as a number.
    if (port.isBool() || (port.isDouble() && !port.isIntegral()))
        return CloudText::InvalidPort;
    const unsigned number = port.asUInt();
    if (number < 1 || number > 65535)
        return CloudText::InvalidPort;
    route = {address.to_string(), std::to_string(number)};
    return std::string();
}

} // namespace

void GetRoutes::HandleRequest(const std::string& requestId, const Json::Value&,
                              const std::shared_ptr<IClientConnection>&)
{
    const uint32_t slots = SlotCount();
    Json::Value routes(Json::arrayValue);
    uint32_t count = 0;
    for (uint32_t n = 1; n <= slots; ++n) {
        const std::string slot = SlotPath(n);
        std::string address;
        std::string port;
        if (!ReadAddress(slot, address))
            ABSLoggable::GetInstance(ABS_WARNING) << "Unable to read static route address for object " << slot << "endabsl";
        if (!ConfigManager::GetInstance()->GetValueFromStorage(slot + "/port", port))
            ABSLoggable::GetInstance(ABS_WARNING) << "Unable to read static route port for object " << slot << "endabsl";
        if (address.empty() && port.empty())
            continue;
        Json::Value route(Json::objectValue);
        route[CloudText::Ip] = address;
        route[CloudText::Port] = port;
        routes.append(route);
        ++count;
    }
    Json::Value data(Json::objectValue);
    data[CloudText::Routes] = routes;
    data[CloudText::Message] = std::to_string(count) + " routes currently registered";
    SendResult(CloudText::GetRoutes, 0, CloudText::Success, data, requestId);
}

void SetRoutes::HandleRequest(const std::string& requestId, const Json::Value& request,
                              const std::shared_ptr<IClientConnection>&)
{
    auto refuse = [&](const std::string& reason) {
        Json::Value data(Json::objectValue);
        data[CloudText::Message] = reason;
        SendResult(CloudText::SetRoutes, 26, CloudText::InvalidData, data, requestId);
    };
    if (!request.isObject() || !request[CloudText::Data].isObject())
        return refuse(CloudText::DataMissing);
    // A "routes" that is no array would otherwise read as no routes and
    // empty every slot.
    const Json::Value& entries = request[CloudText::Data][CloudText::Routes];
    if (!entries.isArray())
        return refuse(CloudText::RoutesMissing);
    const uint32_t slots = SlotCount();
    if (slots == 0)
        return refuse(CloudText::RoutesSizeInvalid);

    std::vector<Route> routes;
    for (const Json::Value& entry : entries) {
        Route route;
        const std::string reason = CheckRoute(entry, route);
        if (!reason.empty())
            return refuse(reason);
        if (routes.size() < slots)
            routes.push_back(std::move(route));
    }

    uint32_t n = 0;
    for (const Route& route : routes)
        WriteSlot(SlotPath(++n), route.address, route.port);
    for (uint32_t empty = n + 1; empty <= slots; ++empty)
        WriteSlot(SlotPath(empty), std::string(), std::string());

    Json::Value data(Json::objectValue);
    data[CloudText::Message] = "routes registered: " + std::to_string(n);
    SendResult(CloudText::SetRoutes, 0, CloudText::Success, data, requestId);
}
