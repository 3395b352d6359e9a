/*
 * Sends end up in three lists: lines for text tied to a socket, frames for text with an address
 * and port, and broadcasts for text without a single receiver. A test fills the tables, runs the
 * code under it and then reads those lists. Network questions go through NetworkOf, which matches
 * IPv4 addresses by their first three bytes. Posted jobs run inside Post, unless holdPosts is set
 * and they wait for RunPosted. Nothing here is locked, so use from several threads needs outside
 * ordering.
 */
#pragma once

// Stands in for the engine in discovery tests: records every line, frame
// and broadcast instead of sending it, answers the network questions from
// tables the test fills, and runs posted jobs at once or holds them.

#include "discovery/IDiscoveryEngine.h"
#include "discovery/SETIP_SETTINGS.h"
#include "messages/Message.h"
#include "discovery/IServiceBase.h"
#include "transport/BuildInfo.h"
#include "transport/ConnectionResult.h"
#include "transport/NetworkInfo.h"
#include "transport/TcpSocket.h"

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Quintrel::Testing {

class FakeDiscoveryEngine : public IDiscoveryEngine {
public:
    struct Line {
        // A plain pointer that does not keep the socket alive. Compare it, but do not follow it
        // unless the test still owns the socket.
        Socket* socket = nullptr;
        std::string line;
        bool isRequest = false;
    };
    struct Frame {
        std::string line;
        boost::asio::ip::address destination;
        uint16_t port = 0;
        // Stays 0, with an empty network, when the frame comes from SendMessageToSource; SendFrame
        // passes on what it was given.
        uint16_t localPort = 0;
        std::string network;
    };
    struct Network {
        boost::asio::ip::address address;
        unsigned prefix = 24;
        NetworkInfo info;
        std::string name;
    };

    void Post(std::function<void()> job) override
    {
        if (holdPosts)
            posted.push_back(std::move(job));
        else
            job();
    }
    bool OnLoopThread() override { return onLoopThread; }
    void RunPosted()
    {
        while (!posted.empty()) {
            // The job is taken off the queue before it runs, so it may post more. With holdPosts
            // set, those are appended and run in this same call, and a job that always posts
            // itself again would never let the loop end.
            auto job = std::move(posted.front());
            posted.pop_front();
            job();
        }
    }
    // No timer is ever made, so callers must cope with null and time-driven work has to be
    // triggered by the test.
    Timer* CreateTimer(const std::string&) override { return nullptr; }
    void DestroyTimer(Timer*) override {}
    boost::signals2::signal<void(ConnectionResult&)>& ConnectionResults() override { return connectionResults; }
    std::string ProtocolVersion() override { return Quintrel::ProtocolVersion; }
    void UpdateDeviceName() override {}

    void SendData(Socket* socket, const std::string& line, bool isRequest) override
    {
        lines.push_back({socket, line, isRequest});
    }
    void SendMessage(Socket* socket, const Message* message, bool isRequest) override
    {
        // A null or unreliable socket turns the message into a broadcast. SendMessageToSource
        // differs: it drops the message on null and addresses the remote end of an unreliable
        // socket.
        if (socket && socket->IsReliable())
            lines.push_back({socket, message->Build(isRequest), isRequest});
        else
            broadcasts.push_back(message->Build(isRequest));
    }
    void SendMessageToSource(Socket* socket, const Message* message, bool isRequest) override
    {
        if (!socket)
            return;
        if (socket->IsReliable())
            lines.push_back({socket, message->Build(isRequest), isRequest});
        else
            frames.push_back({message->Build(isRequest), socket->RemoteAddress(), socket->RemotePort(), 0, {}});
    }
    void SendFrame(const std::string& line, const boost::asio::ip::address& destination, uint16_t port,
                   uint16_t localPort, const std::string& network) override
    {
        frames.push_back({line, destination, port, localPort, network});
    }
    void SendMulticastMessage(const std::string& line, uint16_t) override { broadcasts.push_back(line); }

    bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) override
    {
        return ownEndpoints.count({address.to_string(), port}) > 0;
    }
    bool FindInterfaceForAddress(const boost::asio::ip::address& address, NetworkInfo* out) override
    {
        const Network* n = NetworkOf(address);
        if (!n)
            return false;
        // The caller may pass null to ask only whether a network matches.
        if (out)
            *out = n->info;
        return true;
    }
    bool GetSubnetInterface(const boost::asio::ip::address& address, std::string& name) override
    {
        if (!address.is_v4())
            return false;
        const Network* n = NetworkOf(address);
        if (!n)
            return false;
        // Written only on success; after a false result the caller's text is unchanged.
        name = n->name;
        return true;
    }
    std::string GetEndPointInterface(const boost::asio::ip::address&) override { return {}; }
    void GetInterfaceListeners(const std::string&, Listeners&) override {}
    void GetListenAddresses(Listeners&) override {}
    bool IsHostMacAddress(const std::string& mac) override { return hostMacs.count(mac) > 0; }
    // Looks up the pointer only, so the connection is never dereferenced.
    bool IsAcceptedConnection(const TcpSocket* c) override { return accepted.count(c) > 0; }
    void ForgetConnection(const TcpSocket*) override {}
    void RefreshNetworks() override {}
    IServiceBase* DeviceStateService() override { return deviceStateService; }
    // "setip" goes out only through a device state service.
    void SendSetIPToAll(const SETIP_SETTINGS& settings) override
    {
        // The service only has to be set; it is not called. The null socket marks an entry meant
        // for all.
        if (deviceStateService)
            setIPs.push_back({nullptr, settings});
    }
    void SendSetIP(Socket* socket, const SETIP_SETTINGS& settings) override
    {
        if (deviceStateService)
            setIPs.push_back({socket, settings});
    }
    // The listings of the own store: one text per path, "ls" or "rls".
    bool ListOwnStore(const std::string& path, bool recursive, std::string& text) override
    {
        if (!hasNavigator)
            return false;
        // The key is the word, a space and the path: "/a" is looked up as "rls /a" when recursive
        // and as "ls /a" otherwise. An unknown path still returns true, with an error text; false
        // means there is no navigator.
        auto it = listings.find((recursive ? "rls " : "ls ") + path);
        text = it == listings.end() ? std::string("path not found") : it->second;
        return true;
    }
    void SetBroadcast(bool) override {}
    void SetSubnetBroadcast(bool) override {}
    void SetBroadcastUdp(bool) override {}
    void SetLocalhostBroadcast(bool) override {}
    void SetSubnetUdp(bool) override {}

    // A listening network 10.x.y.0/24 with a MAC and a port.
    void AddNetwork(const std::string& address, const std::string& name, uint16_t port,
                    const std::string& mac = "02:00:00:00:00:01")
    {
        Network n;
        n.address = boost::asio::ip::make_address(address);
        // The MAC goes into the network's info only. For IsHostMacAddress to recognise it, the
        // test must add it to hostMacs as well.
        n.info = NetworkInfo(n.address, port, "255.255.255.0", "0.0.0.0", false, mac.c_str());
        n.name = name;
        networks.push_back(n);
    }

    std::vector<Line> lines;
    std::vector<Frame> frames;
    std::vector<std::string> broadcasts;
    std::set<std::pair<std::string, uint16_t>> ownEndpoints;
    std::set<std::string> hostMacs;
    std::set<const TcpSocket*> accepted;
    std::vector<Network> networks;
    IServiceBase* deviceStateService = nullptr;
    std::vector<std::pair<Socket*, SETIP_SETTINGS>> setIPs;
    bool hasNavigator = false;
    std::map<std::string, std::string> listings;
    boost::signals2::signal<void(ConnectionResult&)> connectionResults;
    // Setting this back to false does not run the jobs already held. They wait for RunPosted, and
    // newer posts overtake them.
    bool holdPosts = false;
    // Whether the caller counts as the loop's own thread.
    bool onLoopThread = false;
    std::deque<std::function<void()>> posted;

private:
    const Network* NetworkOf(const boost::asio::ip::address& a) const
    {
        for (const auto& n : networks) {
            // Checked first because to_v4 throws for an IPv6 address.
            if (!a.is_v4() || !n.address.is_v4())
                continue;
            if ((a.to_v4().to_uint() & 0xFFFFFF00u) == (n.address.to_v4().to_uint() & 0xFFFFFF00u))
                return &n;
        }
        return nullptr;
    }
};

} // namespace Quintrel::Testing
