/*
 * Links the logic object's requests to connect, send and disconnect with the answers of the
 * trigger service. Each request stores its callback in the slot for its operation and then calls
 * the service; OnAnswer() finds the slot again by operation, not by connection. initialize() must
 * come first, as it sets the path and connects.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaEthernetTrigger.h"

#include "Ryn/ZorvaDA/PoParameterSetters.h"
#include "Ryn/ZorvaDA/ZorvaDABaseFactory.h"

namespace zorva {

DA_KelZorvaEthernetTrigger::DA_KelZorvaEthernetTrigger(ryn::RynHost* host, std::int32_t id, std::string name,
                                                       const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaEthernetTriggerInterface(), context)
{
}

DA_KelZorvaEthernetTrigger::~DA_KelZorvaEthernetTrigger()
{
    retire();
}

void DA_KelZorvaEthernetTrigger::initialize()
{
    if (initialized_)
        return;
    setLockProvider(responseLockOf(*this));
    setLogWriter(XModel::Log::defaultWriter());
    SetPath(serviceAddressOf(*this));
    Connect(this);
    // Set last, so an exception above leaves the object open to another initialize().
    initialized_ = true;
}

void DA_KelZorvaEthernetTrigger::release()
{
    if (!initialized_)
        return;
    initialized_ = false;
    // The qualified name is needed because the two-argument disconnect() of this class hides the
    // inherited one.
    sdi::EthernetTriggerDevice::disconnect();
}

DA_KelZorvaEthernetTrigger::Callback& DA_KelZorvaEthernetTrigger::slot(Operation operation)
{
    return operation == Operation::Connect ? onConnect_ : operation == Operation::Send ? onSend_ : onDisconnect_;
}

void DA_KelZorvaEthernetTrigger::connect(const std::string& type, const std::string& ipAddress, std::int32_t port,
                                         Callback callback)
{
    // Stored before the request goes out, so even an immediate answer finds it.
    onConnect_ = std::move(callback);
    SendConnect(type, ipAddress, port);
}

void DA_KelZorvaEthernetTrigger::send(std::int32_t connectId, const std::string& message, Callback callback)
{
    onSend_ = std::move(callback);
    SendMessage(connectId, message);
}

void DA_KelZorvaEthernetTrigger::disconnect(std::int32_t connectId, Callback callback)
{
    onDisconnect_ = std::move(callback);
    SendDisconnect(connectId);
}

void DA_KelZorvaEthernetTrigger::OnAnswer(Operation operation, std::int32_t connectId, std::int32_t status,
                                          const std::string& text)
{
    // An answer without a stored callback is dropped.
    if (const Callback& callback = slot(operation))
        callback(connectId, status, text);
}

} // namespace zorva
