/*
 * Answers the service interface from plain members that a test sets or reads directly. The
 * constructor makes one signal per word and enters it in the message map, and
 * GiveMessageMapToMessageReceiver passes those entries to a receiver. Locate and identify calls
 * that name no connection are appended to datagrams instead of being sent. The object is also its
 * own device list: lookups by name and socket search devices, while those by GUID, address and MAC
 * find nothing. Many setters and senders do nothing, so a value given to a setter should not be
 * expected back from its getter.
 */
#pragma once

// A stand-in for the discovery service: the own device name, a list of
// known devices reached over given connections, a verification-code switch,
// and the words "authenticate", "disco", "identify", "locate", "senddisco",
// "setverificationcode" and "starttls" with signals that tests connect to.

#include "discovery/IDevice.h"
#include "discovery/testsupport/DeviceStub.h"
#include "discovery/DeviceInfo.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageSignalData.h"
#include "messages/ICombineMessageSignalMaps.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "transport/Socket.h"
#include "transport/TcpSocket.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel::Testing {

// A known device reached over one connection.
class FakeDevice : public DeviceStub {
public:
    // The connection may be null. The device then has a name only: GetConnection returns null,
    // HasConnection is false and Disconnect does nothing.
    FakeDevice(std::string name, std::shared_ptr<TcpSocket> connection)
        : _name(std::move(name)), _connection(std::move(connection))
    {
    }
    DeviceInfo GetDeviceInfo() override
    {
        DeviceInfo i;
        // Only the name is filled in; the other fields keep their defaults.
        i.name = _name;
        return i;
    }
    // Returned even after it was closed, so the caller has to check whether it is open.
    // FakeDiscoveredDevice skips closed ones instead.
    std::shared_ptr<TcpSocket> GetConnection(bool) override { return _connection; }
    // The null check matters: without it a null socket would match a device that was built without
    // a connection.
    bool HasConnection(const Socket* s) override { return s && s == _connection.get(); }
    void Disconnect() override
    {
        if (_connection)
            _connection->Close();
    }
    // The times are dropped and only the number of calls is kept.
    void RecordRoundTrip(int64_t, int64_t) override { ++roundTrips; }
    double GetMinRoundTrip() const override { return 0; }
    double GetMaxRoundTrip() const override { return 0; }
    double GetAverageRoundTrip() const override { return 0; }
    std::string GetRefreshText() override { return {}; }
    void RefreshDiscovery(const std::string&) override {}
    std::atomic<int> roundTrips{0};

private:
    std::string _name;
    std::shared_ptr<TcpSocket> _connection;
};

class FakeDiscovery : public IServiceBaseImpl<IEngineDiscoveryService>,
                      public IGiveMessageMapToMessageReceiver,
                      public IDeviceList {
public:
    explicit FakeDiscovery(std::string name) : _name(std::move(name))
    {
        // Indexing creates the signal on first use. Its address can go into the entry because
        // std::map never moves its elements when more are inserted; a vector could move them and
        // leave earlier entries dangling.
        for (const char* w : {"authenticate", "disco", "identify", "locate", "senddisco", "setverificationcode",
                              "starttls"})
            AddMessageSignalMapEntry(_messageSignalMap,
                                     MessageSignalMapEntry(w, &_signals[w], MessageFactoryMap::Find(w)));
    }

    // What the engine asks.
    void Start() override { started = true; }
    // Start does not clear this flag, so IsStopping stays true after a restart unless the test
    // resets it.
    void Stop() override { stopping = true; }
    bool IsStopping() const override { return stopping; }
    std::string DeviceName() override { return _name; }
    // The same for every instance whatever its name, so two of these services cannot be told apart
    // by GUID.
    std::string DeviceGuid() override { return "7d444840-9dc0-11d1-b245-5ffdce74fad2"; }
    IStorage* Storage() override { return store; }
    // Every socket counts as known, null included.
    bool IsKnownConnection(const Socket*) override { return true; }

    // IDiscoveryService
    IDeviceList* GetDeviceList() override { return this; }
    bool GetDiscoReply() const override { return false; }
    bool GetDiscoSend() const override { return false; }
    uint16_t GetReplyPort() const override { return 4197; }
    // Controlled by the test through hasCode. SetVerificationCode does not change it.
    bool HasVerificationCode() const override { return hasCode; }
    void SendLocate(const boost::asio::ip::address& address, uint16_t port, LocateInfo& record) override
    {
        // The record's GUID and timeout are copied at the time of the call, so later changes to
        // the record do not alter the entry.
        datagrams.push_back({"locate", address, port, record.guid, record.timeout});
    }
    void SendLocate(LocateInfo& record) override
    {
        // With no target given, the address stays default and the port 0. The last value marks the
        // entry as multicast.
        datagrams.push_back({"locate", {}, 0, record.guid, record.timeout, true});
    }
    void SendIdentify(const boost::asio::ip::address& address, uint16_t port, IdentifyInfo& record) override
    {
        // Identify passes no timeout, so the entry keeps the default of -1.
        datagrams.push_back({"identify", address, port, record.guid});
    }
    void SendIdentify(IdentifyInfo& record) override
    {
        // The -1 is the default timeout, written out only because multicast comes after it in the
        // list.
        datagrams.push_back({"identify", {}, 0, record.guid, -1, true});
    }
    // What only programs use: nothing here looks at it.
    void SetBroadcast(bool) override {}
    void SetSubnetBroadcast(bool) override {}
    void SetBroadcastUdp(bool) override {}
    void SetLocalhostBroadcast(bool) override {}
    void SetSubnetUdp(bool) override {}
    bool DisconnectDevicesOnNetwork(const std::string&) override { return true; }
    void Restart() override {}
    void SendDisco(const std::shared_ptr<TcpSocket>&, const std::vector<int>&, const MessageForwardInfo&) override {}
    void SendGoodbye(Socket*, int, const MessageForwardInfo&) override {}
    void SendDiscoRequest(uint16_t) override {}
    void SendDiscoAllFields(const std::shared_ptr<TcpSocket>&, const MessageForwardInfo&) override {}
    void SendSendDisco(Socket*, const MessageForwardInfo&) override {}
    void SendSendDiscoToAddress() override {}
    void SendLocate(Socket*, const MessageForwardInfo&, LocateInfo&) override {}
    void OnLocate(MessageSignalData&, LocateInfo&) override {}
    void SendIdentify(Socket*, const MessageForwardInfo&, IdentifyInfo&) override {}
    void OnIdentify(MessageSignalData&, IdentifyInfo&) override {}
    void SendReboot(const std::string&) override {}
    void SendReboot(Socket*, const std::string&) override {}
    void SendSetIPToAll(const SETIP_SETTINGS&) override {}
    void SendSetIP(Socket*, const SETIP_SETTINGS&) override {}
    void OnSetVerificationCode(MessageSignalData&, SetVerificationCodeInfo&) override {}
    void SendSetVerificationCode(Socket*, const MessageForwardInfo&, std::string, std::string) override {}
    void SendAuthenticate(Socket*, const MessageForwardInfo&, std::string) override {}
    void OnAuthenticate(MessageSignalData&, AuthenticateInfo&) override {}
    void OnStartTLS(MessageSignalData&, StartTLSInfo&) override {}
    void SendStartTLS(Socket*, const MessageForwardInfo&) override {}
    void SendLs(std::string) override {}
    void SendRls(std::string) override {}
    uint64_t GetMaxQueueDepth() const override { return 0; }
    void SetMaxQueueDepth(uint64_t) override {}
    uint64_t GetMaxRepliesPerDatagram() const override { return 0; }
    void SetMaxRepliesPerDatagram(uint64_t) override {}
    uint64_t GetUdpReplyBytesPerSecond() const override { return 0; }
    void SetUdpReplyBytesPerSecond(uint64_t) override {}
    uint64_t GetUdpReplyBurstBytes() const override { return 0; }
    void SetUdpReplyBurstBytes(uint64_t) override {}
    // The arguments are ignored. A test sets admitDatagramReplies to false to have every datagram
    // reply refused.
    bool AdmitDatagramReply(Socket*, std::size_t, bool) override { return admitDatagramReplies; }
    bool admitDatagramReplies = true;
    PeerProofFailures::Limits GetPeerProofLimits() const override { return {}; }
    void SetPeerProofLimits(const PeerProofFailures::Limits&) override {}
    void SetDiscoSend(bool) override {}
    void SetDiscoReply(bool) override {}
    void SetVerificationCode(const std::string&) override {}
    // This and the next three setters echo the value without limiting or storing it: 250 in gives
    // 250 back.
    uint64_t SetDiscoInterval(uint64_t ms) override { return ms; }
    uint64_t SetKeepaliveDiscoInterval(uint64_t ms) override { return ms; }
    uint64_t SetReplyTimeout(uint64_t ms) override { return ms; }
    uint64_t SetLockstepTimeout(uint64_t ms) override { return ms; }
    // The text is not parsed, so "5000" also gives 4197, the value GetReplyPort reports.
    uint64_t SetReplyPort(const std::string&) override { return 4197; }
    bool SetSendDiscoAddress(const std::string&) override { return false; }
    void SetSendDiscoAttempts(uint64_t) override {}
    void SetSendDiscoInterval(uint64_t) override {}
    bool IsLocalMac(const std::string&) override { return false; }

    // IGiveMessageMapToMessageReceiver
    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override
    {
        if (!receiver)
            return;
        // The entries were made with addresses of signals inside this object, so it has to outlive
        // a receiver that uses them.
        for (const auto& e : ListMessageSignalMapEntries(_messageSignalMap))
            receiver->AddEntry(e);
    }

    // IDeviceList
    std::shared_ptr<IDevice> FindDeviceByName(const std::string& name) override
    {
        // Searches by map key, not by the name the device reports. A test should store each device
        // under its own name, or the two will disagree.
        auto it = devices.find(name);
        return it == devices.end() ? nullptr : it->second;
    }
    std::shared_ptr<IDevice> FindDeviceBySocket(const Socket* socket) override
    {
        // Devices are tried in order of their keys and the first match wins. A null socket matches
        // none, since FakeDevice rejects it.
        for (auto& [n, d] : devices)
            if (d->HasConnection(socket))
                return d;
        return nullptr;
    }
    void VisitDevices(std::function<void(std::shared_ptr<IDevice>)> visit) override
    {
        // An empty function is skipped. The callback runs inside the loop over the map, so it must
        // not erase the device being visited.
        if (visit)
            for (auto& [n, d] : devices)
                visit(d);
    }
    std::shared_ptr<IDevice> FindDeviceByGuid(const std::string&) override { return nullptr; }
    std::shared_ptr<IDevice> FindDeviceByAddress(const boost::asio::ip::address&) override { return nullptr; }
    std::shared_ptr<IDevice> FindDeviceByMac(const std::string&) override { return nullptr; }
    void AddDeviceNetStateCallback(const std::string&, StateCallback3) override {}
    void AddDeviceNetStateCallback(const std::string&, StateCallback2) override {}
    void AddDeviceNetStateCallback(StateCallback3) override {}
    void AddDeviceNetStateCallback(StateCallback2) override {}
    void RemoveDeviceNetStateCallbacks(const std::string&) override {}
    void SetLocateCallback(LocateCallback) override {}
    void SetIdentifyCallback(IdentifyCallback) override {}
    void SetRebootResultCallback(RebootResultCallback) override {}
    void SetRebootCallback(RebootCallback) override {}
    void SetSetIPCallback(SetIPCallback) override {}
    void SetVerificationCodeCallback(VerificationCodeCallback) override {}
    void SetAuthenticateCallback(AuthenticateCallback) override {}
    void SetStartTLSCallback(StartTLSCallback) override {}
    // Clearing keeps results from an earlier use of the map from passing as connected devices.
    void GetConnectedDevices(ConnectedDeviceMap& out) override { out.clear(); }

    // A "locate" or "identify" sent without a connection.
    struct Datagram {
        // The senders fill this struct by position, so the order of its fields must match their
        // brace lists.
        std::string word;
        boost::asio::ip::address address;
        uint16_t port = 0;
        std::string guid;
        // Stays -1 for identify, which has no timeout.
        int64_t timeout = -1;
        bool multicast = false;
    };

    // Neither this map nor datagrams has a lock, so a test must not change them while another
    // thread uses the service.
    std::map<std::string, std::shared_ptr<FakeDevice>> devices;
    std::vector<Datagram> datagrams;
    // Not owned; Storage returns null until the test sets it.
    IStorage* store = nullptr;
    std::atomic<bool> hasCode{false};
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};

private:
    std::string _name;
    // Owns the signals whose addresses are in the message map, so entries must not be erased while
    // that map is in use.
    std::map<std::string, MessageSignal> _signals;
};

} // namespace Quintrel::Testing
