#pragma once

#include "Ryn/DeviceServices/EthernetTriggerDevice.h"
#include "Ryn/RynDACommon/DA_ryn.h"
#include "processing/EthernetTriggerObject.h"

#include <functional>

namespace zorva {

// The ethernet trigger of a device: the logic object asks it to open
// connections and send messages; each operation's callback (connection id,
// status, text; 0 is success) is kept until the service answers it, and a
// new request of the same kind replaces it.
class DA_KelZorvaEthernetTrigger : public ryn::DA_OAryn,
                                   public sdi::EthernetTriggerDevice,
                                   public XModel::EthernetTriggerService {
public:
    using Callback = XModel::EthernetTriggerService::Callback;

    DA_KelZorvaEthernetTrigger(ryn::RynHost* host, std::int32_t id, std::string name,
                               const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaEthernetTrigger() override;

    // Connects to the service named by the address as the VoIP endpoint does.
    void initialize() override;
    void release() override;

    void connect(const std::string& type, const std::string& ipAddress, std::int32_t port,
                 Callback callback) override;
    void send(std::int32_t connectId, const std::string& message, Callback callback) override;
    void disconnect(std::int32_t connectId, Callback callback) override;

    void OnAnswer(Operation operation, std::int32_t connectId, std::int32_t status, const std::string& text) override;

private:
    Callback& slot(Operation operation);

    bool initialized_ = false;
    Callback onConnect_;
    Callback onSend_;
    Callback onDisconnect_;
};

} // namespace zorva
