/*
 * Stands in for the client side of a device, so link nodes can be tested without a real
 * connection. Requests made through its clients end up as text lines in one shared log. In the
 * other direction a test calls a handle method of the adapter, which passes the event to each
 * registered handler. LinkTestDevice ties the two to a device by returning its own adapter.
 */
#pragma once

#include "Link/IClientEventHandler.h"
#include "Link/LinkAdapters.h"
#include "Link/ModelPath.h"
#include "Link/ParameterClient.h"
#include "Link/testsupport/QuietClientAdapter.h"
#include "Structure/Devices/Device.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel::testsupport {

// The requests that link nodes send to other devices, one line each.
struct SentRequests : IClient {
    std::vector<std::string> lines;
    // The comma operator logs first and then yields 0. A get of "/A/Gain" in format 1 leaves the
    // line "get /A/Gain 1".
    std::int32_t get(const std::string& p, std::int32_t f) override { return note("get", p, f), 0; }
    std::int32_t set(const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        // The value's text follows the format, so a test can compare the whole request in one
        // line.
        note("set", p, f, " " + v.value.toString());
        return 0;
    }
    void subscribe(const std::string& p, std::int32_t f) override { note("subscribe", p, f); }
    void unsubscribe(const std::string& p, std::int32_t f) override { note("unsubscribe", p, f); }
    std::int32_t exec(const std::string&, const std::string&, const MDString&) override { return 0; }
    void releasePath(const std::string&) override {}
    void detach() override {}
    std::int32_t getFile(const std::string&, std::uint64_t) override { return 0; }
    std::int32_t putFile(const std::string&, std::uint64_t) override { return 0; }
    std::int32_t listFiles(const std::string&) override { return 0; }
    std::int32_t deleteFile(const std::string&) override { return 0; }

    void note(const char* word, const std::string& p, std::int32_t f, const std::string& tail = {})
    {
        lines.push_back(std::string(word) + " " + p + " " + std::to_string(f) + tail);
    }
};

// A client side that hands out clients over one request log, keeps its
// handlers and delivers events to them as the message link does; the rest
// of the client side is quiet.
class FakeClientAdapter final : public QuietClientAdapter {
public:
    std::shared_ptr<ParameterClient> getParameterClient(const std::string& path) override
    {
        // Holds clients weakly: nodes that ask for one path share a client while somebody keeps
        // it, and after the last holder lets go the next call makes a new one.
        std::weak_ptr<ParameterClient>& held = clients_[path];
        if (auto live = held.lock())
            return live;
        auto made = std::make_shared<ParameterClient>(path, sent);
        held = made;
        return made;
    }
    void addEventHandler(IClientEventHandler* h) override
    {
        // Adding a handler twice keeps one entry; a second would deliver each event to it twice.
        if (std::find(handlers.begin(), handlers.end(), h) == handlers.end())
            handlers.push_back(h);
    }
    void removeEventHandler(IClientEventHandler* h) override
    {
        // Removing a handler that is not registered changes nothing.
        handlers.erase(std::remove(handlers.begin(), handlers.end(), h), handlers.end());
    }
    void requestDevice(const std::string& text) override { requested.push_back(text); }
    void handleSetResponse(std::int32_t, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        // Loops over a copy, because a handler may add or remove handlers during the call, which
        // would invalidate iterators into the list. One removed midway still gets this event, so
        // it must live until delivery ends.
        for (auto* h : copy())
            h->OnSetResponse(p, f, v);
    }
    void handleSubscribeResponse(std::int32_t, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        for (auto* h : copy())
            h->OnSubscribeResponse(p, f, v);
    }
    void handlePublish(std::int32_t, const std::string& p, std::int32_t f, const ValueWithMembers& v) override
    {
        for (auto* h : copy())
            h->OnPublish(p, f, v);
    }
    void handleDeviceDiscovery(const std::string& device, bool added) override
    {
        for (auto* h : copy())
            h->OnDeviceDiscovery(device, added);
    }

    std::shared_ptr<SentRequests> sent = std::make_shared<SentRequests>();
    std::vector<IClientEventHandler*> handlers;
    std::vector<std::string> requested;

private:
    std::vector<IClientEventHandler*> copy() const { return handlers; }
    std::map<std::string, std::weak_ptr<ParameterClient>> clients_;
};

// A device with a client side of the fake kind.
class LinkTestDevice : public Device {
public:
    using Device::Device;
    // Points into the device, so it is valid only as long as the device is.
    IClientAdapter* getClientAdapter() override { return &adapter; }
    // Destroyed before the Device base is; the fixture's shutdown call comes while it still
    // exists.
    FakeClientAdapter adapter;
};

} // namespace XModel::testsupport
