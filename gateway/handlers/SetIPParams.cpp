#include "handlers/SetIPParams.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "handlers/EngineDevices.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "messages/Timer.h"

#include <boost/asio/ip/address.hpp>

#include <optional>

namespace {

const std::string kDhcp = "dhcp";
const std::string kSubnetMask = "subnetmask";
const std::string kGateway = "gateway";
const std::string kSuccess = "success";

struct Refusal {
    _AbsLogTypes level;
    int32_t status;
    std::string message;
    std::string logText;
};

Refusal RefuseSetIp(_AbsLogTypes level, int32_t status, const std::string& message)
{
    return {level, status, message, message};
}

} // namespace

// A timer still running calls nothing once the handler is gone; the
// engine, which may already be stopping, keeps it until it ends.
SetIPParams::~SetIPParams() = default;

void SetIPParams::DestroyTimerLocked()
{
    if (!_setIpTimer)
        return;
    _timerEngine->DestroyTimer(_setIpTimer);
    _setIpTimer = nullptr;
}

bool SetIPParams::ValidateAddresses(const std::vector<std::string>& addresses, std::string& offending)
{
    for (const std::string& text : addresses) {
        boost::system::error_code error;
        boost::asio::ip::address address = boost::asio::ip::make_address_v6(text, error);
        if (error)
            address = boost::asio::ip::make_address_v4(text, error);
        if (error)
            address = boost::asio::ip::address_v4::any();
        if (address.to_string() != text) {
            offending = text;
            return false;
        }
    }
    return true;
}

void SetIPParams::HandleRequest(const std::string& requestId, const Json::Value& request,
                                const std::shared_ptr<IClientConnection>&)
{
    std::optional<Refusal> refusal;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        refusal = [&]() -> std::optional<Refusal> {
            Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
            if (!engine)
                return RefuseSetIp(ABS_CRITICAL, 17, "QuintrelDriver instance is null");
            const Json::Value data = request.isObject() ? request[CloudText::Data] : Json::Value();
            if (data.empty() || !data.isObject())
                return Refusal{ABS_ERROR, 5, CloudText::InvalidData, "Request data is null"};
            if (!data[kDhcp].isBool())
                return RefuseSetIp(ABS_ERROR, 17, "DHCP parameter is required and must be boolean");
            if (!data[CloudText::DeviceId].isString() && !data[CloudText::Mac].isString())
                return RefuseSetIp(ABS_ERROR, 17, "MAC is required when no device provided");
            Quintrel::SETIP_SETTINGS settings;
            settings.dhcp = data[kDhcp].asBool();
            settings.mac = data[CloudText::Mac].asString();
            if (!settings.dhcp) {
                if (!data[CloudText::Ip].isString() || !data[kSubnetMask].isString() || !data[kGateway].isString())
                    return RefuseSetIp(ABS_ERROR, 17, "ip, subnetmask and gateway required when DHCP is false");
                settings.ip = data[CloudText::Ip].asString();
                settings.subnetmask = data[kSubnetMask].asString();
                settings.gateway = data[kGateway].asString();
                std::string offending;
                if (!ValidateAddresses({settings.ip, settings.subnetmask, settings.gateway}, offending))
                    return Refusal{ABS_ERROR, 17, "Bad format of address", "Bad format of address::" + offending};
            }
            Quintrel::IDiscoveryService* discovery = engine->GetDiscoveryService();
            if (!discovery)
                return RefuseSetIp(ABS_ERROR, 17, "Discovery service is null");
            Quintrel::IDeviceList* list = discovery->GetDeviceList();
            if (!list)
                return RefuseSetIp(ABS_ERROR, 17, "Device list is null");

            _pendingRequestId = requestId;
            DestroyTimerLocked();
            _setIpTimer = engine->CreateTimer("SetIP");
            _timerEngine = engine;
            const std::weak_ptr<SetIPParams> weak = weak_from_this();
            _setIpTimer->Start(_timeoutMs, [weak] {
                if (const auto self = weak.lock())
                    self->OnTimeout();
            });
            auto onResult = [weak](Quintrel::SETIP_SETTINGS& answer) {
                if (const auto self = weak.lock())
                    self->OnSetIPResult(answer);
            };

            const std::string guid = data[CloudText::DeviceId].asString();
            if (guid.empty()) {
                if (!_listCallbackInstalled) {
                    list->SetSetIPCallback(onResult);
                    _listCallbackInstalled = true;
                }
                list->SendSetIP(settings);
                return std::nullopt;
            }
            const std::shared_ptr<Quintrel::IDevice> device = list->FindDeviceByGuid(guid);
            if (!device) {
                DestroyTimerLocked();
                _pendingRequestId.clear();
                return RefuseSetIp(ABS_ERROR, 17, "Requested device is unknown: " + guid);
            }
            device->SetSetIPCallback(onResult);
            device->SetIP(settings);
            return std::nullopt;
        }();
    }
    if (!refusal)
        return;
    ABSLoggable::GetInstance(refusal->level) << refusal->logText << "endabsl";
    SendStatus(refusal->status, refusal->message, CloudText::SetIpParams, requestId);
}

void SetIPParams::OnSetIPResult(Quintrel::SETIP_SETTINGS& settings)
{
    std::string requestId;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_pendingRequestId.empty()) {
            ABSLoggable::GetInstance(ABS_INFO) << "SetIP answer for MAC " << settings.mac
                                               << " while no request waits: dropped" << "endabsl";
            return;
        }
        DestroyTimerLocked();
        requestId.swap(_pendingRequestId);
    }
    Json::Value data(Json::objectValue);
    data[kDhcp] = settings.dhcp ? "true" : "false";
    data[CloudText::Mac] = settings.mac;
    data[CloudText::Ip] = settings.ip;
    data[kSubnetMask] = settings.subnetmask;
    data[kGateway] = settings.gateway;
    data[kSuccess] = settings.success;
    if (settings.success)
        SendResult(CloudText::SetIpParams, 0, CloudText::Success, data, requestId);
    else
        SendResult(CloudText::SetIpParams, 25, CloudText::DeviceSetIpFailed, data, requestId);
}

void SetIPParams::OnTimeout()
{
    std::string requestId;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_setIpTimer)
            return;
        DestroyTimerLocked();
        requestId.swap(_pendingRequestId);
    }
    SendStatus(17, CloudText::TimeOut, CloudText::SetIpParams, requestId);
}
