#include "QuintrelDevice.h"

#include "DeviceConsole.h"
#include "FirmwarePackage.h"

#include "messages/AtomicFile.h"
#include "discovery/IStorage.h"
#include "discovery/IDiscoveryService.h"
#include "messages/Timer.h"
#include "services/ICommandInterfaceService.h"
#include "services/IFileTransferService.h"
#include "services/StaleFiles.h"
#include "engine/CreateDriver.h"
#include "transport/BuildInfo.h"
#include "transport/ICryptoInfo.h"
#include "engine/IQuintrelDriver.h"
#include "transport/MacAddress.h"
#include "messages/SettingText.h"
#include "transport/TcpSocket.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace Quintrel;

QuintrelDevice::QuintrelDevice() : _console(std::make_unique<DeviceConsole>(*this))
{
    SetLogModuleName("QDEV");
}

QuintrelDevice::~QuintrelDevice() = default;

void QuintrelDevice::RunOnEngine(const std::function<void()>& job)
{
    if (!_engine || !_engineThread) {
        job();
        return;
    }
    // A job the loop has not started when the console stops waiting never
    // runs: what it refers to is the console's and goes when this returns.
    struct Turn {
        std::mutex mutex;
        bool started = false;
        bool abandoned = false;
        std::promise<void> done;
    };
    auto turn = std::make_shared<Turn>();
    auto future = turn->done.get_future();
    _engine->Post([job, turn] {
        {
            std::lock_guard lock(turn->mutex);
            if (turn->abandoned)
                return;
            turn->started = true;
        }
        try {
            job();
        } catch (...) {
        }
        turn->done.set_value();
    });
    // The loop may already be stopping; never hang the console on it.
    if (future.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return;
    {
        std::lock_guard lock(turn->mutex);
        if (!turn->started) {
            turn->abandoned = true;
            LogWarning(*this, "QND010W The engine did not take the console's command within 5 seconds; it was dropped");
            return;
        }
    }
    future.wait();
}

bool QuintrelDevice::Init()
{
    LogInfo(*this, std::string("QND001I Quintrel Virtual Device Version ") + ProtocolVersion);
    _engine = CreateDriver();
    if (!_engine)
        return false;
    {
        std::lock_guard lock(_stateMutex);
        _configuredListeners.clear();
    }
    if (!ReadConfigFile()) {
        SetAppError(2);
        return false;
    }
    _engine->SetLogPath(_logPath);
    _engine->SetLogPrefix(_logPrefix);
    _engine->SetLogSuffix(_logSuffix);
    _engine->SetWritePrelog(false);
    ApplyCryptoSettings();
    if (!CreateModel()) {
        SetAppError(2);
        return false;
    }
    RemoveUnfinishedPresets();
    _engine->InitDiscovery(_storage);
    ApplyServiceSettings();
    RegisterCallbacks();
    _engine->RegisterDeviceState(this);
    ApplyFileTransferSettings();
    _console->RegisterFileTransferPrinters();
    ApplyStorageRootPath();
    RegisterExecCallbacks();
    _engine->SetLineCallback1([this](std::string& line) { return AnswerUnhandledLine(line); });
    _engine->SetLineCallback2([](std::string& line) {
        line.clear();
        return true;
    });
    StartMeterTimer();
    if (!OpenListeners()) {
        SetAppError(3);
        return false;
    }
    IQuintrelDriver* engine = _engine;
    _engineThread = std::make_shared<std::thread>([engine] { engine->Run(); });
    LogInfo(*this, "QND004I Networking started");
    return true;
}

void QuintrelDevice::ApplyCryptoSettings()
{
    ICryptoInfo* crypto = _engine->GetCryptoInfo();
    if (!crypto)
        return;
    crypto->SetCert(_certPem);
    if (!_tlsCertFile.empty())
        crypto->ApplyCertFromFile(_tlsCertFile);
    crypto->SetKey(_keyPem);
    if (!_tlsKeyFile.empty())
        crypto->ApplyKeyFromFile(_tlsKeyFile);
    crypto->SetDHParams(_dhPem);
    if (!_tlsDhFile.empty())
        crypto->ApplyDHParamsFromFile(_tlsDhFile);
    crypto->SetTlsLevel(_tlsLevel);
    crypto->SetPinPeers(_tlsPinPeers);
}

namespace {

// Why the descriptor's text is not a JSON object, after the file's path, or
// nothing when it is one.
std::optional<std::string> DescriptorFault(const std::string& path, const std::string& text)
{
    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    std::istringstream probe(text);
    if (Json::parseFromStream(builder, probe, &root, &errors) && root.isObject())
        return std::nullopt;
    std::string detail = path + ": " + (errors.empty() ? std::string("not a JSON object") : errors);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
        detail.pop_back();
    return detail;
}

} // namespace

bool QuintrelDevice::CreateModel()
{
    const std::string path = (fs::path(_deviceRoot) / _commonConfigPath / _descriptorFile).string();
    std::ifstream descriptor(path, std::ios::binary);
    if (!descriptor) {
        LogError(*this, "QND980E Failed to open", path);
        return false;
    }
    // Check the document first so that a malformed descriptor is named with
    // the place of its first error.
    std::stringstream text;
    text << descriptor.rdbuf();
    if (const std::optional<std::string> fault = DescriptorFault(path, text.str())) {
        LogError(*this, "QND960E Failed to create model", *fault);
        return false;
    }
    std::istringstream body(text.str());
    _storage = _engine->CreateStorage(body);
    if (!_storage) {
        LogError(*this, "QND960E Failed to create model", path);
        return false;
    }
    {
        std::lock_guard lock(_stateMutex);
        for (const auto& [name, lines] : _meters)
            _storage->AddObjectToPath("/configuration/device", name.c_str(),
                                      "{\".type\":\"integer\",\".min\":-2147483648,\".max\":2147483647}\n");
    }
    // Device attributes from the configuration file wait for the store.
    for (const auto& [id, value] : _pendingStoreSettings)
        ApplySetting(id, value);
    _pendingStoreSettings.clear();
    return true;
}

void QuintrelDevice::RemoveUnfinishedPresets()
{
    // A preset store killed half-way leaves its temporary file beside the
    // preset; nothing of this run writes there yet.
    if (const std::size_t removed = RemoveStaleFiles(PresetBaseFolder(), AtomicFile::IsTemporaryName))
        LogInfo(*this, "QND036I Removed unfinished preset files of an earlier run below " + PresetBaseFolder(),
                static_cast<int64_t>(removed));
}

void QuintrelDevice::ApplyFileTransferSettings()
{
    IFileTransferService* files = _engine->GetFileTransferService();
    if (!files)
        return;
    files->SetBlockSize(_blockSize);
    files->SetTransferCount(_transferCount);
    files->SetTransferInterval(_transferInterval);
}

void QuintrelDevice::RegisterExecCallbacks()
{
    ICommandInterfaceService* exec = _engine->CreateCommandInterfaceService();
    if (!exec)
        return;
    exec->SetExecSourceCallback([this](void* source, const std::string& path, const std::string& command,
                                       const ICommandInterfaceService::NamedArgs& args, std::string& result) {
        if (command == "disconnect")
            return HandleDisconnect(source, command);
        return HandleExecMap(path, command, args, result);
    });
    exec->SetExecSourceListCallback([this](void* source, const std::string& path, const std::string& command,
                                           const ICommandInterfaceService::OrderedArgs& args, std::string& result) {
        if (command == "disconnect")
            return HandleDisconnect(source, command);
        return HandleExecList(path, command, args, result);
    });
    exec->SetExecSourceTextCallback([this](void* source, const std::string& path, const std::string& command,
                                           const std::string& args, std::string& result) {
        if (command == "disconnect")
            return HandleDisconnect(source, command);
        return HandleExecText(path, command, args, result);
    });
    exec->SetExecCallback([this](const std::string& path, const std::string& command,
                                 const ICommandInterfaceService::NamedArgs& args, std::string& result) {
        return HandleExecMap(path, command, args, result);
    });
    exec->SetExecListCallback([this](const std::string& path, const std::string& command,
                                     const ICommandInterfaceService::OrderedArgs& args, std::string& result) {
        return HandleExecList(path, command, args, result);
    });
    exec->SetExecTextCallback([this](const std::string& path, const std::string& command, const std::string& args,
                                     std::string& result) { return HandleExecText(path, command, args, result); });
}

bool QuintrelDevice::OpenListeners()
{
    std::vector<std::string> listeners;
    {
        std::lock_guard lock(_stateMutex);
        listeners = _configuredListeners;
    }
    // Each listener that opens no socket is named with the reason; a
    // device that nobody can reach is no device: it says so and stops
    // instead of running with no socket at all.
    for (const auto& text : listeners) {
        const bool added = AddListenerFromText(text);
        RefreshListenAddresses();
        if (!ListensOn(text))
            LogWarning(*this, "QND037W Listener opens no socket", text + ": " + ListenerNotOpenReason(text, added));
    }
    if (!ListenAddresses().empty())
        return true;
    LogError(*this, "QND005E No listener opened; the device stops",
             listeners.empty() ? std::string("no listener configured")
                               : std::to_string(listeners.size()) + " configured, none opened");
    return false;
}

void QuintrelDevice::ApplyServiceSettings()
{
    auto* disco = _engine->GetDiscoveryService();
    if (!disco)
        return;
    disco->SetBroadcast(_broadcast);
    disco->SetSubnetBroadcast(_subnetBroadcast);
    disco->SetBroadcastUdp(_broadcastUdp);
    disco->SetLocalhostBroadcast(_localhostBroadcast);
    disco->SetSubnetUdp(_subnetUdp);
    disco->SetDiscoSend(_discoSend);
    disco->SetDiscoReply(_discoReply);
    disco->SetVerificationCode(_verificationCode);
    if (!_sendDiscoAddress.empty()) {
        LogInfo(*this, "QND030I Gateway discovery address", _sendDiscoAddress);
        if (disco->SetSendDiscoAddress(_sendDiscoAddress)) {
            disco->SetSendDiscoAttempts(std::strtoull(_sendDiscoAttempts.c_str(), nullptr, 10));
            disco->SetSendDiscoInterval(std::strtoull(_sendDiscoInterval.c_str(), nullptr, 10));
        }
    }
    disco->SetDiscoInterval(_discoInterval);
    disco->SetReplyPort(_discoReplyPort);
    disco->SetKeepaliveDiscoInterval(_keepaliveDiscoInterval);
    disco->SetReplyTimeout(_replyTimeout);
    disco->SetLockstepTimeout(_lockstepTimeout);
    disco->SetMaxQueueDepth(_maxQueueDepth);
    disco->SetMaxRepliesPerDatagram(_maxRepliesPerDatagram);
    disco->SetUdpReplyBytesPerSecond(_udpReplyBytesPerSecond);
    disco->SetUdpReplyBurstBytes(_udpReplyBurstBytes);
    disco->SetPeerProofLimits(_peerProofLimits);
    _engine->SetReturnRouteLimits(_maxReturnRoutes, _returnRouteTimeout);
}

void QuintrelDevice::ApplyStorageRootPath()
{
    // The file transfer service, when the engine has one, gets the kept root.
    IFileTransferService* files = FileTransfer();
    if (!_storageRootPathSet || !files)
        return;
    const std::string error = files->SetStorageRootPath(_storageRootPath.empty() ? "null" : _storageRootPath);
    if (!error.empty())
        LogError(*this, "QND031E Unable to set storage-root-path", error);
}

void QuintrelDevice::RegisterCallbacks()
{
    _console->RegisterEventPrinters();
    _engine->SetListenerAddedCallback([this](const std::string& address, uint16_t port) {
        LogInfo(*this, "QND611I End-point added (" + address + ":" + std::to_string(port) + ")");
        RefreshListenAddresses();
    });
    _engine->SetListenerRemovedCallback([this](const std::string& address, uint16_t port) {
        LogInfo(*this, "QND612I End-point removed (" + address + ":" + std::to_string(port) + ")");
        RefreshListenAddresses();
    });
}

bool QuintrelDevice::HandleDisconnect(void* source, const std::string& command)
{
    // Dropping every other connection is the peer's to ask only after it
    // proved the verification code.
    auto* connection = static_cast<TcpSocket*>(source);
    if (!connection || !connection->Authenticated()) {
        LogWarning(*this, "QND512W exec disconnect refused: connection not authenticated");
        return false;
    }
    if (_engine)
        _engine->DisconnectOtherDevices(connection);
    return true;
}

void QuintrelDevice::StopEngine()
{
    if (_engine && _meterTimer) {
        _engine->DestroyTimer(_meterTimer);
    }
    {
        std::lock_guard lock(_stateMutex);
        _meterTimer = nullptr;
    }
    // The engine takes its timers with it.
    _console->ForgetTimers();
    if (_engine)
        DestroyDriver();
    if (_engineThread) {
        if (_engineThread->joinable())
            _engineThread->join();
        _engineThread.reset();
    }
    // The store and every timer went with the engine: nothing may use them.
    _storage = nullptr;
    if (_engine) {
        _engine = nullptr;
        DeleteDriver();
    }
    std::lock_guard lock(_stateMutex);
    _listenAddresses.clear();
}

void QuintrelDevice::Stop()
{
    StopEngine();
    {
        std::lock_guard lock(_stateMutex);
        _configuredListeners.clear();
    }
    LogInfo(*this, "QND009I Program stopping");
}

bool QuintrelDevice::Restart()
{
    Stop();
    return Init();
}

void QuintrelDevice::RunConsole(std::istream& in)
{
    _console->Run(in);
}

bool QuintrelDevice::DispatchCommand(const Words& words)
{
    return _console->Dispatch(words);
}

std::string QuintrelDevice::VerificationCode()
{
    std::lock_guard lock(_stateMutex);
    return _verificationCode;
}

std::string QuintrelDevice::FirmwarePackagePath() const
{
    return JoinFirmwarePath(_firmwarePath, _firmwareFile);
}

uint16_t QuintrelDevice::ParsePort(const std::string& text)
{
    std::uint64_t port = 0;
    const NumberRule rule{1, 65535};
    if (rule.Read(text, port))
        return static_cast<uint16_t>(port);
    // The codes of the three ways a port is wrong: no number, zero, too large.
    std::uint64_t any = 0;
    const char* code = "QND990E Invalid argument exception";
    if (NumberRule{0, 0}.Read(text, any))
        code = "QND993E Port string converts to zero";
    else if (text.find_first_not_of("0123456789") == std::string::npos && !text.empty())
        code = "QND991E Out of range exception";
    LogError(*this, code, "port '" + text + "' is refused: " + rule.Takes());
    return 0;
}

bool QuintrelDevice::ReadListenerText(const std::string& text, ListenerParts& parts, std::string& takes)
{
    static const char* const Takes =
        "an address (ALL, IPv4, [IPv6], a MAC address or an adapter's name), ':' and a port from 1 to 65535";
    AddressPort split;
    if (!ReadAddressPort(text, split)) {
        takes = Takes;
        return false;
    }
    parts = ListenerParts{};
    parts.address = split.address;
    parts.port = split.port;
    boost::system::error_code ec;
    MacAddress mac;
    if (split.address == "ALL") {
        parts.kind = ListenerParts::All;
    } else if (text[0] == '[') {
        boost::asio::ip::make_address_v6(split.address, ec);
        parts.kind = ListenerParts::Address;
    } else if (mac.Set(split.address)) {
        parts.kind = ListenerParts::Mac;
    } else if (split.address.find(':') != std::string::npos) {
        // Unbracketed, an IPv6 address and its port would run together.
        ec = boost::asio::error::invalid_argument;
    } else if (split.address.find_first_not_of("0123456789.") == std::string::npos) {
        // Digits and dots are meant as an IPv4 address, never as a name.
        boost::asio::ip::make_address_v4(split.address, ec);
        parts.kind = ListenerParts::Address;
    } else {
        parts.kind = ListenerParts::Name;
    }
    if (ec) {
        takes = Takes;
        return false;
    }
    return true;
}

bool QuintrelDevice::AddListenerFromText(const std::string& text)
{
    ListenerParts parts;
    std::string takes;
    if (!_engine)
        return false;
    if (!ReadListenerText(text, parts, takes)) {
        RefuseSetting(LookupSettingKey("listener"), text, takes);
        return false;
    }
    bool ok = false;
    switch (parts.kind) {
    case ListenerParts::All: {
        std::vector<std::string> listening;
        ok = _engine->AddAllInterfaces(parts.port, listening) == 0;
        break;
    }
    case ListenerParts::Address:
        ok = _engine->AddListener(parts.address, parts.port) == 0;
        break;
    case ListenerParts::Mac: {
        std::string lower = parts.address;
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ok = _engine->AddInterface(lower, parts.port);
        break;
    }
    case ListenerParts::Name:
        ok = _engine->AddNetwork(parts.address, parts.port);
        break;
    }
    if (ok)
        RefreshListenAddresses();
    return ok;
}

std::string QuintrelDevice::ListenerNotOpenReason(const std::string& text, bool added)
{
    ListenerParts parts;
    std::string takes;
    if (!ReadListenerText(text, parts, takes))
        return "it is no listener: " + takes;
    const std::string port = std::to_string(parts.port);
    switch (parts.kind) {
    case ListenerParts::Mac:
        return "no adapter of this host has the MAC address " + parts.address;
    case ListenerParts::Name:
        return "no adapter of this host is named " + parts.address + " (an address is written as digits, " +
               "127.0.0.1 for this host only)";
    case ListenerParts::All:
    case ListenerParts::Address:
        break;
    }
    boost::system::error_code ec;
    const auto address = parts.kind == ListenerParts::All ? boost::asio::ip::address(boost::asio::ip::address_v4::any())
                                                         : boost::asio::ip::make_address(parts.address, ec);
    if (ec)
        return "the address does not read";
    if (address.is_v6() && !_ipv6)
        return "IPv6 is off here (ipv6 = yes turns it on)";
    if (!added)
        return "no adapter of this host has the address " + parts.address;
    // The engine logged the failure of its bind; the same bind tried here
    // gives the reason in words.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io);
    const boost::asio::ip::tcp::endpoint endpoint(address, parts.port);
    probe.open(endpoint.protocol(), ec);
    if (!ec)
        probe.bind(endpoint, ec);
    if (ec)
        return "port " + port + " cannot be opened: " + ec.message();
    return "port " + port + " could not be opened on any adapter";
}

bool QuintrelDevice::ListensOn(const std::string& text)
{
    ListenerParts parts;
    std::string takes;
    if (!ReadListenerText(text, parts, takes))
        return false;
    boost::system::error_code ec;
    std::string wanted;
    if (parts.kind == ListenerParts::Address)
        wanted = boost::asio::ip::make_address(parts.address, ec).to_string() + ":" + std::to_string(parts.port);
    const std::string port = ":" + std::to_string(parts.port);
    for (const std::string& open : ListenAddresses())
        if (wanted.empty() ? open.ends_with(port) : open == wanted)
            return true;
    return false;
}

void QuintrelDevice::RefreshListenAddresses()
{
    if (!_engine)
        return;
    std::vector<std::pair<std::string, uint16_t>> addresses;
    _engine->GetListenAddresses(addresses);
    std::vector<std::string> texts;
    for (const auto& [address, port] : addresses)
        texts.push_back(address + ":" + std::to_string(port));
    std::lock_guard lock(_stateMutex);
    _listenAddresses = std::move(texts);
}

std::vector<std::string> QuintrelDevice::ListenAddresses()
{
    std::lock_guard lock(_stateMutex);
    return _listenAddresses;
}
