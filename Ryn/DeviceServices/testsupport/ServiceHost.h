#pragma once

#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Ryn/DeviceServices/testsupport/SvcSimChannel.h"
#include "Ryn/DeviceServices/testsupport/ThreadedChannel.h"
#include "Ryn/RynDACommon/DA_ryn.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sditest {

// A host whose service channels answer from their own threads (or reach
// svc-sim); it remembers
// the last channel it opened and every name it was asked for.
class ServiceHost : public ryntest::SimRynHost {
public:
    ryn::ServiceChannel* openServiceChannel(const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        asked.push_back(name);
        if (!offerChannels)
            return nullptr;
        if (simPort != 0) {
            lastSim = new SvcSimChannel(simPort);
            return lastSim;
        }
        last = new ThreadedChannel();
        return last;
    }
    // The "address" of every object when set; else the caller's fallback.
    XModel::Variant objectValue(const std::string&, const std::string& key, const XModel::Variant& fallback) override
    {
        return key == "address" && !address.empty() ? XModel::Variant(address) : fallback;
    }
    std::vector<std::string> askedFor() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked;
    }

    bool offerChannels = true;
    std::string address;
    ThreadedChannel* last = nullptr;
    // Set: channels go to svc-sim at this port instead.
    std::uint16_t simPort = 0;
    SvcSimChannel* lastSim = nullptr;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked;
};

// The abstraction a binding connects through.
struct ChannelOwner {
    explicit ChannelOwner(ryn::RynHost* host) : da(host, 1, "owner", declaration, nullptr) {}
    XModel::DeviceAbstractionInterface declaration{"ServiceOwnerDA"};
    ryn::DA_OAryn da;
};

// Hands a client the log and the device lock, sets its path and connects it
// through the owner, as its abstraction does.
template <class Client>
void prepareClient(Client& client, std::shared_ptr<XModel::Log::Writer> log, std::recursive_mutex& deviceLock,
                   const std::string& path, ryn::DA_OAryn& owner)
{
    client.setLogWriter(std::move(log));
    client.setLockProvider([&deviceLock]() -> std::recursive_mutex& { return deviceLock; });
    client.SetPath(path);
    client.Connect(&owner);
}

} // namespace sditest
