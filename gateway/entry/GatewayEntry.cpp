#include "entry/GatewayEntry.h"

#include "cloud/BasicIO.h"
#include "cloud/CloudConnectionMgr.h"
#include "cloud/GatewayConnectionManager.h"
#include "deploy/PackageFolder.h"
#include "cloud/RabbitMQClient.h"
#include "cloud/AzureMQClient.h"
#include "cloud/WebSocketServer.h"
#include "cloud/WebSocketSettings.h"
#include "deploy/DeployHandlers.h"
#include "deploy/ScriptInterpreter.h"
#include "deploy/UpgradeStateMachine.h"
#include "core/ABSLoggable.h"
#include "core/CloudSender.h"
#include "core/ConfigManager.h"
#include "core/DeviceManager.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "core/GatewayUtils.h"
#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/Registration.h"
#include "subscriptions/SubscriptionHandlers.h"
#include "subscriptions/SubscriptionManager.h"

#include "engine/IQuintrelDriver.h"

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

namespace {

// What the library holds between QCVGW_Init and QCVGW_DeInit.
struct GatewayLibrary {
    std::shared_ptr<DeviceManager> deviceManager;
    std::shared_ptr<GatewayConnectionManager> cloudLinkStarter;
    std::shared_ptr<WebSocketServer> localServer;
};

GatewayLibrary gLibrary;

std::string EndpointText(const boost::asio::ip::tcp::endpoint& endpoint)
{
    std::ostringstream text;
    text << endpoint.address().to_string() << ":" << endpoint.port();
    return text.str();
}

// Sessions reach the end point of the moment: it is made again after each
// release.
WebSocketSink EndPointSink()
{
    WebSocketSink sink;
    sink.onRegister = [](const std::string& key, const WebSocketSink::Connection& connection) {
        GatewayConnectionEndPoint::GetInstance()->RegisterConnection(key, connection);
    };
    sink.onCommand = [](const std::string& requestId, const WebSocketSink::Connection& connection,
                        Json::Value&& message) {
        GatewayConnectionEndPoint::GetInstance()->OnMessage(requestId, connection, std::move(message));
    };
    sink.onDisconnected = [](const WebSocketSink::Connection& connection) {
        GatewayConnectionEndPoint::GetInstance()->OnClientDisconnected(connection);
    };
    sink.keepsState = [](const WebSocketSink::Connection& connection) {
        return GatewayConnectionEndPoint::GetInstance()->KeepsStateFor(connection);
    };
    return sink;
}

// The number settings that are read only when they are needed (a
// registration, a download, a script, the cloud link), first in the list:
// each is read once at start as well, so that a refused one is named when
// the gateway starts.
constexpr std::size_t ReadWhenNeeded = 11;

void CheckNumberSettings(ConfigManager& config)
{
    const std::vector<const NumberSetting*>& settings = GatewayNumberSettings();
    for (std::size_t i = 0; i < ReadWhenNeeded && i < settings.size(); ++i)
        (void)config.GetNumberSetting(*settings[i]);
}

} // namespace

const std::vector<const NumberSetting*>& GatewayNumberSettings()
{
    static const std::vector<const NumberSetting*> settings = {
        &Registration::MaxResponseSize,    &ConfigManager::MaxDownloadSize,    &ConfigManager::MaxExtractSize,
        &ConfigManager::MaxExtractRatio,   &ScriptInterpreter::MaxHeapSize,    &ScriptInterpreter::MaxRunTime,
        &SubscriptionManager::MaxPerClient, &SubscriptionManager::MaxTotal,    &CloudConnectionMgr::SendQueueLimit,
        &BasicIO::WriteTimeoutSetting,     &BasicIO::ReadTimeoutSetting,       &ConfigManager::BlockSize,
        &ConfigManager::DeviceTimeout,     &ConfigManager::MaxLogFiles,        &ConfigManager::MaxLogFileSize,
    };
    return settings;
}

bool QCVGW_Init(Quintrel::IQuintrelDriver* driver, Quintrel::IStorage* storage, boost::asio::io_context& io)
{
    SetGatewayIoContext(&io);
    ConfigManager* config = ConfigManager::GetInstance();
    config->Init(storage);
    if (driver)
        driver->SetDumpTraffic(config->IsDumpTraffic());
    CheckNumberSettings(*config);
    // No job runs yet: what jobs of an earlier run left is theirs no more.
    RemoveStaleWorkFolders();

    RegisterRabbitMQTransport();
    RegisterAzureTransport();
    // The command table learns the handlers of the layers above its own.
    RegisterSubscriptionHandlers();
    RegisterDeployHandlers();
    std::shared_ptr<CloudConnectionMgr> cloud = CloudConnectionMgr::GetInstance();
    // The core reaches the cloud through the link's send queue.
    SetCloudSender([cloud](const Json::Value& message) { return cloud->SendMessage(message); });
    gLibrary.deviceManager = DeviceManager::GetInstance();
    gLibrary.deviceManager->BindDriver(driver);
    cloud->SetConnectedCallback([] {
        DeviceManager::GetInstance()->ReportAllDevices();
        // An upgrade that a script marked before a restart goes on.
        std::make_shared<UpgradeStateMachine>()->ResumePendingUpgrade(CloudConnectionMgr::GetInstance());
    });
    cloud->SetCommandSink([](const std::string& requestId, const std::shared_ptr<IClientConnection>& connection,
                             const Json::Value& message) {
        GatewayConnectionEndPoint::GetInstance()->OnMessage(requestId, connection, Json::Value(message));
    });
    gLibrary.cloudLinkStarter = std::make_shared<GatewayConnectionManager>();
    gLibrary.cloudLinkStarter->Start();
    // Whether the cloud still knows a registered gateway.
    Registration::GetInstance()->RequestRegistrationDetails();

    WebSocketSettings settings;
    if (!ReadWebSocketSettings(settings)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "WebSocket server not started: invalid settings" << "endabsl";
        return false;
    }
    gLibrary.localServer = std::make_shared<WebSocketServer>(io, settings, EndPointSink(), GetGatewayStrand());
    const std::string endpoint = EndpointText(gLibrary.localServer->LocalEndpoint());
    if (!gLibrary.localServer->Run()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "WebSocket couldn't bind " << endpoint << "endabsl";
        return false;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "WebSocket bound at "
                                       << EndpointText(gLibrary.localServer->LocalEndpoint()) << "endabsl";
    return true;
}

void QCVGW_DeInit()
{
    if (gLibrary.localServer) {
        gLibrary.localServer->Stop();
        gLibrary.localServer.reset();
    }
    GatewayConnectionEndPoint::ReleaseInstance();
    // The registration object stays for the process; the client it would
    // broadcast to belongs to the event loop that ends now.
    RunOnGatewayStrand([] { Registration::GetInstance()->Detach(); });
    if (gLibrary.deviceManager) {
        // The engine goes after this; the manager, which stays, must not
        // reach into it.
        gLibrary.deviceManager->BindDriver(nullptr);
        gLibrary.deviceManager.reset();
    }
    if (gLibrary.cloudLinkStarter) {
        gLibrary.cloudLinkStarter->Stop();
        gLibrary.cloudLinkStarter.reset();
    }
    ABSLoggable::Release();
}

namespace {

// The jobs of QCVGW_FWUprade, by request id, until each finishes.
std::mutex gHostUpgradesLock;
std::map<std::string, std::shared_ptr<UpgradeStateMachine>> gHostUpgrades;

} // namespace

bool QCVGW_FWUprade(std::vector<std::string> devices, const std::string& packageLocation,
                    std::function<void(std::string)> progress)
{
    const std::string requestId = GenerateUuid();
    auto job = std::make_shared<UpgradeStateMachine>();
    {
        std::lock_guard<std::mutex> guard(gHostUpgradesLock);
        for (const std::string& id : devices)
            if (UpgradeStateMachine::IsDeviceUpgradingAnywhere(id)) {
                ABSLoggable::GetInstance(ABS_WARNING) << "deviceId " << id << " already upgrading." << "endabsl";
                return false;
            }
        gHostUpgrades[requestId] = job;
    }
    auto finished = [requestId] {
        std::shared_ptr<UpgradeStateMachine> done;
        std::lock_guard<std::mutex> guard(gHostUpgradesLock);
        auto it = gHostUpgrades.find(requestId);
        if (it != gHostUpgrades.end()) {
            done = std::move(it->second);
            gHostUpgrades.erase(it);
        }
    };
    job->StartForHost(std::move(devices), packageLocation, std::move(progress), std::move(finished), requestId);
    return true;
}
