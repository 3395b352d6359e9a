#include "BridgeService.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/WriteToAbsLog.h"
#include "entry/GatewayEntry.h"

#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "services/IFileTransferService.h"
#include "transport/ICryptoInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <unistd.h>

namespace {

boost::asio::io_context gProcessIo;

constexpr uint64_t DefaultLockstepTimeoutMs = 5000;

// A setting that reads and is not empty.
bool ReadNonEmpty(const std::string& path, std::string& value)
{
    return ConfigManager::GetInstance()->GetValueFromStorage(path, value) && !value.empty();
}

bool IsPort(int64_t port) { return port >= 1 && port <= 65535; }

} // namespace

IServiceEvents* BridgeService::GetInstance()
{
    static BridgeService service;
    return &service;
}

BridgeService::BridgeService()
    : _signals(gProcessIo)
{
    _signals.add(SIGINT);
    _signals.add(SIGTERM);
    // Armed once: only the first signal is acted on.
    _signals.async_wait([this](const boost::system::error_code&, int) { Stop(); });
}

void BridgeService::SetDataPath(const std::string& folder)
{
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        if (!std::filesystem::create_directories(folder, ec)) {
            ABSLoggable::GetInstance(ABS_ERROR) << "Invalid QCVGW_DATA_PATH!! Default location is set" << "endabsl";
            return;
        }
        // A folder made here is the owner's only: it will hold the cloud
        // credentials.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    ::setenv("QCVGW_DATA_PATH", folder.c_str(), 1);
}

int BridgeService::Start(bool console)
{
    int code = 1;
    try {
        code = CreateDriver();
        if (code != 0) {
            ABSLoggable::GetInstance(ABS_CRITICAL) << "Quintrel couldn't start" << "endabsl";
        } else {
            _gatewayStarted = true;
            if (!QCVGW_Init(_engine, &_model, gProcessIo)) {
                ABSLoggable::GetInstance(ABS_CRITICAL) << "GW init failed" << "endabsl";
                code = 1;
            } else if (console) {
                Run();
                // The loop has ended on this thread: the engine goes now.
                Stop();
                return 0;
            } else {
                std::lock_guard<std::mutex> guard(_stopLock);
                _runThread = std::make_shared<std::thread>([this] { Run(); });
                return 0;
            }
        }
    } catch (const std::exception& e) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Exception caught: " << e.what() << "endabsl";
        code = 1;
    } catch (...) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "An unknown error occured!!!" << "endabsl";
        code = 1;
    }
    // What was started before the failure is stopped again: the listener
    // may already have begun making a key, and the gateway library runs
    // threads of its own.
    Stop();
    return code;
}

bool BridgeService::TakeInstanceLock(const std::filesystem::path& folder)
{
    const std::string file = (folder / LockName).string();
    _lockFd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_lockFd < 0) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Cannot open the instance lock " << file << ": "
                                               << std::strerror(errno) << "endabsl";
        return false;
    }
    if (::flock(_lockFd, LOCK_EX | LOCK_NB) != 0) {
        std::cout << "This application is already running" << std::endl;
        std::fflush(nullptr);
        // Nothing of this process has been started that needs stopping, and
        // nothing of the running instance may be touched.
        std::_Exit(1);
    }
    // Held until the process ends; the system lets it go then.
    return true;
}

int BridgeService::CreateDriver()
{
    const std::filesystem::path folder = DeviceModel::GetDataPath();
    // Before anything in the folder is read or written: a second instance
    // must not see a half-written descriptor, nor write one.
    if (!TakeInstanceLock(folder))
        return 1;
    _engine = Quintrel::CreateDriver(gProcessIo);
    if (_engine == nullptr) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "CreateDriver() Init failed" << "endabsl";
        return 1;
    }
    if (!_model.InitJSONModel(_engine, folder)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Model Init failed" << "endabsl";
        return 1;
    }
    ConfigManager* config = ConfigManager::GetInstance();
    config->Init(&_model);

    WriteToAbsLog::GetInstance()->Init();
    const uint64_t level = WriteToAbsLog::GetInstance()->GetLevel();
    _engine->SetLogLevel(WriteToAbsLog::MapQntlLogLevel(level));
    _engine->RegisterExternalLogger([level](std::string& line) {
        ABSLoggable::GetInstance(static_cast<_AbsLogTypes>(level)) << line << "endabsl";
    });

    const std::filesystem::path dataFolder = config->GetProgramDataLocation();
    std::string text;
    bool ipv6 = false;
    std::string refusal;
    if (!config->ReadFlagSetting("/gateway/quintrel/use_ipv6", false, ipv6, refusal))
        ABSLoggable::GetInstance(ABS_WARNING) << refusal << "endabsl";
    if (ReadNonEmpty("/gateway/quintrel/use_ipv6", text))
        _engine->SetUseIPv6(ipv6);
    Quintrel::ICryptoInfo* crypto = _engine->GetCryptoInfo();
    if (ReadNonEmpty("/gateway/quintrel/crypto/cert", text))
        crypto->ApplyCertFromFile((dataFolder / text).string());
    if (ReadNonEmpty("/gateway/quintrel/crypto/key", text))
        crypto->ApplyKeyFromFile((dataFolder / text).string());
    if (ReadNonEmpty("/gateway/quintrel/crypto/dhparams", text))
        crypto->ApplyDHParamsFromFile((dataFolder / text).string());
    if (ReadNonEmpty("/gateway/quintrel/crypto/tlslevel", text)) {
        std::uint64_t level = 0;
        refusal.clear();
        if (config->ReadNumberSetting({"/gateway/quintrel/crypto/tlslevel", 0, 0, 3}, level, refusal))
            crypto->SetTlsLevel(level);
        else
            ABSLoggable::GetInstance(ABS_WARNING) << refusal << "endabsl";
    }

    // Peers see the model without the gateway's own settings.
    _engine->InitDiscovery(&_peers);
    if (Quintrel::IDiscoveryService* discovery = _engine->GetDiscoveryService()) {
        discovery->SetDiscoSend(true);
        discovery->SetDiscoReply(true);
        // A time-out of 0 switches the engine's time-outs off, and requests
        // to a device that went silent would then wait for ever: a value
        // the setting does not take is named, and the default serves.
        uint64_t timeout = DefaultLockstepTimeoutMs;
        if (!config->GetDeviceTimeout(timeout))
            timeout = DefaultLockstepTimeoutMs;
        discovery->SetLockstepTimeout(timeout);
        std::string replyPort;
        _model.GetSetting("/configuration/device/replyport", replyPort);
        discovery->SetReplyPort(replyPort);
    }
    _engine->RegisterDeviceState(&_state);
    // Peers' file transfers get a folder of their own: the data folder holds
    // the model with the cloud credentials, the TLS key and the logs.
    if (Quintrel::IFileTransferService* transfers = _engine->GetFileTransferService()) {
        const std::filesystem::path root = dataFolder / TransferFolderName;
        std::error_code ec;
        if (std::filesystem::create_directories(root, ec))
            std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        if (const std::string refused = transfers->SetStorageRootPath(root.string()); !refused.empty())
            ABSLoggable::GetInstance(ABS_WARNING) << "File transfer root " << root.string() << " not set: " << refused
                                                  << "endabsl";
    }
    _engine->CreateCommandInterfaceService();
    return AddListeners();
}

int BridgeService::AddListeners()
{
    ListenerConfig listener;
    if (_model.ReadListenerConfig(listener)) {
        // A refused port was named by the reader.
        if (!IsPort(listener.port))
            return 1;
        const auto port = static_cast<uint16_t>(listener.port);
        const int result = _engine->AddListener(listener.address, port, listener.subnet, listener.gateway,
                                                listener.dhcp, listener.mac);
        if (result != 0) {
            ABSLoggable::GetInstance(ABS_CRITICAL)
                << "AddListener failed. Check params: " << listener.address << " " << port << " " << listener.subnet
                << " " << listener.gateway << " " << (listener.dhcp ? 1 : 0) << " " << listener.mac << "endabsl";
            return result;
        }
        ABSLoggable::GetInstance(ABS_INFO) << "Listening on : " << listener.address << ":" << port << "endabsl";
        return 0;
    }
    std::uint64_t port = 0;
    std::string refusal;
    const NumberSetting portSetting{"/gateway/quintrel/port", 0, 1, 65535};
    if (!ConfigManager::GetInstance()->ReadNumberSetting(portSetting, port, refusal, "the gateway opens no listener") ||
        port == 0) {
        ABSLoggable::GetInstance(ABS_CRITICAL)
            << (refusal.empty() ? ConfigManager::RefusedSettingText(portSetting.path, "",
                                                                    ConfigManager::SettingTakes(
                                                                        portSetting, ConfigManager::Held::Text),
                                                                    "the gateway opens no listener")
                                : refusal)
            << "endabsl";
        return 1;
    }
    std::vector<std::string> endpoints;
    if (const int result = _engine->AddAllInterfaces(static_cast<uint16_t>(port), endpoints); result != 0) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Add all Listeners failed with error code: " << result << "endabsl";
        return result;
    }
    if (endpoints.empty()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "No endpoint bound." << "endabsl";
        return 1;
    }
    for (const std::string& endpoint : endpoints)
        ABSLoggable::GetInstance(ABS_INFO) << "Listening to : " << endpoint << "endabsl";
    return 0;
}

void BridgeService::Run()
{
    _inRun = true;
    ABSLoggable::GetInstance(ABS_INFO) << "*** BridgeService: ready ***" << "endabsl";
    _engine->Run();
    ABSLoggable::GetInstance(ABS_INFO) << "*** BridgeService: goodbye ***" << "endabsl";
    _inRun = false;
}

void BridgeService::Stop()
{
    try {
        if (!_shutDown.exchange(true)) {
            ABSLoggable::GetInstance(ABS_INFO) << "*** BridgeService: initiating shutdown ***" << "endabsl";
            if (_gatewayStarted)
                QCVGW_DeInit();
            // Also ends and joins the making of a start-up key, so that no
            // thread of the engine is inside OpenSSL when the process ends.
            Quintrel::DestroyDriver();
        }
        std::shared_ptr<std::thread> thread;
        {
            std::lock_guard<std::mutex> guard(_stopLock);
            // The loop's own thread cannot wait for itself; whoever calls
            // next from outside joins it.
            if (_runThread && _runThread->joinable() && _runThread->get_id() != std::this_thread::get_id())
                thread = std::exchange(_runThread, nullptr);
        }
        if (thread)
            thread->join();
        // Once no thread runs the loop, the engine is deleted: its services'
        // own threads (transfer timers, digests) are joined with it, before
        // the process's exit handlers and static destructors run.
        std::lock_guard<std::mutex> guard(_stopLock);
        if (!_inRun && !_runThread && _engine != nullptr) {
            _engine = nullptr;
            Quintrel::DeleteDriver();
        }
    } catch (const std::exception& e) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Exception caught: " << e.what() << "endabsl";
    } catch (...) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "An unknown error occured!!!" << "endabsl";
    }
}
