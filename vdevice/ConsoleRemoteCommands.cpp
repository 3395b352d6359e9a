// The console commands that address other devices through their handles:
// parameters, subscriptions, polls, logs and exec, the identity and
// security requests, and the repeat timer of remote get, set and poll.
// Each command installs the printers of its replies before it sends.

#include "DeviceConsole.h"

#include "discovery/IDevice.h"
#include "discovery/IStorage.h"
#include "discovery/DeviceInfo.h"
#include "discovery/IDiscoveryService.h"
#include "discovery/GuidText.h"
#include "messages/LOGROW.h"
#include "messages/NumberText.h"
#include "messages/ObjectParamContainer.h"
#include "messages/Timer.h"
#include "services/IDeviceStateService.h"
#include "discovery/SETIP_SETTINGS.h"
#include "engine/IQuintrelDriver.h"
#include "transport/IpAddressText.h"
#include "transport/MacAddress.h"

#include <boost/asio/ip/address.hpp>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <iostream>

using namespace Quintrel;

namespace {

// A console number: blanks, an optional sign and the digits up to the first
// other character, read as a 32-bit integer (text without digits gives 0)
// and widened with its sign.
int64_t ConsoleNumber(const std::string& text);

// A repeat interval: a negative word fires as soon as the engine gets to it.
uint64_t RepeatInterval(const std::string& text)
{
    const int64_t value = ConsoleNumber(text);
    return value < 0 ? 0 : static_cast<uint64_t>(value);
}

int64_t ConsoleNumber(const std::string& text)
{
    const int64_t value = LeadingInt64(text.c_str());
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return value;
}

// Priorities are read unsigned, so a negative one is out of range.
uint64_t ConsoleUnsigned(const std::string& text)
{
    const LeadingDecimal r = ReadLeadingDecimal(text);
    return r.negative ? UINT64_MAX : r.WrappedUInt64();
}

bool IsFormatWord(const std::string& word)
{
    return word == "norm" || word == "number" || word == "string" || word == "variant" || word == "default";
}

// "/a/b/c" gives ("/a/b", "c"), "/c" gives ("/", "c"), "c" gives ("", "c").
std::pair<std::string, std::string> SplitParameterPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

ObjectParamContainer RequestContainer(const std::string& path, const std::string& format, const std::string* value,
                                      bool emptyObjectIsRoot)
{
    auto [object, name] = SplitParameterPath(path);
    if (object.empty() && emptyObjectIsRoot)
        object = "/";
    ContainerFormatValue entry;
    if (value)
        entry.AddContainer(name, *value, format.c_str(), false, false);
    else
        entry.AddContainer(name, format.c_str(), 0, false);
    ObjectParamContainer container;
    container.AddContainers(object, entry);
    return container;
}

bool IsUuidText(const std::string& text)
{
    DeviceRecord::Guid guid{};
    return ParseGuidText(text, guid);
}

// The GUID, MAC and name words of identify and locate.
struct IdentityWords {
    std::string guid;
    std::string mac;
    std::string name;
    std::size_t next = 0; // index of the word after the name
    bool Any() const { return !guid.empty() || !mac.empty() || !name.empty(); }
};

std::string WordAt(const DeviceConsole::Words& w, std::size_t i)
{
    return i < w.size() ? w[i] : std::string("*");
}

// False (with the line printed) when a word does not read.
bool ReadIdentityWords(const DeviceConsole::Words& w, bool deviceNamed, IdentityWords& out)
{
    std::size_t i = deviceNamed ? 2 : 1;
    const std::string guid = WordAt(w, i++);
    if (guid != "*") {
        if (!IsUuidText(guid)) {
            std::cout << (deviceNamed ? "Value is not UUID " : "Value is neither device nor UUID ") << guid
                      << std::endl;
            return false;
        }
        out.guid = guid;
    }
    const std::string mac = WordAt(w, i++);
    if (mac != "*") {
        MacAddress parsed;
        if (!parsed.Set(mac)) {
            std::cout << "Invalid MAC " << mac << std::endl;
            return false;
        }
        out.mac = mac;
    }
    const std::string name = WordAt(w, i++);
    if (name != "*")
        out.name = name;
    out.next = i;
    return true;
}

const char* kNoDevice = "No device found with name ";

} // namespace

// ---------------------------------------------------------------- the repeat timer

void DeviceConsole::StartRepeat(const char* timerName, uint64_t interval, uint64_t count, std::function<void()> task)
{
    IQuintrelDriver* engine = Engine();
    if (!engine)
        return;
    if (count == 1) {
        // One request goes out at once. Through the shared timer, a command
        // typed (or piped) within the interval of the previous one would
        // replace that one's task before it ran, and its request would be lost.
        try {
            task();
        } catch (const std::exception& e) {
            LogError(*this, "QND113E Command failed", e.what());
        }
        return;
    }
    std::lock_guard lock(_repeatMutex);
    if (!_repeatTimer)
        _repeatTimer = engine->CreateTimer(timerName);
    if (!_repeatTimer)
        return;
    _repeatInterval = interval;
    _repeatCount = count;
    // A task of an earlier command that is still on its way counts nothing
    // down: only the task of the latest command owns the count.
    const uint64_t generation = ++_repeatGeneration;
    _repeatTimer->Start(interval, [this, task = std::move(task), generation] {
        try {
            task();
        } catch (const std::exception& e) {
            LogError(*this, "QND113E Command failed", e.what());
        }
        RepeatCountStep(generation);
    });
}

void DeviceConsole::ForgetTimers()
{
    std::lock_guard lock(_repeatMutex);
    _repeatTimer = nullptr;
}

void DeviceConsole::RepeatCountStep(uint64_t generation)
{
    std::lock_guard lock(_repeatMutex);
    if (generation != _repeatGeneration || !_repeatTimer)
        return;
    if (_repeatCount != 0)
        --_repeatCount;
    if (_repeatCount == 0) {
        if (IQuintrelDriver* engine = Engine())
            engine->DestroyTimer(_repeatTimer);
        _repeatTimer = nullptr;
    }
}

// ---------------------------------------------------------------- get and set

void DeviceConsole::RunLocalValue(const char* operation, const std::string& path, std::string& value,
                                   const std::function<int(IStorage&, std::string&)>& access)
{
    IStorage* store = Storage();
    if (!store)
        return;
    int status = 0;
    std::string statusText;
    _device.RunOnEngine([&] {
        status = access(*store, value);
        if (status != IStorage::PATH_OK)
            statusText = store->GetStatusString(status);
    });
    if (status != IStorage::PATH_OK)
        std::cout << operation << " failed for " << path << " Error: " << statusText << std::endl;
    else if (value.empty())
        std::cout << "No value defined for parameter " << path << std::endl;
    else
        std::cout << path << ": " << value << std::endl;
}

void DeviceConsole::StartRemoteValue(const std::shared_ptr<IDevice>& device, const std::string& deviceWord,
                                      ContainerReply reply, const char* timerName, const std::string* rateWord,
                                      const std::string* countWord, std::function<void()> task)
{
    if (!device) {
        std::cout << "Device not found: " << deviceWord << std::endl;
        return;
    }
    InstallContainerPrinter(device, reply);
    const uint64_t rate = rateWord ? RepeatInterval(*rateWord) : 1;
    const uint64_t count = countWord ? static_cast<uint64_t>(ConsoleNumber(*countWord)) : 1;
    StartRepeat(timerName, rate, count, std::move(task));
}

void DeviceConsole::CmdGet(const Words& w)
{
    const std::size_t args = w.size() - 1;
    auto device = FindDevice(w[1]);
    const bool remote = args >= 3 || (args == 2 && device);
    const std::string path = remote ? w[2] : w[1];
    const std::string format = args == 1 || (args == 2 && device) ? "variant" : (remote ? w[3] : w[2]);
    if (!IsFormatWord(format)) {
        std::cout << "Syntax: get [<device>] <path> [<format> <rate> <count>]" << std::endl;
        return;
    }
    if (!remote) {
        std::string value;
        RunLocalValue("GetValueForPath", path, value, [&](IStorage& store, std::string& out) {
            return store.GetValueForPath(path.c_str(), format.c_str(), out);
        });
        return;
    }
    StartRemoteValue(device, w[1], ContainerReply::Get, "GET", args >= 4 ? &w[4] : nullptr,
                     args >= 5 ? &w[5] : nullptr, [device, path, format] {
                         ObjectParamContainer request = RequestContainer(path, format, nullptr, false);
                         device->Get(request);
                     });
}

void DeviceConsole::CmdSet(const Words& w)
{
    const std::size_t args = w.size() - 1;
    auto device = FindDevice(w[1]);
    const bool remote = args >= 4 || (args == 3 && device);
    const std::string path = remote ? w[2] : w[1];
    const std::string value = remote ? w[3] : w[2];
    const std::string format = args == 2 || (args == 3 && device) ? "variant" : (remote ? w[4] : w[3]);
    if (!IsFormatWord(format)) {
        std::cout << "Syntax: set [<device>] <path> <value> [<format> <rate> <count>]" << std::endl;
        return;
    }
    if (!remote) {
        std::string shown = value;
        RunLocalValue("SetValueForPath", path, shown, [&](IStorage& store, std::string&) {
            return store.SetValueForPath(path.c_str(), format.c_str(), value.c_str(), false);
        });
        return;
    }
    StartRemoteValue(device, w[1], ContainerReply::Set, "SET", args >= 5 ? &w[5] : nullptr,
                     args >= 6 ? &w[6] : nullptr, [device, path, format, value] {
                         ObjectParamContainer request = RequestContainer(path, format, &value, false);
                         device->Set(request);
                     });
}

// ---------------------------------------------------------------- subscriptions and polls

std::shared_ptr<IDevice> DeviceConsole::DeviceOrSay(const std::string& name)
{
    auto device = FindDevice(name);
    if (!device)
        std::cout << kNoDevice << name << std::endl;
    return device;
}

void DeviceConsole::SendToDevice(const std::string& name, const std::string& word,
                                  const std::function<void(const std::shared_ptr<IDevice>&)>& send)
{
    const auto device = DeviceOrSay(name);
    if (!device)
        return;
    send(device);
    std::cout << word << " message sent to network" << std::endl;
}

// subscribe and unsubscribe differ only in their word, request and printer.
void DeviceConsole::SendSubscription(const Words& w, bool subscribe)
{
    SendToDevice(w[1], subscribe ? "subscribe" : "unsubscribe", [&](const std::shared_ptr<IDevice>& device) {
        InstallContainerPrinter(device, subscribe ? ContainerReply::Subscribe : ContainerReply::Unsubscribe);
        ObjectParamContainer request = RequestContainer(w[2], w.size() > 3 ? w[3] : std::string(), nullptr, true);
        if (subscribe)
            device->Subscribe(request);
        else
            device->Unsubscribe(request);
    });
}

void DeviceConsole::CmdSubscribe(const Words& w) { SendSubscription(w, true); }

void DeviceConsole::CmdUnsubscribe(const Words& w) { SendSubscription(w, false); }

void DeviceConsole::CmdSubscribeEvent(const Words& w)
{
    SendToDevice(w[1], "subscribeevent", [&](const std::shared_ptr<IDevice>& device) {
        InstallEventPrinters(device);
        device->SubscribeEvent(w[2]);
    });
}

void DeviceConsole::CmdUnsubscribeEvent(const Words& w)
{
    SendToDevice(w[1], "unsubscribeevent", [&](const std::shared_ptr<IDevice>& device) {
        InstallUnsubscribeEventPrinter(device);
        device->UnsubscribeEvent(w.size() > 2 ? w[2] : std::string());
    });
}

void DeviceConsole::CmdSubscribePoll(const Words& w)
{
    SendToDevice(w[1], "subscribepoll", [&](const std::shared_ptr<IDevice>& device) {
        InstallPollPrinters(device, true);
        const std::vector<std::string> paths(w.begin() + 4, w.end());
        device->SubscribePoll(w[3].c_str(), paths, w[2].c_str());
    });
}

void DeviceConsole::CmdUnsubscribePoll(const Words& w)
{
    SendToDevice(w[1], "unsubscribepoll", [&](const std::shared_ptr<IDevice>& device) {
        InstallUnsubscribePollPrinter(device);
        device->UnsubscribePoll(w[2].c_str());
    });
}

void DeviceConsole::CmdPoll(const Words& w)
{
    const auto device = DeviceOrSay(w[1]);
    if (!device)
        return;
    InstallPollPrinters(device, false);
    const uint64_t rate = w.size() > 3 ? RepeatInterval(w[3]) : 1;
    const uint64_t count = w.size() > 4 ? static_cast<uint64_t>(ConsoleNumber(w[4])) : 1;
    const std::string name = w[2];
    StartRepeat("POLL", rate, count, [device, name] { device->Poll(name.c_str()); });
    std::cout << "poll message scheduled" << std::endl;
}

// ---------------------------------------------------------------- logs

void DeviceConsole::CmdSubLog(const Words& w)
{
    if (w[1].empty()) {
        std::cout << "Device name is required" << std::endl;
        return;
    }
    const int64_t mark = ConsoleNumber(w[2]);
    if (mark < -1000 || mark > 1000) {
        std::cout << "Mark range is -1000 through 1000" << std::endl;
        return;
    }
    const uint64_t priority = ConsoleUnsigned(w[3]);
    if (priority > 4) {
        std::cout << "Priority must be 0 through 4" << std::endl;
        return;
    }
    SendToDevice(w[1], "sublog", [&](const std::shared_ptr<IDevice>& device) {
        InstallLogPrinters(device, true);
        device->SubLog(mark, static_cast<uint32_t>(priority));
    });
}

void DeviceConsole::CmdUnsubLog(const Words& w)
{
    SendToDevice(w[1], "unsublog", [&](const std::shared_ptr<IDevice>& device) {
        InstallLogPrinters(device, false);
        device->UnsubLog();
    });
}

void DeviceConsole::CmdSendLogHistory(const Words& w)
{
    if (w[1].empty()) {
        LogError(*this, "QND753E Device name is required");
        return;
    }
    const int64_t mark = ConsoleNumber(w[2]);
    if (mark < -1000 || mark > 1000) {
        LogError(*this, "QND524E Mark range is -1000 through 1000");
        return;
    }
    const uint64_t priority = ConsoleUnsigned(w[3]);
    if (priority > 4) {
        LogError(*this, "QND101E Priority must be 0 through 4");
        return;
    }
    auto device = FindDevice(w[1]);
    if (!device) {
        LogError(*this, "QND821E Device not found", w[1]);
        return;
    }
    IStorage* store = Storage();
    if (!store)
        return;
    std::vector<std::string> rows;
    _device.RunOnEngine([&] { store->RetrieveEvents(mark, static_cast<uint32_t>(priority), rows); });
    const auto k = static_cast<int64_t>(rows.size());
    const int64_t start = mark < 0 && -mark < k ? k + mark : 0;
    for (int64_t i = start; i < k; ++i) {
        LOGROW row;
        if (row.from_json(rows[static_cast<std::size_t>(i)]))
            device->SendLogRow(&row);
    }
}

// ---------------------------------------------------------------- exec and raw commands

void DeviceConsole::CmdExec(const Words& w)
{
    const std::string& form = w[0];
    const std::size_t args = w.size() - 1;
    const std::string& subcommand = w[2];
    const std::string& path = w[3];
    std::string requestId;
    std::string text;
    std::vector<std::string> items;
    if (form == "execstr") {
        text = subcommand == "send"
                   ? R"({"collection":"complete","metadata":["name","modified time","checksum"],"types":["all"]})"
                   : w[4];
        if (args == 5)
            requestId = w[5];
    } else if (args == 4) {
        items.push_back(w[4]);
    } else {
        requestId = w[4];
        items.assign(w.begin() + 5, w.end());
    }
    auto device = FindDevice(w[1]);
    if (!device) {
        LogError(*this, "QND821E Device not found", w[1]);
        return;
    }
    InstallExecPrinter(device, form);
    if (form == "execstr") {
        device->Exec(path.c_str(), subcommand.c_str(), text, requestId, nullptr);
    } else if (form == "execvec") {
        device->Exec(path.c_str(), subcommand.c_str(), items, requestId, nullptr);
    } else {
        std::map<std::string, std::string> entries;
        for (const auto& item : items) {
            const auto colon = item.find(':');
            std::string key = item.substr(0, colon);
            for (auto& c : key)
                if (c == '-')
                    c = ' ';
            entries.emplace(key, colon == std::string::npos ? item : item.substr(colon + 1));
        }
        device->Exec(path.c_str(), subcommand.c_str(), entries, requestId, nullptr);
    }
}

void DeviceConsole::CmdSendRaw(const Words& w)
{
    auto device = FindDevice(w[1]);
    if (!device) {
        LogError(*this, "QND101E Device not found", w[1]);
        return;
    }
    std::weak_ptr<IDevice> weak = device;
    if (!device->SendRawCommand(w[2].c_str(), [this, weak](const std::string& text) {
            PrintDeviceReply("QND648I ", weak, "raw command ", text);
        }))
        LogError(*this, "QND114E Raw command not sent", w[2]);
}

// ---------------------------------------------------------------- discovery and identity

void DeviceConsole::CmdSendDisco(const Words& w)
{
    if (w.size() == 2) {
        auto device = FindDevice(w[1]);
        if (!device) {
            LogError(*this, "QND821E Device not found", w[1]);
            return;
        }
        device->SetSendDiscoCallback([this] { LogInfo(*this, "QND653I senddisco reply received"); });
        device->RequestSendDisco();
        return;
    }
    if (_device.SendDiscoAddress().empty()) {
        LogError(*this, "QND964E senddisco address is not set");
        return;
    }
    if (IDiscoveryService* disco = Discovery())
        disco->SendSendDiscoToAddress();
}

void DeviceConsole::CmdIdentify(const Words& w)
{
    auto device = FindDevice(w[1]);
    IdentityWords id;
    if (!ReadIdentityWords(w, device != nullptr, id))
        return;
    IdentifyInfo info;
    info.guid = id.guid;
    info.mac = id.mac;
    info.name = id.name;
    if (id.next < w.size()) {
        boost::system::error_code ec;
        const auto address = boost::asio::ip::make_address_v4(w[id.next], ec);
        if (ec) {
            std::cout << "Invalid IP " << w[id.next] << std::endl;
            return;
        }
        info.address = address;
    }
    if (id.next + 1 < w.size()) {
        info.port = static_cast<uint16_t>(LeadingInt64(w[id.next + 1].c_str()) & 0xFFFF);
        if (info.port == 0) {
            std::cout << "Invalid port " << 0 << std::endl;
            return;
        }
    } else {
        std::cout << "Port unspecified. Default is " << 4197 << std::endl;
        info.port = 4197;
    }
    if (!id.Any()) {
        std::cout << "Identify requires GUID, MAC and/or name" << std::endl;
        return;
    }
    if (info.address.is_unspecified()) {
        std::cout << "Identify requires both IP and port" << std::endl;
        return;
    }
    if (device) {
        device->Identify(info);
        return;
    }
    if (auto* disco = Discovery())
        disco->SendIdentify(info);
}

void DeviceConsole::CmdLocate(const Words& w)
{
    auto device = FindDevice(w[1]);
    IdentityWords id;
    if (!ReadIdentityWords(w, device != nullptr, id))
        return;
    LocateInfo info;
    info.guid = id.guid;
    info.mac = id.mac;
    info.name = id.name;
    info.timeout = id.next < w.size() ? LeadingInt64(w[id.next].c_str()) : -1;
    if (device) {
        if (id.Any()) {
            device->Locate(info);
        } else if (info.timeout < 0) {
            // The timeout-only request has no way to say "no timeout": the
            // device's own identity goes in a record that leaves it out.
            const DeviceInfo own = device->GetDeviceInfo();
            info.guid = own.guid;
            info.mac = own.mac;
            info.name = own.name;
            device->Locate(info);
        } else {
            device->Locate(static_cast<uint64_t>(info.timeout));
        }
        return;
    }
    if (!id.Any()) {
        std::cout << "UDP locate requires GUID, MAC and/or name" << std::endl;
        return;
    }
    if (auto* disco = Discovery())
        disco->SendLocate(info);
}

void DeviceConsole::CmdReboot(const Words& w)
{
    auto* disco = Discovery();
    if (!disco || !disco->GetDeviceList()) {
        LogError(*this, "QND751E No device list");
        return;
    }
    const std::string name = w.size() == 3 ? w[1] : std::string();
    const std::string& mac = w.back();
    if (name.empty()) {
        disco->SendReboot(mac);
        return;
    }
    auto device = FindDevice(name);
    if (!device) {
        LogError(*this, "QND201E Device not found", name);
        return;
    }
    device->Reboot(mac);
}

void DeviceConsole::CmdSetIP(const Words& w)
{
    const int64_t dhcp = ConsoleNumber(w[2]);
    if (dhcp != 0 && dhcp != 1) {
        LogError(*this, "QND101E dhcp must be 0 or 1");
        return;
    }
    // Only addresses in their usual written form pass: the text must come
    // back unchanged from the address it reads as.
    for (std::size_t i = 3; i <= 5; ++i) {
        const boost::asio::ip::address address = ParseIpAddressOrAny(w[i]);
        if (address.to_string() != w[i]) {
            LogError(*this, "QND101E Bad format of address received:", w[i]);
            return;
        }
    }
    SETIP_SETTINGS settings;
    settings.ip = w[5];
    settings.subnetmask = w[4];
    settings.gateway = w[3];
    settings.mac = w[1];
    settings.dhcp = dhcp == 1;
    IQuintrelDriver* engine = Engine();
    if (IDeviceStateService* service = engine ? engine->GetDeviceStateService() : nullptr)
        service->SendSetIPToAll(settings);
}

void DeviceConsole::CmdAuthenticate(const Words& w)
{
    if (w[1].empty()) {
        std::cout << "Device name is required" << std::endl;
        return;
    }
    auto device = FindDevice(w[1]);
    if (!device) {
        std::cout << "Device " << w[1] << " not found" << std::endl;
        return;
    }
    ConnectionAuthRecord record;
    record.code = w.size() == 3 ? w[2] : std::string();
    // The connections are the engine thread's.
    _device.RunOnEngine([&] { device->AuthenticateConnections(record); });
    if (!record.connected)
        std::cout << "Device is not connected" << std::endl;
    else if (record.count == 0 && record.spent != 0)
        std::cout << "No new proof on " << record.spent << " connection" << (record.spent >= 2 ? "s" : "")
                  << " that had one already" << std::endl;
    else if (record.count == 0)
        std::cout << "All connections already authenticated" << std::endl;
    else
        std::cout << "Authenticate requests sent to " << record.count << " connection"
                  << (record.count >= 2 ? "s" : "") << std::endl;
}

void DeviceConsole::CmdSetVerificationCode(const Words& w)
{
    IDiscoveryService* disco = Discovery();
    if (!disco || !disco->GetDeviceList()) {
        std::cout << "No device list" << std::endl;
        return;
    }
    SetVerificationCodeInfo codes;
    codes.current = w.size() == 4 ? w[2] : std::string();
    codes.new_ = w.back() == "(null)" ? std::string() : w.back();
    if (w[1].empty())
        return;
    auto device = FindDevice(w[1]);
    if (!device) {
        std::cout << "Device " << w[1] << " not found" << std::endl;
        return;
    }
    device->ChangeVerificationCode(codes);
}

void DeviceConsole::CmdStartTLS(const Words& w)
{
    IDiscoveryService* disco = Discovery();
    if (!disco || !disco->GetDeviceList()) {
        std::cout << "No device list" << std::endl;
        return;
    }
    if (w[1].empty())
        return;
    auto device = FindDevice(w[1]);
    if (!device) {
        std::cout << "Device " << w[1] << " not found" << std::endl;
        return;
    }
    device->StartTLS();
}

void DeviceConsole::CmdGetDeviceState(const Words& w)
{
    if (w[1] == "ALL") {
        uint64_t count = 0;
        IDiscoveryService* disco = Discovery();
        if (disco && disco->GetDeviceList())
            disco->GetDeviceList()->VisitDevices([&count](const std::shared_ptr<IDevice>&) { ++count; });
        if (count == 0)
            LogInfo(*this, "QND401I No listed devices");
        return;
    }
    if (!FindDevice(w[1]))
        LogInfo(*this, "QND404I Device not found", w[1]);
}
