#pragma once

#include "Address/LocalObjectAddress.h"
#include "Log/Log.h"
#include "Types/Export.h"
#include "logic/LogicObject.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class LogicContainer;

// What the ethernet-trigger object asks of the device's trigger service.
// The platform's abstraction "da_EthernetTrigger" implements it; each
// request answers later, on the service's dispatch under the device lock,
// with (connection id, error code, message): 0 is success.
class XMODEL_API EthernetTriggerService {
public:
    using Callback = std::function<void(std::int32_t connectId, std::int32_t status, const std::string& text)>;

    virtual void connect(const std::string& type, const std::string& ipAddress, std::int32_t port,
                         Callback callback) = 0;
    virtual void send(std::int32_t connectId, const std::string& message, Callback callback) = 0;
    virtual void disconnect(std::int32_t connectId, Callback callback) = 0;

protected:
    ~EthernetTriggerService() = default;
};

// Pattern -> payload from the "Data" entries: split at the first ':', an
// entry without one is both; a later pattern replaces an earlier one.
XMODEL_API std::map<std::string, std::string> triggerMessages(const std::vector<std::string>& entries);

// Sends configured texts to a peer when its logic inputs match patterns,
// through the trigger service, and keeps a TCP link up while "Connect" asks
// for one: a link that was lost, or a connect that failed, is tried again
// 30 s later by the container's steady clock.
//
// Thread contract: none of its own; passes, parameter changes and the
// service's answers all come under the device's lock.
class XMODEL_API PO_LogicEthernetTrigger : public LogicObject {
public:
    static constexpr const char* kTypeId = "velmor.logic.ethernet-trigger";
    static constexpr std::int64_t kRetryNanoseconds = 30'000'000'000;
    // The error code of a broken connection.
    static constexpr std::int32_t kBrokenPipe = 32;

    explicit PO_LogicEthernetTrigger(const std::string& className);
    PO_LogicEthernetTrigger(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_LogicEthernetTrigger() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    int execute() override;

    void onConnectResult(std::int32_t id, std::int32_t error, const std::string& message);
    void onDisconnectResult(std::int32_t id, std::int32_t error, const std::string& message);
    void onSendResult(std::int32_t id, std::int32_t error, const std::string& message);

    // The patterns the inputs form now, in port order.
    std::vector<std::string> currentPatterns() const;

    const std::map<std::string, std::string>& messages() const { return messages_; }
    std::int32_t connectionId() const { return connectionId_; }
    bool isLost() const { return lost_; }
    bool isUdpOpen() const { return udpOpen_; }

private:
    bool isTcp() const { return type_ == 0; }
    bool flagOn(const std::string& name) const;
    void setFlag(const std::string& name, bool on);
    void markLost();
    void logError(const std::string& message) const;
    // A result callback that reaches this object only while it lives.
    EthernetTriggerService::Callback answer(void (PO_LogicEthernetTrigger::*handler)(std::int32_t, std::int32_t,
                                                                                     const std::string&));

    LogicContainer* container_ = nullptr;
    std::shared_ptr<Log::Writer> log_;
    std::uint32_t mode_ = 0;
    std::uint32_t type_ = 0;
    std::string address_;
    std::uint32_t port_ = 0;
    std::map<std::string, std::string> messages_;
    std::int32_t connectionId_ = 0;
    std::int64_t lostAt_ = 0;
    bool udpOpen_ = false;
    bool lost_ = false;
    InternalAddress own_;
    EthernetTriggerService* service_ = nullptr;
    // Held by every callback handed to the service: gone with the object, so
    // an answer that arrives later finds nobody.
    std::shared_ptr<PO_LogicEthernetTrigger*> alive_;
};

} // namespace XModel
