#pragma once

#include "core/ConfigRecords.h"
#include "handlers/IRequestHandler.h"

#include <map>
#include <memory>
#include <string>

class DeviceEventLog;

namespace Quintrel {
class IDevice;
enum class DeviceNetState : int;
} // namespace Quintrel

// The handler of "sublog" and "unsublog": one DeviceEventLog per device,
// made by the device's first subscription and dropped by the "unsublog"
// that leaves it without clients. "sublog" is answered "Processing", then
// with the items it refused and the devices it did not find; "unsublog"
// sends "unsublog" to the device only for the last client of it.
//
// Thread contract: commands, client loss and device states run their work
// on the gateway strand. The device-state function it installs holds the
// handler weakly.
class EventLog : public IRequestHandler, public std::enable_shared_from_this<EventLog> {
public:
    EventLog();
    ~EventLog() override;

    void OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection) override;
    bool KeepsStateFor(const std::shared_ptr<IClientConnection>& connection) override;

protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    void Handle(const std::string& requestId, const Json::Value& request,
                const std::shared_ptr<IClientConnection>& connection);
    void Sublog(const std::string& requestId, const Json::Value& request,
                const std::shared_ptr<IClientConnection>& connection);
    void SubscribeItem(const Json::Value& item, const std::shared_ptr<IClientConnection>& connection,
                       Json::Value& itemErrors, Json::Value& offline);
    void Unsublog(const std::string& requestId, const Json::Value& request,
                  const std::shared_ptr<IClientConnection>& connection);
    void OnDeviceStateChanged(const std::shared_ptr<Quintrel::IDevice>& device, Quintrel::DeviceNetState state,
                              Quintrel::DeviceNetState previous);

    std::map<std::string, std::shared_ptr<DeviceEventLog>> _devices;
    bool _stateFunctionInstalled = false;
    EventLogConfig _config;
};
