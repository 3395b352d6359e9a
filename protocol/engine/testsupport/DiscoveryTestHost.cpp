// A small program for the multi-process discovery tests: one engine with
// the real discovery service on loopback, a device handle that connects by
// itself, and a console on stdin.
//
//   qntl_discovery_test_host --name N --guid G --port P [--controller]
//                            [--route [ADDRESS:]PORT]... [--listen ADDRESS]...
//                            [--udp] [--table] [--real-handles] [--verbose]
//
// Prints "ready" once listening and "state <name> <new> <old> <ip>" for
// every device-list report. Reads "advance <seconds>" (moves its clock forward,
// so a 30 s silence takes no 30 s) and "quit".
//
// --table answers "get" and "set" from a table (a controller only passes
// their replies on). --real-handles makes the engine's own device proxies
// instead of the test handles; then "set <device> <path> <key> <number>"
// and "get <device> <path> <key>" send through that device's handle, and
// its replies print as "setreply <device> <values>" / "getreply ...".
//
// --files ROOT gives the engine its file transfer service with ROOT as the
// storage root; with --real-handles, "putfile <device> <local> <remote>"
// and "getfile <device> <local> <remote>" transfer through that device's
// handle and print "putfile done <device> <1|0> <text>" (or "getfile ...").

#include "device/DeviceImpl.h"
#include "services/testsupport/PlainDeviceState.h"
#include "device/testsupport/TableService.h"
#include "discovery/DiscoveryService.h"
#include "discovery/testsupport/FakeDiscoveredDevice.h"
#include "messages/ObjectParamContainer.h"
#include "services/IFileTransferService.h"
#include "engine/DeviceImplFactory.h"
#include "engine/DriverDiscoveryEngine.h"
#include "engine/QuintrelDriver.h"
#include "engine/ServiceFactory.h"
#include "engine/testsupport/TestHostSteps.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "discovery/testsupport/MapStorage.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Quintrel;

namespace {

std::mutex g_out;

// Multi-line texts (a container's dump) printed as one line.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\t')
            c = ' ';
    return text;
}

// A locally administered address rather than a zero one, as a real
// adapter has.
bool LoopbackOnly(std::vector<ListenerInfo>& out)
{
    out = {Testing::LoopbackAdapter("02:00:00:00:00:01")};
    return true;
}

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_out);
    std::cout << line << std::endl;
}

} // namespace

namespace {

struct Options {
    std::string name = "host";
    std::string guid;
    uint16_t port = 0;
    bool controller = false;
    bool verbose = false;
    bool udp = false;
    bool table = false;
    bool realHandles = false;
    bool ipv6 = false;
    std::vector<std::string> listen;
    std::string filesRoot;
    std::vector<std::string> routes;
};

// False when the required options are missing.
bool ReadOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--name")
            o.name = next();
        else if (a == "--guid")
            o.guid = next();
        else if (a == "--port")
            o.port = static_cast<uint16_t>(std::stoi(next()));
        else if (a == "--controller")
            o.controller = true;
        else if (a == "--listen")
            o.listen.push_back(next());
        else if (a == "--udp")
            o.udp = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--table")
            o.table = true;
        else if (a == "--real-handles")
            o.realHandles = true;
        else if (a == "--ipv6")
            o.ipv6 = true;
        else if (a == "--files")
            o.filesRoot = next();
        else if (a == "--route")
            o.routes.push_back(next());
    }
    if (o.listen.empty())
        o.listen.push_back("127.0.0.1");
    return o.port != 0 && !o.guid.empty();
}

// The device's name and guid, and its static routes: PORT alone leads to
// loopback, ADDRESS:PORT elsewhere.
void FillStore(const Options& o, Testing::MapStorage& store)
{
    store.values["/configuration/device/name"] = o.name;
    store.values["/configuration/device/guid"] = o.guid;
    store.values["/configuration/network/routes/.size"] = std::to_string(o.routes.size());
    for (size_t i = 0; i < o.routes.size(); ++i) {
        const std::string base = "/configuration/network/routes/" + std::to_string(i + 1);
        const auto colon = o.routes[i].rfind(':');
        store.values[base + "/ipaddress"] = colon == std::string::npos ? "127.0.0.1" : o.routes[i].substr(0, colon);
        store.values[base + "/port"] = colon == std::string::npos ? o.routes[i] : o.routes[i].substr(colon + 1);
    }
}

// Test handles that connect by themselves and keep their connections
// alive with "disco" lines.
DeviceHandleFactory FakeDeviceFactory(QuintrelDriver& driver, std::weak_ptr<DiscoveryService> weak)
{
    return [&driver, weak](const DeviceRecord& r, uint64_t, bool staticRoute) {
        auto device = std::make_shared<Testing::FakeDiscoveredDevice>(r, staticRoute);
        device->connector = [&driver, weak](Testing::FakeDiscoveredDevice& self) {
            if (self.HasOpenConnection())
                return;
            self.SetState(DeviceNetState::Connecting);
            const std::string ip = self.EndpointAddress().to_string();
            driver.Connect(ip.c_str(), self.EndpointPort(),
                           [weak](std::shared_ptr<TcpSocket> socket, const boost::system::error_code& ec) {
                               auto s = weak.lock();
                               if (s && !ec && socket)
                                   s->SendDiscoAllFields(socket, MessageForwardInfo());
                           },
                           std::string());
        };
        device->keepAlive = [weak](Testing::FakeDiscoveredDevice& self, const std::string&) {
            auto s = weak.lock();
            if (!s)
                return;
            for (auto& c : self.Connections())
                if (c->IsOpen())
                    s->SendDiscoAllFields(c, MessageForwardInfo());
        };
        return device;
    };
}

// Makes the real discovery service into `service`, on a clock the console
// moves forward, with the handles the options ask for.
auto DiscoveryMaker(const Options& o, QuintrelDriver& driver, std::shared_ptr<DiscoveryService>& service,
                    std::atomic<int64_t>& offset)
{
    return [&o, &driver, &service, &offset](QuintrelDriver& d, IStorage* s) {
        service = std::make_shared<DiscoveryService>(std::make_unique<DriverDiscoveryEngine>(d), s);
        service->SetClock([&offset] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count() +
                   offset.load();
        });
        service->SetDeviceFactory(o.realHandles ? DeviceImplFactory(d) : FakeDeviceFactory(driver, service));
        return std::static_pointer_cast<IEngineDiscoveryService>(service);
    };
}

// The devices the host has seen, by name, with their handles.
class Devices {
public:
    std::shared_ptr<IDevice> Find(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(_lock);
        auto it = _devices.find(name);
        return it != _devices.end() ? it->second : nullptr;
    }
    // Keeps a new device's handle, with reply callbacks that print.
    void Keep(const std::string& name, const std::shared_ptr<IDevice>& device)
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (!_devices.emplace(name, device).second)
            return;
        device->SetSetCallback([name](const ObjectParamContainer& values) {
            Say("setreply " + name + " " + OneLine(values.ToString()));
        });
        device->SetGetCallback([name](const ObjectParamContainer& values) {
            Say("getreply " + name + " " + OneLine(values.ToString()));
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(_lock);
        _devices.clear();
    }

private:
    std::mutex _lock;
    std::map<std::string, std::shared_ptr<IDevice>> _devices;
};

// "set <device> <path> <key> <number>" and "get <device> <path> <key>".
void SendValue(Devices& devices, const std::string& line)
{
    std::istringstream words(line);
    std::string verb, deviceName, path, key, value;
    words >> verb >> deviceName >> path >> key >> value;
    const std::shared_ptr<IDevice> device = devices.Find(deviceName);
    bool sent = false;
    if (device && !key.empty()) {
        ObjectParamContainer values;
        ContainerFormatValue entry;
        if (verb == "set")
            entry.AddContainer(key, Json::Value(std::atoi(value.c_str())), "number", false, false);
        else
            entry.AddContainer(key, "", "number", false, false);
        values.AddContainers(path, entry);
        sent = verb == "set" ? device->Set(values) : device->Get(values);
    }
    Say(verb + "sent " + deviceName + (sent ? " ok" : " failed"));
}

// "putfile <device> <local> <remote>" and "getfile ...".
void TransferFile(Devices& devices, const std::string& line)
{
    std::istringstream words(line);
    std::string verb, deviceName, local, remote;
    words >> verb >> deviceName >> local >> remote;
    const std::shared_ptr<IDevice> device = devices.Find(deviceName);
    auto done = [verb, deviceName](bool ok, std::string& text) {
        Say(verb + " done " + deviceName + (ok ? " 1 " : " 0 ") + text);
    };
    bool queued = false;
    if (device && !remote.empty())
        queued = verb == "putfile" ? device->PutFile(local, remote, 65536, done)
                                   : device->GetFile(local, remote, 65536, done);
    if (!queued)
        Say(verb + " done " + deviceName + " 0 not queued");
}

// Reads the console until "quit" or its end.
void RunConsole(Devices& devices, std::atomic<int64_t>& offset)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("advance ", 0) == 0)
            offset += std::stoll(line.substr(8));
        else if (line == "quit")
            break;
        else if (line.rfind("set ", 0) == 0 || line.rfind("get ", 0) == 0)
            SendValue(devices, line);
        else if (line.rfind("putfile ", 0) == 0 || line.rfind("getfile ", 0) == 0)
            TransferFile(devices, line);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Quintrel::Testing::NoLogFiles();
    Options o;
    if (!ReadOptions(argc, argv, o)) {
        std::cerr << "usage: --name N --guid G --port P [--controller] [--route PORT]...\n";
        return 2;
    }
    Testing::MapStorage store;
    FillStore(o, store);

    std::atomic<int64_t> offset{0};
    // Outlives the engine, which keeps a pointer to it.
    Testing::PlainDeviceState deviceState;
    boost::asio::io_context io;
    QuintrelDriver driver(io);
    // UDP runs only inside a network namespace the test made, on the
    // host's (namespace's) own adapters; otherwise loopback only.
    if (!o.udp)
        driver.SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
    driver.SetUseIPv6(o.ipv6);
    if (o.verbose)
        driver.SetLogLevel(7);
    std::shared_ptr<DiscoveryService> service;
    ServiceFactory factory = DefaultServiceFactory();
    factory.discovery = DiscoveryMaker(o, driver, service, offset);
    if (o.table)
        factory.folderModification = [controller = o.controller](QuintrelDriver&, IStorage*) {
            return std::make_unique<Testing::TableService>(!controller);
        };
    driver.SetServiceFactory(factory);
    driver.InitDiscovery(&store);
    if (!service) {
        std::cerr << "no discovery service\n";
        return 1;
    }
    if (!o.filesRoot.empty()) {
        driver.RegisterDeviceState(&deviceState);
        IFileTransferService* files = driver.GetFileTransferService();
        const std::string refused = files ? files->SetStorageRootPath(o.filesRoot) : "no service";
        if (!refused.empty()) {
            std::cerr << "storage root " << o.filesRoot << ": " << refused << "\n";
            return 1;
        }
    }
    // Loopback only: nothing may leave this machine.
    service->SetBroadcast(false);
    service->SetSubnetBroadcast(o.udp);
    Devices devices;
    service->AddDeviceNetStateCallback(
        [&](std::shared_ptr<IDevice> device, DeviceNetState now, DeviceNetState before) {
            const DeviceInfo info = device->GetDeviceInfo();
            // The handle is kept, with its reply callbacks, before the state
            // is printed: a test answers the line at once with "set" or
            // "get", read on another thread, which must find the handle.
            if (o.realHandles)
                devices.Keep(info.name, device);
            Say("state " + info.name + " " + std::to_string(static_cast<int>(now)) + " " +
                std::to_string(static_cast<int>(before)) + " " + info.ipAddress);
            if (now == DeviceNetState::New)
                if (auto d = std::dynamic_pointer_cast<IDiscoveredDevice>(device))
                    d->Connect();
        });
    for (const auto& address : o.listen)
        if (driver.AddListener(address, o.port) != 0) {
            std::cerr << "cannot listen on " << address << ":" << o.port << "\n";
            return 1;
        }
    if (o.controller) {
        service->SetDiscoSend(true);
        service->SetDiscoInterval(2000);
        service->SetKeepaliveDiscoInterval(1000);
    }
    std::thread loop([&] { driver.Run(); });
    Say("ready");
    RunConsole(devices, offset);
    devices.Clear();
    driver.Shutdown();
    loop.join();
    return 0;
}
