// The printers of protocol events: the device list's callbacks installed at
// start-up, the callbacks a connected device gets, the reply printers the
// console commands install on device handles, and the rows of the device
// tables. Every printer composes its line whole and writes it once.

#include "DeviceConsole.h"
#include "FileEventText.h"

#include "discovery/IDevice.h"
#include "discovery/DeviceInfo.h"
#include "discovery/DeviceNetState.h"
#include "discovery/IDiscoveryService.h"
#include "discovery/IDiscoveredDevice.h"
#include "messages/ObjectParamContainer.h"
#include "discovery/SETIP_SETTINGS.h"
#include "engine/IQuintrelDriver.h"

#include <json/json.h>

#include <iomanip>
#include <sstream>

using namespace Quintrel;

namespace {

std::string RoundTripText(double seconds)
{
    if (seconds >= 10)
        return ">9.99";
    std::ostringstream os;
    os << std::fixed << std::setprecision(3) << seconds;
    return os.str();
}

std::string Padded(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

const char* ReplyOrRequest(bool isReply)
{
    return isReply ? "reply" : "request";
}

} // namespace

std::string DeviceConsole::DeviceName(const std::weak_ptr<IDevice>& device)
{
    auto held = device.lock();
    return held ? held->GetDeviceInfo().name : std::string();
}

void DeviceConsole::PrintDeviceReply(const std::string& code, const std::weak_ptr<IDevice>& device,
                                      const std::string& word, const std::string& text)
{
    LogInfo(*this, code + DeviceName(device) + " [" + word + "] " + text);
}

void DeviceConsole::PrintDeviceReply(const std::string& code, const std::weak_ptr<IDevice>& device,
                                      const std::string& word, const ObjectParamContainer& values)
{
    std::vector<std::string> lines = values.ToLines();
    const std::string head = code + DeviceName(device) + " [" + word + "] ";
    if (lines.empty())
        lines.push_back(head);
    else
        lines.front().insert(0, head);
    LogInfoLines(*this, std::move(lines));
}

std::string DeviceConsole::PollValuesText(const Json::Value& values)
{
    std::string text;
    bool first = true;
    if (!values.isArray() && !values.isObject())
        return text;
    for (const auto& v : values) {
        if (!first)
            text += ",";
        first = false;
        if (v.isString())
            text += v.asString();
        else if (v.isNumeric() && !v.isBool())
            text += FileEventText::DefaultNumber(v.asDouble());
    }
    return text;
}

void DeviceConsole::RegisterEventPrinters()
{
    auto* service = Engine()->GetDiscoveryService();
    IDeviceList* disco = service ? service->GetDeviceList() : nullptr;
    if (!disco)
        return;
    disco->AddDeviceNetStateCallback(IDeviceList::StateCallback2(
        [this](std::shared_ptr<IDevice> device, DeviceNetState state) { OnDeviceState(device, state); }));
    disco->SetLocateCallback([this](LocateInfo& info) {
        std::string line = std::string("QND602I Received locate ") + ReplyOrRequest(info.isReply) +
                           " Device: " + info.name + " IP: " + info.address.to_string() + " GUID: " + info.guid +
                           " MAC: " + info.mac + " Port: " + std::to_string(info.port);
        if (info.timeout >= 0)
            line += " Timeout: " + std::to_string(info.timeout);
        LogInfo(*this, line);
        return true;
    });
    disco->SetAuthenticateCallback([this](AuthenticateInfo& info) {
        if (!info.error.empty()) {
            LogError(*this, "QND603E Authenticate error", info.error);
            return false;
        }
        LogInfo(*this, "QND604I Authenticate (OK)");
        return true;
    });
    disco->SetVerificationCodeCallback([this](SetVerificationCodeInfo& info) {
        if (!info.error.empty()) {
            LogError(*this, "QND605E SetVerificationCode error", info.error);
            return false;
        }
        LogInfo(*this, "QND606I SetVerificationCode ok");
        return true;
    });
    disco->SetStartTLSCallback([this](StartTLSInfo& info) {
        if (info.request)
            LogInfo(*this, "QND607I OnStartTLS request received");
        else
            LogInfo(*this, "QND608I OnStartTLS reply received", info.error.empty() ? std::string("OK") : info.error);
        return true;
    });
    disco->SetIdentifyCallback([this](IdentifyInfo& info) {
        LogInfo(*this, std::string("QND609I Received identify ") + ReplyOrRequest(info.isReply) +
                           " Device: " + info.name + " IP: " + info.address.to_string() + " GUID: " + info.guid +
                           " MAC: " + info.mac + " Port: " + std::to_string(info.port));
        return true;
    });
    disco->SetRebootCallback([this](const std::string& mac, bool isReply) {
        LogInfo(*this, std::string("QND610I Received reboot ") + ReplyOrRequest(isReply) + " MAC: " + mac);
        return true;
    });
    disco->SetSetIPCallback([this, disco](SETIP_SETTINGS& settings) {
        LogInfo(*this, "QND616I setip returned",
                "mac:" + settings.mac + " dhcp:" + (settings.dhcp ? "1" : "0") + " gateway:" + settings.gateway +
                    " subnetmask:" + settings.subnetmask + " ip:" + settings.ip);
        auto device = disco->FindDeviceByMac(settings.mac);
        LogInfo(*this, "QND617I setip returned from device",
                device ? device->GetDeviceInfo().name : std::string("unknown"));
    });
}

void DeviceConsole::OnDeviceState(const std::shared_ptr<IDevice>& device, DeviceNetState state)
{
    if (!device)
        return;
    const DeviceInfo info = device->GetDeviceInfo();
    switch (state) {
    case DeviceNetState::New: {
        LogInfo(*this, "QND810I Device New", info.name);
        device->SetVerificationCode(_device.VerificationCode());
        device->Connect();
        break;
    }
    case DeviceNetState::InfoUpdated:
        LogInfo(*this, "QND820I Device Info updated", info.name);
        break;
    case DeviceNetState::Connected:
        LogInfo(*this, "QND812I Device Connected", info.name.empty() ? info.ipAddress : info.name);
        InstallConnectedPrinters(device);
        break;
    case DeviceNetState::Disconnected:
        LogInfo(*this, "QND814I Device Disconnected", info.name);
        break;
    case DeviceNetState::Lost:
        LogInfo(*this, "QND815I Device Lost", info.name);
        break;
    case DeviceNetState::Unresponsive:
        LogInfo(*this, "QND813I Device Unresponsive", info.name);
        break;
    case DeviceNetState::Connecting:
        LogInfo(*this, "QND811I Device Connecting", info.name);
        break;
    default:
        break;
    }
}

void DeviceConsole::InstallConnectedPrinters(const std::shared_ptr<IDevice>& device)
{
    device->SetFWUpdateCallback([this](const std::string&) { LogInfo(*this, "QND600I Received fwupdate command"); });
    device->SetLogCallback([this](const uint64_t& seqno, const int64_t& time, const uint32_t& priority,
                                  const std::string& category, const std::string& event) {
        LogInfo(*this, "QND601I Received OnLog : seqNo: " + std::to_string(seqno) + " time: " + std::to_string(time) +
                           " priority: " + std::to_string(priority) + " category: " + category + " event: " + event);
    });
}

// ---------------------------------------------------------------- reply printers of the console commands

void DeviceConsole::InstallContainerPrinter(const std::shared_ptr<IDevice>& device, ContainerReply reply)
{
    // Weak: the handle keeps its callbacks, and a strong reference here
    // would keep the handle alive for ever.
    std::weak_ptr<IDevice> weak = device;
    auto printer = [this, weak](const char* code, const char* word) {
        return [this, weak, code, word](const ObjectParamContainer& values) {
            PrintDeviceReply(code, weak, word, values);
        };
    };
    switch (reply) {
    case ContainerReply::Get: device->SetGetCallback(printer("QND618I ", "get")); break;
    case ContainerReply::Set: device->SetSetCallback(printer("QND623I ", "set")); break;
    case ContainerReply::Subscribe:
        device->SetSubscribeCallback(printer("QND626I ", "subscribe"));
        device->SetPublishCallback(printer("QND627I ", "publish"));
        break;
    case ContainerReply::Unsubscribe: device->SetUnsubscribeCallback(printer("QND632I ", "unsubscribe")); break;
    }
}

void DeviceConsole::InstallEventPrinters(const std::shared_ptr<IDevice>& device)
{
    device->SetEventCallback(IDevice::EventTextCallback([this](const std::string& path, const std::string& value) {
        LogInfo(*this, "QDN634I OnEvent path:", path + ", " + value);
    }));
    device->SetEventCallback(
        IDevice::EventMapCallback([this](const std::string& path, const std::map<std::string, std::string>& values) {
            std::string line = "QND635I OnEvent path: " + path;
            for (const auto& [key, value] : values)
                line += " {" + key + ":" + value + "}";
            LogInfo(*this, line);
        }));
    device->SetEventCallback(
        IDevice::EventListCallback([this](const std::string& path, const std::vector<std::string>& values) {
            std::string line = "QND636I OnEvent path:" + path;
            for (const auto& value : values)
                line += " " + value;
            LogInfo(*this, line);
        }));
    device->SetSubscribeEventCallback([this](const std::string& path) {
        if (path.empty())
            LogError(*this, "QND637E Subscribevent failed");
        else
            LogInfo(*this, "QND638I Subscribevent successful : ", path);
    });
}

void DeviceConsole::InstallUnsubscribeEventPrinter(const std::shared_ptr<IDevice>& device)
{
    std::weak_ptr<IDevice> weak = device;
    device->SetUnsubscribeEventCallback(
        [this, weak](const std::string& path) { PrintDeviceReply("QND632I ", weak, "unsubscribeevent", path); });
}

void DeviceConsole::InstallPollPrinters(const std::shared_ptr<IDevice>& device, bool subscribe)
{
    if (subscribe) {
        device->SetSubscribePollCallback(
            [this](const char* name, bool success, const std::string& error, const Json::Value& values) {
                std::string line = std::string("QND622I subscribepoll: status: ") + (success ? "1" : "0");
                if (success) {
                    Json::StreamWriterBuilder builder;
                    builder["indentation"] = "";
                    line += std::string(" name:") + (name ? name : "") +
                            " target values: " + Json::writeString(builder, values);
                } else {
                    line += " error: " + error;
                }
                LogInfo(*this, line);
            });
        return;
    }
    device->SetPollCallback([this](const char* name, const Json::Value& values) {
        LogInfo(*this, std::string("QND619I poll: ") + (name ? name : "") + " (" + PollValuesText(values) + ")");
    });
}

void DeviceConsole::InstallUnsubscribePollPrinter(const std::shared_ptr<IDevice>& device)
{
    std::weak_ptr<IDevice> weak = device;
    device->SetUnsubscribePollCallback([this, weak](bool success, const std::string& error) {
        PrintDeviceReply("QND633I ", weak, "unsubscribepoll", std::string(success ? "true" : "false") + " " + error);
    });
}

void DeviceConsole::InstallLogPrinters(const std::shared_ptr<IDevice>& device, bool subscribe)
{
    if (!subscribe) {
        std::weak_ptr<IDevice> weak = device;
        device->SetUnsubLogCallback(
            [this, weak](const std::string& error) { PrintDeviceReply("QND632I ", weak, "unsublog", error); });
        return;
    }
    device->SetLogCallback([this](const uint64_t& seqno, const int64_t& time, const uint32_t& priority,
                                  const std::string& category, const std::string& event) {
        LogSummary(*this, "QND624I Received log : seqNo: " + std::to_string(seqno) + " time: " + std::to_string(time) +
                              " priority: " + std::to_string(priority) + " category: " + category +
                              " event: " + event);
    });
    device->SetSubLogCallback([this](const std::string& error) {
        LogInfo(*this, "QND625I SendSubLog reply received. Message: \"" + error + "\"");
    });
}

void DeviceConsole::InstallExecPrinter(const std::shared_ptr<IDevice>& device, const std::string& form)
{
    std::weak_ptr<IDevice> weak = device;
    if (form == "execstr") {
        device->SetExecCallback([this, weak](const std::string& path, const std::string& command, bool status,
                                             const std::string& result, const std::string& requestId) {
            LogInfo(*this, "QND639I " + DeviceName(weak) + " [exec] " + "path: (" + path + ") " + "command: (" +
                               command + ") " + "status: (" + (status ? "true" : "false") + ") " + "result: (" +
                               result + ") " + "requestid: (" + requestId + ")");
        });
        return;
    }
    const std::string code = form == "execvec" ? "QND640I " : "QND641I ";
    device->SetExecCallback([this, weak, code](const std::string& path, const std::string& command, bool status,
                                               const std::string& result, const std::string& requestId) {
        LogInfo(*this, code + DeviceName(weak) + "[exec]=" + "path: (" + path + ") " + "command: (" + command + ") " +
                           "status: (" + (status ? "1" : "0") + ") " + "result: (" + result + ") " + "requestid: (" +
                           requestId + ")");
    });
}

// ---------------------------------------------------------------- device tables

std::string DeviceConsole::DeviceTableHeader()
{
    return Padded("#", 3) + Padded("Name", 28) + Padded("DHCP", 7) + Padded("IP", 26) + Padded("Port", 6) +
           Padded("GUID", 37) + Padded("State", 13) + Padded("Protocol", 11) + Padded("Min", 6) + Padded("Max", 6) +
           Padded("Avg", 6) + Padded("Conns", 6) + Padded("Proxy", 28);
}

std::string DeviceConsole::DeviceTableRow(uint64_t number, IDevice& device)
{
    const DeviceInfo info = device.GetDeviceInfo();
    std::string state;
    auto* discovered = dynamic_cast<IDiscoveredDevice*>(&device);
    if (discovered ? discovered->HasOpenConnection() : device.IsConnected())
        state = device.IsSecure() ? "Secured" : "Connected";
    else
        state = device.IsProxyConnected() ? "Proxied" : "Disconnected";
    const std::string proxy = device.GetProxyName();
    return "\r" + Padded(std::to_string(number), 3) + Padded(info.name, 28) + Padded(info.dhcp ? "dhcp" : "static", 7) +
           Padded(info.ipAddress, 26) + Padded(std::to_string(info.port), 6) + Padded(info.guid, 37) +
           Padded(state, 13) + Padded(info.protocolVersion, 11) + Padded(RoundTripText(device.GetMinRoundTrip()), 6) +
           Padded(RoundTripText(device.GetMaxRoundTrip()), 6) +
           Padded(RoundTripText(device.GetAverageRoundTrip()), 6) +
           Padded(std::to_string(device.ConnectionCount()), 6) + Padded(proxy.empty() ? "(none)" : proxy, 28) + "\n";
}

std::string DeviceConsole::ConnectionTableRow(uint64_t number, IDevice& device)
{
    const DeviceInfo info = device.GetDeviceInfo();
    const std::string proxy = device.GetProxyName();
    return "\r" + Padded(std::to_string(number), 3) + Padded(info.name, 24) + Padded(info.ipAddress, 20) +
           Padded(info.guid, 40) + (proxy.empty() ? std::string() : "[via " + proxy + "]") + "\n";
}
