#include "DeviceConsole.h"

#include "FirmwarePackage.h"

#include "discovery/IDevice.h"
#include "discovery/IStorage.h"
#include "discovery/DeviceInfo.h"
#include "discovery/IDiscoveryService.h"
#include "messages/FileChecksum.h"
#include "messages/LOGROW.h"
#include "messages/NumberText.h"
#include "messages/SHA256Digest.h"
#include "services/ISubscriptionService.h"
#include "transport/BuildInfo.h"
#include "engine/IQuintrelDriver.h"
#include "transport/ListenerInfo.h"
#include "transport/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

using namespace Quintrel;

IDiscoveryService* DeviceConsole::Discovery() const
{
    IQuintrelDriver* engine = Engine();
    return engine ? engine->GetDiscoveryService() : nullptr;
}

IFileTransferService* DeviceConsole::FileTransfer() const
{
    IQuintrelDriver* engine = Engine();
    return engine ? engine->GetFileTransferService() : nullptr;
}

std::shared_ptr<IDevice> DeviceConsole::FindDevice(const std::string& name)
{
    IDiscoveryService* disco = Discovery();
    IDeviceList* list = disco ? disco->GetDeviceList() : nullptr;
    return list ? list->FindDeviceByName(name) : nullptr;
}

void DeviceConsole::CmdHelp(const Words&)
{
    for (const auto& line : HelpLines())
        std::cout << line << "\n";
    std::cout << std::flush;
}

void DeviceConsole::CmdVersion(const Words&)
{
    IQuintrelDriver* engine = Engine();
    if (!engine)
        return;
    BuildInfo info;
    engine->GetBuildInfo(info);
    std::cout << "Version: " << info.version << "\n"
              << "Date:    " << info.buildDate << ", " << info.buildTime << "\n"
              << "Host:    " << info.buildHost << "\n"
              << "Git:     " << info.branch << " (revision: " << info.commit << ")" << std::endl;
}

void DeviceConsole::CmdHexfloat(const Words& w)
{
    errno = 0;
    char* end = nullptr;
    const double d = std::strtod(w[1].c_str(), &end);
    if (end == w[1].c_str()) {
        std::cout << "Not a number: " << w[1] << std::endl;
        return;
    }
    if (errno == ERANGE && (d == HUGE_VAL || d == -HUGE_VAL)) {
        std::cout << "Number out of range: " << w[1] << std::endl;
        return;
    }
    // One digit before the point and all 13 of the fraction, so the bits
    // are seen whole: 1 prints as 0x1.0000000000000p+0.
    char text[64];
    std::snprintf(text, sizeof text, "%.13a", d);
    std::cout << "Hexfloat: " << text << std::endl;
}

void DeviceConsole::CmdSha256(const Words& w)
{
    SHA256Digest digest;
    digest.Update(w[1]);
    std::cout << "SHA256: " << digest.GetDigest() << std::endl;
}

void DeviceConsole::CmdList(const Words& w)
{
    IQuintrelDriver* engine = Engine();
    if (!engine)
        return;
    IDiscoveryService* disco = engine->GetDiscoveryService();
    IDeviceList* list = disco ? disco->GetDeviceList() : nullptr;
    if (w[1] == "devices" || w[1] == "connections") {
        const bool devices = w[1] == "devices";
        if (devices)
            std::cout << DeviceTableHeader() << std::endl;
        uint64_t count = 0;
        if (list)
            list->VisitDevices([&](const std::shared_ptr<IDevice>& d) {
                const std::string row = devices ? DeviceTableRow(++count, *d) : ConnectionTableRow(++count, *d);
                std::cout << row << std::flush;
            });
        if (count == 0) {
            if (devices)
                LogInfo(*this, "QND201I No devices defined");
            else
                LogInfo(*this, "QND200I No connections found");
        }
    } else if (w[1] == "interfaces") {
        std::vector<ListenerInfo> interfaces;
        std::string host;
        engine->GetHostInterfaces(interfaces, host);
        if (interfaces.empty()) {
            LogInfo(*this, "QND203I No interfaces found");
            return;
        }
        std::size_t width = 2;
        for (const auto& i : interfaces)
            width = std::max(width, i.name.size() + 1);
        std::ostringstream os;
        os << "Hostname: " << host << "\n"
           << std::left << std::setw(18) << "MAC" << std::setw(static_cast<int>(width)) << "Name" << std::setw(16)
           << "Gateway" << std::setw(16) << "IPv4" << std::setw(32) << "IPv6" << "DHCP" << "\n";
        for (const auto& i : interfaces)
            os << std::setw(18) << i.mac << std::setw(static_cast<int>(width)) << i.name << std::setw(16) << i.gateway
               << std::setw(16) << i.ipv4 << std::setw(32) << i.ipv6 << std::setw(8)
               << (i.dhcpEnabled ? "dhcp" : "static") << "\n";
        std::cout << os.str() << std::flush;
    } else if (w[1] == "remotes") {
        ConnectedDeviceMap connected;
        engine->GetConnectedDevices(connected);
        if (connected.empty()) {
            LogInfo(*this, "QND202I No remotes found");
            return;
        }
        std::size_t n = 0;
        for (const auto& [ip, device] : connected) {
            std::ostringstream os;
            os << "\r" << std::left << std::setw(3) << ++n << std::setw(20) << ip << std::setw(6) << device.port
               << std::setw(40) << device.guid << "\n";
            std::cout << os.str();
        }
        std::cout << std::flush;
    }
}

void DeviceConsole::CmdAdd(const Words& w)
{
    uint16_t port = 0;
    if (w.size() >= 4) {
        port = _device.ParsePort(w[3]);
        if (port == 0)
            return;
    }
    IQuintrelDriver* engine = Engine();
    if (!engine)
        return;
    const std::string& operand = w[1];
    if (operand == "listener") {
        if (w.size() == 4) {
            if (engine->AddListener(w[2], port) == 0)
                _device.RefreshListenAddresses();
        } else if (w.size() == 8) {
            const std::string& d = w[6];
            const bool dhcp = d == "1" || d == "true" || d == "yes" || d == "on" || d == "dhcp";
            if (engine->AddListener(w[2], port, w[4], w[5], dhcp, w[7]) == 0)
                _device.RefreshListenAddresses();
        } else {
            std::cout << "Syntax: add listener[<ip> <port>|<ip> <port> <subnet> <gateway> <dhcp> <mac>]" << std::endl;
        }
    } else if (operand == "interface") {
        if (w.size() != 4)
            std::cout << "Syntax: add interface <mac> <port>" << std::endl;
        else if (engine->AddInterface(w[2], port))
            _device.RefreshListenAddresses();
    } else if (operand == "network") {
        if (w.size() != 4)
            std::cout << "Syntax: add network <name> <port>" << std::endl;
        else if (engine->AddNetwork(w[2], port))
            _device.RefreshListenAddresses();
    } else if (operand == "all") {
        if (w.size() != 4) {
            std::cout << "Syntax: add <operand> [<parameters>]" << std::endl;
        } else if (w[2] != "listeners") {
            std::cout << "Syntax: add all listeners" << std::endl;
        } else {
            std::vector<std::string> listening;
            if (engine->AddAllInterfaces(port, listening) == 0)
                _device.RefreshListenAddresses();
        }
    } else {
        std::cout << "Unsupported parameter: " << operand << std::endl;
    }
}

void DeviceConsole::CmdRemove(const Words& w)
{
    uint16_t port = 0;
    if (w.size() >= 4) {
        port = _device.ParsePort(w[3]);
        if (port == 0)
            return;
    }
    IQuintrelDriver* engine = Engine();
    if (!engine)
        return;
    const std::string& operand = w[1];
    if (operand == "listener") {
        if (w.size() == 3 || w.size() == 4) {
            if (w.size() == 3 ? engine->RemoveListener(w[2]) : engine->RemoveListener(w[2], port))
                _device.RefreshListenAddresses();
        } else {
            std::cout << "Syntax: remove listener <ip> [<port>]" << std::endl;
        }
    } else if (operand == "interface") {
        if (w.size() == 3 || w.size() == 4) {
            w.size() == 3 ? engine->RemoveInterface(w[2]) : engine->RemoveInterface(w[2], port);
            _device.RefreshListenAddresses();
        } else {
            std::cout << "Syntax: remove interface <mac> [<port>]" << std::endl;
        }
    } else if (operand == "network") {
        if (w.size() == 3 || w.size() == 4) {
            w.size() == 3 ? engine->RemoveNetwork(w[2]) : engine->RemoveNetwork(w[2], port);
            _device.RefreshListenAddresses();
        } else {
            std::cout << "Syntax: remove network <net> [<port>]" << std::endl;
        }
    } else if (operand == "all") {
        if (w.size() != 3) {
            std::cout << "Syntax: remove [interface|listener|network|all listeners] <operands>" << std::endl;
        } else if (w[2] != "listeners") {
            std::cout << "Syntax: remove all listeners" << std::endl;
        } else {
            engine->RemoveAllListeners();
            _device.RefreshListenAddresses();
        }
    } else {
        std::cout << "Unsupported parameter: " << operand << std::endl;
    }
}

void DeviceConsole::CmdRestart(const Words& w)
{
    const int64_t count = w.size() > 1 ? LeadingInt64(w[1].c_str()) : 1;
    for (int64_t i = 0; i < count; ++i) {
        // A failed start leaves the console without an engine; the commands
        // that need one then do nothing.
        if (!_device.Restart())
            LogError(*this, "QND115E Restart failed");
    }
}

void DeviceConsole::CmdReset(const Words&)
{
    if (auto* disco = Discovery())
        disco->Restart();
}

void DeviceConsole::CmdStoreLogEvent(const Words& w)
{
    if (w[1].empty()) {
        LogError(*this, "QND101E Priority is required");
        return;
    }
    // Read unsigned: a negative priority is out of range, a word without
    // digits is priority 0.
    const LeadingDecimal read = ReadLeadingDecimal(w[1]);
    const unsigned long long priority = read.negative ? ULLONG_MAX : read.WrappedUInt64();
    if (priority > 4) {
        LogError(*this, "QND101E Priority must be 0 through 4");
        return;
    }
    if (w[2].empty()) {
        LogError(*this, "QND101E Category is required");
        return;
    }
    if (w[3].empty()) {
        LogError(*this, "QND101E Event text is required");
        return;
    }
    LOGROW row;
    row.seqno = ++_eventSeqNo;
    row.time = static_cast<uint64_t>(std::time(nullptr));
    row.priority = static_cast<uint32_t>(priority);
    row.category = w[2];
    row.event = w[3];
    const std::string text = row.to_json();
    _device.RunOnEngine([&] {
        if (Storage())
            Storage()->StoreEvent(text);
        if (ISubscriptionService* subscriptions = Engine() ? Engine()->GetSubscriptionService() : nullptr)
            subscriptions->BroadcastLogRowJson(text);
    });
}
