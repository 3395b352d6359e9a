#pragma once

#include "Link/ParameterClient.h"

#include <cstdint>
#include <string>

namespace XModel {

class SimulationClientAdapter;

// The one client of a device's client side for one other device, shared by
// the parameter clients of that device's paths. It knows the connection
// once the host has opened it and passes every request on to the client
// side with it; connection 0 has the client side defer the request.
//
// Thread contract: used with the owning device's mutex held; only the
// shared count is atomic.
class SimulationClient final : public IClient {
public:
    SimulationClient(SimulationClientAdapter& adapter, std::string deviceName);
    ~SimulationClient() override;
    SimulationClient(const SimulationClient&) = delete;
    SimulationClient& operator=(const SimulationClient&) = delete;

    std::int32_t get(const std::string& path, std::int32_t format) override;
    std::int32_t set(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void subscribe(const std::string& path, std::int32_t format) override;
    void unsubscribe(const std::string& path, std::int32_t format) override;
    std::int32_t exec(const std::string& path, const std::string& command, const MDString& args) override;
    void releasePath(const std::string& path) override;
    // For good: requests do nothing from now on and answer 4.
    void detach() override;
    std::int32_t getFile(const std::string& path, std::uint64_t blocksize) override;
    std::int32_t putFile(const std::string& path, std::uint64_t blocksize) override;
    std::int32_t listFiles(const std::string& path) override;
    std::int32_t deleteFile(const std::string& path) override;

    std::int32_t connection() const { return connection_; }
    void setConnection(std::int32_t connection) { connection_ = connection; }
    std::int32_t status() const { return status_; }
    const std::string& deviceName() const { return deviceName_; }

private:
    // Runs the request on the client side when attached; the status after.
    template <class Request>
    std::int32_t pass(Request&& request);

    std::int32_t connection_ = 0;
    std::int32_t status_ = kAttached;
    SimulationClientAdapter* adapter_;
    std::string deviceName_;
};

} // namespace XModel
