/*
 * Stands in for a device's client side in tests of model objects. Requests flow out through a
 * ParameterClient to the shared DeviceClient, which appends a line to the owner's list; the test
 * reads the list with take. Events flow the other way: the test calls a handle function, which
 * passes the event to the registered handlers. Nothing links the two directions, so a "get" stays
 * unanswered until the test calls handleGetResponse.
 */
#pragma once

#include "Link/IClientEventHandler.h"
#include "Link/LinkAdapters.h"
#include "Link/ParameterClient.h"
#include "Link/testsupport/QuietClientAdapter.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A client side that writes down what model objects ask of it, in order,
// one line each: "subscribe //B/Gain 3", "unsubscribe ...", "set //B/Gain 1
// 0.5", "get ...", "request B". Parameter clients are real handles, one per
// path while one lives, so their subscribed formats behave as on a device;
// events are delivered to the handlers that are registered, as the device's
// client side does.
class RecordingClientSide final : public QuietClientAdapter {
public:
    class DeviceClient final : public IClient {
    public:
        explicit DeviceClient(std::vector<std::string>& lines) : lines_(lines) {}
        std::int32_t get(const std::string& path, std::int32_t format) override
        {
            lines_.push_back("get " + path + " " + std::to_string(format));
            // Requests that return a number return kAttached, whatever the path or format.
            return kAttached;
        }
        std::int32_t set(const std::string& path, std::int32_t format, const ValueWithMembers& value) override
        {
            lines_.push_back("set " + path + " " + std::to_string(format) + " " + value.toString());
            return kAttached;
        }
        void subscribe(const std::string& path, std::int32_t format) override
        {
            lines_.push_back("subscribe " + path + " " + std::to_string(format));
        }
        void unsubscribe(const std::string& path, std::int32_t format) override
        {
            lines_.push_back("unsubscribe " + path + " " + std::to_string(format));
        }
        // From here on the calls leave no line, so a test cannot see them through take.
        std::int32_t exec(const std::string&, const std::string&, const MDString&) override { return kAttached; }
        void releasePath(const std::string&) override {}
        void detach() override {}
        std::int32_t getFile(const std::string&, std::uint64_t) override { return kAttached; }
        std::int32_t putFile(const std::string&, std::uint64_t) override { return kAttached; }
        std::int32_t listFiles(const std::string&) override { return kAttached; }
        std::int32_t deleteFile(const std::string&) override { return kAttached; }

    private:
        // Refers to the owner's list, so it is good only while the RecordingClientSide lives.
        std::vector<std::string>& lines_;
    };

    std::shared_ptr<ParameterClient> getParameterClient(const std::string& path) override
    {
        // For a new path operator[] inserts an empty weak pointer, and lock gives null for it just
        // as for a client that has died; both cases fall through to making a new one.
        if (std::shared_ptr<ParameterClient> live = clients_[path].lock())
            return live;
        auto made = std::make_shared<ParameterClient>(path, device_);
        // Held weakly, so the map does not keep a client alive: once its last user lets go, the
        // next request for the path starts with a fresh client.
        clients_[path] = made;
        return made;
    }
    // Handlers are not owned and must be removed before they are destroyed. Adding one twice has
    // no further effect, so a single removal is enough.
    void addEventHandler(IClientEventHandler* handler) override { handlers.insert(handler); }
    void removeEventHandler(IClientEventHandler* handler) override { handlers.erase(handler); }
    void notifyDiscoveryService(bool available) override
    {
        for (IClientEventHandler* h : copy())
            h->OnDeviceDiscoveryService(available);
    }
    void requestDevice(const std::string& text) override { lines.push_back("request " + text); }
    void handleGetResponse(std::int32_t, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        for (IClientEventHandler* h : copy())
            h->OnGetResponse(p, f, v);
    }
    void handleSubscribeResponse(std::int32_t, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        for (IClientEventHandler* h : copy())
            h->OnSubscribeResponse(p, f, v);
    }
    void handlePublish(std::int32_t, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        for (IClientEventHandler* h : copy())
            h->OnPublish(p, f, v);
    }
    // Closes by device name rather than connection number.
    void closeDevice(const std::string& device)
    {
        // The inherited handleClose does nothing here, so this is the way to raise OnClose.
        for (IClientEventHandler* h : copy())
            h->OnClose(device);
    }
    void handleConnection(std::int32_t, const std::string& d) override
    {
        for (IClientEventHandler* h : copy())
            h->OnConnection(d);
    }
    void handleDeviceDiscovery(const std::string& d, bool added) override
    {
        for (IClientEventHandler* h : copy())
            h->OnDeviceDiscovery(d, added);
    }

    // The lines written since the last take.
    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        // The swap empties the list but leaves the member in place, so the reference held by
        // DeviceClient stays valid.
        taken.swap(lines);
        return taken;
    }

    std::vector<std::string> lines;
    std::set<IClientEventHandler*> handlers;

private:
    // A handler may add or remove handlers while it is being called, which could invalidate an
    // iterator into the set. One removed during a round is still called in that round, so it must
    // live until the round ends. The order is that of the pointers, not of registration.
    std::vector<IClientEventHandler*> copy() const { return {handlers.begin(), handlers.end()}; }

    // Must stay declared after lines, to which it binds a reference: members are initialised in
    // declaration order.
    std::shared_ptr<DeviceClient> device_ = std::make_shared<DeviceClient>(lines);
    std::map<std::string, std::weak_ptr<ParameterClient>> clients_;
};

} // namespace XModel::testsupport
