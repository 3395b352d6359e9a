#pragma once

#include "Link/IClientEventHandler.h"
#include "Link/ModelPath.h"
#include "Log/Log.h"
#include "Types/Export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace XModel {

class IClientAdapter;
class ParameterBase;
class ParameterClient;

// One name parameter of another device that a local link parameter
// follows. `users` counts the path parameters that name the path, so that
// a link two ports share lives while either still names it.
struct RemoteLink {
    ParameterBase* target = nullptr;
    // 0 idle, 1 subscription requested, 2 subscription answered.
    std::int32_t state = 0;
    // Held while requested or answered; empty while idle.
    std::shared_ptr<ParameterClient> client;
    std::int32_t users = 0;
};

// Device name first, byte-wise, then the segments: the links of one device
// lie together, and "Amp2" sorts before "Amp20".
struct RemotePathOrder {
    bool operator()(const ModelPath& a, const ModelPath& b) const
    {
        if (a.device != b.device)
            return a.device < b.device;
        return a.segments < b.segments;
    }
};

// The signal names that come from parameters of other devices: for each
// path parameter holding a path with a device part ("//Amp2/Out/NameOut1")
// a subscription, in text form, whose values are written into the port's
// link parameter, from where propagation carries them on.
//
// The links hear of connections, discoveries and publications through the
// IClientEventHandler operations. Whoever owns the links either forwards
// its own events to them or lets them register themselves with `attach`
// (once is enough: the adapter keeps a set); the destructor takes a
// registration made by `attach` back. A device of the C interface lets its
// client side go before its model tree: an owner in the tree that attached
// calls `detach` while the side still stands, or forwards instead.
//
// Thread contract: none of its own. Every operation runs on the device's
// worker or in an export that holds the device locked, as do the client
// adapter's callbacks.
class XMODEL_API SignalNameRemoteLinks final : public IClientEventHandler {
public:
    using Links = std::map<ModelPath, RemoteLink, RemotePathOrder>;
    struct IndexEntry {
        Links::iterator link;
        // The port's link parameter: the target goes back to it when the
        // parameter that took the shared link over lets it go.
        ParameterBase* linkParameter = nullptr;
    };
    using Index = std::map<const ParameterBase*, IndexEntry>;

    // `adapter` may be null (a device without a message link): no link is
    // then ever made. Lines go to `log` on channel "PO_SignalNaming".
    SignalNameRemoteLinks(IClientAdapter* adapter, std::shared_ptr<Log::Writer> log);
    ~SignalNameRemoteLinks() override;
    SignalNameRemoteLinks(const SignalNameRemoteLinks&) = delete;
    SignalNameRemoteLinks& operator=(const SignalNameRemoteLinks&) = delete;

    void attach();
    void detach();

    // (Re)registers the remote link of one path parameter: the link it had
    // is let go, and when its text names another device a link into
    // `linkParameter` is made (or shared) and the device asked for by name.
    void linkRemotePath(ParameterBase& pathParameter, ParameterBase& linkParameter);
    // The path parameter goes (its node is removed): its link is let go.
    void unlinkRemotePath(const ParameterBase& pathParameter);
    // Rebuild and pruning: every link and the index go, clients released.
    void clear();

    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnClose(const std::string& device) override;
    void OnConnection(const std::string& device) override;
    void OnDeviceDiscovery(const std::string& device, bool added) override;
    void OnDeviceDiscoveryService(bool available) override;

    const Links& remoteLinks() const { return remoteLinks_; }
    const Index& remoteLinkIndex() const { return remoteLinkIndex_; }
    IClientAdapter* clientAdapter() const { return clientAdapter_; }

    // The log name of a publish format: "variant", "norm", "number",
    // "string", else "unknown".
    static const char* formatName(std::int32_t format);

private:
    template <class Each> void forDevice(const std::string& device, Each&& each);
    void subscribeIdle(const ModelPath& key, RemoteLink& link);
    void receive(const char* what, const std::string& path, std::int32_t format, const ValueWithMembers& value,
                 bool answered);
    void release(Index::iterator entry);
    static void setTarget(RemoteLink& link, const std::string& text);

    IClientAdapter* clientAdapter_;
    std::shared_ptr<Log::Writer> log_;
    bool attached_ = false;
    Links remoteLinks_;
    Index remoteLinkIndex_;
};

} // namespace XModel
