#pragma once

#include "Link/LinkAdapters.h"
#include "Link/LinkSubscriptions.h"
#include "Object/Device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace XModel {

class ModelObject;
class QuintrelPathUtils;

// A device's server side: answers the get, set, subscribe, unsubscribe and
// exec requests of the connections the host accepted for it, and publishes
// changed parameters to their subscribers. Every read and write is made as
// the library's administrator. Replies go to the connection the request came
// on; publishes to the subscription's connection.
//
// Thread contract: no lock of its own. Requests come on the device's worker
// with the device's mutex held; publishes come on whatever thread changes a
// parameter, which holds the same mutex.
class SimulationServerAdapter : public IServerAdapter, public DeviceListener {
public:
    SimulationServerAdapter(Device& device, std::int32_t handle);
    ~SimulationServerAdapter() override;
    SimulationServerAdapter(const SimulationServerAdapter&) = delete;
    SimulationServerAdapter& operator=(const SimulationServerAdapter&) = delete;

    bool close(std::int32_t connection) override;
    void onClose(std::int32_t connection) override;
    void onAccept(std::int32_t connection, std::string source) override;
    void get(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void set(std::int32_t connection, const std::string& path, std::int32_t format,
             const ValueWithMembers& value) override;
    void subscribe(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void unsubscribe(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void exec(std::int32_t connection, const std::string& path, const std::string& command,
              const MDString& args) override;
    // File transfers and listings are not served here: the requests are
    // dropped without a reply.
    void listFiles(std::int32_t, const std::string&) override {}
    void deleteFile(std::int32_t, const std::string&) override {}
    void getFile(std::int32_t, const std::string&, const std::string&, std::uint64_t) override {}
    void putFile(std::int32_t, const std::string&, const std::string&, std::uint64_t, std::uint64_t) override {}
    void block(std::int32_t, std::uint64_t, const MBlock&) override {}
    void blockRsp(std::int32_t, std::uint64_t, const std::string&) override {}

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override;
    void onDeviceNameChanged(Device& device, const std::string& oldName, const std::string& newName) override;
    void onDeviceTimeZoneChanged(Device&, const std::string&) override {}
    void onDeviceDestroyed(Device& device) override;

    bool isAccepted(std::int32_t connection) const { return accepted_.count(connection) != 0; }
    const LinkSubscriptions& subscriptions() const { return subscriptions_; }

    ValueWithMembers readValue(const std::string& path, std::int32_t format);
    ValueWithMembers writeValue(const std::string& path, std::int32_t format, const ValueWithMembers& value);
    // The "@exec" text: the result as text, or "error: " and why.
    std::string runExecCommand(const std::string& command, const MDString& args);

private:
    bool serves(std::int32_t connection) const { return device_ != nullptr && isAccepted(connection); }
    QuintrelPathUtils& paths();
    void readObjectMembers(ModelObject& object, const ModelPath& relative, std::map<std::string, AnyValue>& out);
    void writeObjectMembers(const ModelPath& path, std::int32_t format, std::map<std::string, AnyValue>& members);
    // The value of one parameter written in a format and read back; the
    // given value for a format that writes nothing.
    AnyValue writeParameter(ParameterBase& parameter, std::int32_t format, const AnyValue& value);

    Device* device_;
    std::int32_t handle_;
    std::map<std::int32_t, std::string> accepted_;
    LinkSubscriptions subscriptions_;
    std::unique_ptr<QuintrelPathUtils> paths_;
};

} // namespace XModel
