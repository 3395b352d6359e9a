#include "QuintrelDevice.h"

#include "ConsoleWords.h"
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
#include "transport/TcpSocket.h"

#include <boost/asio/ip/address.hpp>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace Quintrel;

QuintrelDevice::QuintrelDevice()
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
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    _engine->Post([job, done] {
        try {
            job();
        } catch (...) {
        }
        done->set_value();
    });
    // The loop may already be stopping; never hang the console on it.
    future.wait_for(std::chrono::seconds(5));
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

    if (ICryptoInfo* crypto = _engine->GetCryptoInfo()) {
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

    const std::string path = (fs::path(_deviceRoot) / _commonConfigPath / _descriptorFile).string();
    std::ifstream descriptor(path, std::ios::binary);
    if (!descriptor) {
        LogError(*this, "QND980E Failed to open", path);
        SetAppError(2);
        return false;
    }
    // Check the document first so that a malformed descriptor is named with
    // the place of its first error.
    std::stringstream text;
    text << descriptor.rdbuf();
    {
        Json::CharReaderBuilder builder;
        Json::Value root;
        std::string errors;
        std::istringstream probe(text.str());
        if (!Json::parseFromStream(builder, probe, &root, &errors) || !root.isObject()) {
            std::string detail = path + ": " + (errors.empty() ? std::string("not a JSON object") : errors);
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' '))
                detail.pop_back();
            LogError(*this, "QND960E Failed to create model", detail);
            SetAppError(2);
            return false;
        }
    }
    std::istringstream body(text.str());
    _storage = _engine->CreateStorage(body);
    if (!_storage) {
        LogError(*this, "QND960E Failed to create model", path);
        SetAppError(2);
        return false;
    }
    {
        std::lock_guard lock(_stateMutex);
        for (const auto& [name, lines] : _meters)
            _storage->AddObjectToPath("/configuration/device", name.c_str(), "{\".type\":\"integer\",\".min\":-2147483648,\".max\":2147483647}\n");
    }
    // Device attributes from the configuration file wait for the store.
    for (const auto& [id, value] : _pendingStoreSettings)
        ApplySetting(id, value);
    _pendingStoreSettings.clear();

    // A preset store killed half-way leaves its temporary file beside the
    // preset; nothing of this run writes there yet.
    if (const std::size_t removed = RemoveStaleFiles(PresetBaseFolder(), AtomicFile::IsTemporaryName))
        LogInfo(*this, "QND036I Removed unfinished preset files of an earlier run below " + PresetBaseFolder(),
                static_cast<int64_t>(removed));
    _engine->InitDiscovery(_storage);
    ApplyServiceSettings();
    RegisterCallbacks();
    _engine->RegisterDeviceState(this);
    if (IFileTransferService* files = _engine->GetFileTransferService()) {
        files->SetBlockSize(_blockSize);
        files->SetTransferCount(_transferCount);
        files->SetTransferInterval(_transferInterval);
    }
    RegisterFileTransferPrinters();
    ApplyStorageRootPath();

    if (ICommandInterfaceService* exec = _engine->CreateCommandInterfaceService()) {
        exec->SetExecSourceCallback([this](void* source, const std::string& path, const std::string& command,
                                           const ICommandInterfaceService::NamedArgs& args, std::string& result) {
            if (command == "disconnect")
                return HandleDisconnect(source, command);
            return HandleExecMap(path, command, args, result);
        });
        exec->SetExecSourceListCallback([this](void* source, const std::string& path, const std::string& command,
                                               const ICommandInterfaceService::OrderedArgs& args,
                                               std::string& result) {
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
        exec->SetExecTextCallback([this](const std::string& path, const std::string& command,
                                         const std::string& args, std::string& result) {
            return HandleExecText(path, command, args, result);
        });
    }
    _engine->SetLineCallback1([this](std::string& line) { return AnswerUnhandledLine(line); });
    _engine->SetLineCallback2([](std::string& line) {
        line.clear();
        return true;
    });
    StartMeterTimer();

    std::vector<std::string> listeners;
    {
        std::lock_guard lock(_stateMutex);
        listeners = _configuredListeners;
    }
    bool listening = false;
    for (const auto& text : listeners)
        listening = AddListenerFromText(text) || listening;
    // A device that nobody can reach is no device: it says so and stops
    // instead of running with no socket at all.
    if (!listening && ListenAddresses().empty()) {
        LogError(*this, "QND005E No listener opened; the device stops",
                 listeners.empty() ? std::string("no listener configured")
                                   : std::to_string(listeners.size()) + " configured, none opened");
        SetAppError(3);
        return false;
    }

    IQuintrelDriver* engine = _engine;
    _engineThread = std::make_shared<std::thread>([engine] { engine->Run(); });
    LogInfo(*this, "QND004I Networking started");
    return true;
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
    RegisterEventPrinters();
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
    {
        // The engine takes its timers with it.
        std::lock_guard lock(_repeatMutex);
        _repeatTimer = nullptr;
    }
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

void QuintrelDevice::RunConsole(std::istream& in)
{
    std::string line;
    while (std::getline(in, line)) {
        if (!DispatchCommand(SplitConsoleWords(line)))
            break;
    }
}

int QuintrelDevice::PortValue(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == start)
        return -1;
    const std::string digits = text.substr(start, i - start);
    // A port that does not fit 16 bits is refused rather than wrapped.
    if (digits.size() > 5 || std::stoul(digits) > 65535)
        return -2;
    return static_cast<int>(std::stoul(digits));
}

uint16_t QuintrelDevice::ParsePort(const std::string& text)
{
    const int port = PortValue(text);
    if (port == -1) {
        LogError(*this, "QND990E Invalid argument exception", "stoul");
        return 0;
    }
    if (port == -2) {
        LogError(*this, "QND991E Out of range exception", "stoul");
        return 0;
    }
    if (port == 0)
        LogError(*this, "QND993E Port string converts to zero", text);
    return static_cast<uint16_t>(port);
}

QuintrelDevice::ListenerParts QuintrelDevice::SplitListenerText(const std::string& text)
{
    ListenerParts parts;
    const auto colon = text.find(':');
    if (text.find("ALL") != std::string::npos && colon != std::string::npos) {
        parts.all = true;
        parts.port = text.substr(colon + 1);
        return parts;
    }
    const auto bracket = text.find('[');
    if (bracket != std::string::npos) {
        const auto close = text.find(']', bracket);
        if (close != std::string::npos) {
            parts.address = text.substr(bracket + 1, close - bracket - 1);
            const auto c = text.find(':', close);
            if (c != std::string::npos)
                parts.port = text.substr(c + 1);
        }
    } else if (colon != std::string::npos) {
        // A MAC address holds colons itself: its port follows the sixth group.
        MacAddress mac;
        const auto last = text.rfind(':');
        if (last != colon && mac.Set(text.substr(0, last))) {
            parts.address = text.substr(0, last);
            parts.port = text.substr(last + 1);
        } else {
            parts.address = text.substr(0, colon);
            parts.port = text.substr(colon + 1);
        }
    }
    return parts;
}

bool QuintrelDevice::ListenerTextUsable(const std::string& text)
{
    const ListenerParts parts = SplitListenerText(text);
    const int port = PortValue(parts.port);
    return (parts.all || !parts.address.empty()) && port >= 1;
}

bool QuintrelDevice::AddListenerFromText(const std::string& text)
{
    if (!_engine)
        return false;
    bool ok = false;
    const ListenerParts parts = SplitListenerText(text);
    if (parts.all) {
        const uint16_t port = ParsePort(parts.port);
        if (port == 0)
            return false;
        std::vector<std::string> listening;
        ok = _engine->AddAllInterfaces(port, listening) == 0;
    } else {
        const std::string& address = parts.address;
        const uint16_t port = ParsePort(parts.port);
        if (port == 0 || address.empty())
            return false;
        boost::system::error_code ec;
        boost::asio::ip::make_address(address, ec);
        MacAddress mac;
        if (!ec) {
            ok = _engine->AddListener(address, port) == 0;
        } else if (mac.Set(address)) {
            std::string lower = address;
            for (auto& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            ok = _engine->AddInterface(lower, port);
        } else {
            ok = _engine->AddNetwork(address, port);
        }
    }
    if (ok)
        RefreshListenAddresses();
    return ok;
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
