#pragma once

#include "Address/LocalObjectAddress.h"
#include "Link/IClientEventHandler.h"
#include "Link/ModelPath.h"
#include "Log/Log.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"
#include "linking/LinkRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

namespace XModel {

class IClientAdapter;
class QuintrelPathUtils;

// Member keys always name a device; the members of one device stand next to
// each other, device name first, then segment by segment.
struct XMODEL_API LinkKeyLess {
    bool operator()(const ModelPath& a, const ModelPath& b) const
    {
        return std::tie(a.device, a.segments) < std::tie(b.device, b.segments);
    }
};

enum class LinkMemberState : std::int32_t { Idle = 0, Subscribing = 1, Linked = 2, SetPending = 3 };

// The name of a link mode; empty for a value that names none.
XMODEL_API std::string linkModeName(std::int32_t mode);

// What the three link nodes share: a processing object that follows
// parameters of its own device as a device listener and those of other
// devices through the message link, started and stopped by switching its
// business logic. Every write it makes carries its own address, and changes
// that carry it are not followed.
//
// A start runs one frame for every kind: the node's device, resolver and
// "Enable" parameter, the link mode from "Type" for the kinds that have one,
// the members the kind reads from its attributes, a watch on each local
// member, and the client side's events.
//
// The node keeps the device and the client side it registered with, and
// takes both registrations back when it stops or is destroyed, also after a
// start that failed part way and without a parent.
//
// Thread contract: none of its own; everything reaches it under the
// device's lock.
class XMODEL_API LinkNode : public ModelObject, public DeviceListener, public IClientEventHandler {
public:
    explicit LinkNode(std::string classId);
    LinkNode(std::uint32_t id, std::string classId, const std::string& name);
    ~LinkNode() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void setBusinessLogicEnabled(bool on) override;
    void onModelPruningBegin() override;

    void initializeLink();
    void deinitializeLink();
    bool isLinkInitialised() const { return initialised_; }

    void onDeviceTimeZoneChanged(Device&, const std::string&) override {}
    void onDeviceDestroyed(Device& device) override;

protected:
    virtual const char* logChannel() const = 0;
    // Whether a member names an object, so that a change of any parameter
    // below it counts, or a parameter.
    virtual bool watchesBelow() const { return false; }
    // The mode "Type" sets at the start, for the kinds that have one.
    virtual LinkMode* modeSetting() { return nullptr; }
    // The kind's members, from its attributes; a member that names nothing
    // the node can link fails the start.
    virtual void readMembers() = 0;
    // Whether the start registers for the client side's events.
    virtual bool hearsClientEvents() const { return true; }
    // A local member's path is watched while the node listens to its device.
    void watch(const ModelPath& key);
    void unwatch(const ModelPath& key);
    virtual void watchMembers() = 0;
    // Each entry of a list attribute the node has, with its place from 1 and
    // its key.
    template <class Visit> void forListed(const std::string& attribute, Visit visit)
    {
        if (!hasAttribute(attribute))
            return;
        const MDString list = attributeAsList(getAttributeId(attribute));
        int place = 0;
        for (const std::string& text : list) {
            ++place;
            visit(place, text, keyOf(text));
        }
    }
    // Run by the destructor of each class with its channel: a node destroyed
    // while it runs without a parent says so, and every registration goes.
    void endOfLife(const char* channel);
    virtual void clearMembers() = 0;

    Device* device() const;
    IClientAdapter* adapter() const;
    const std::string& ownDeviceName() const { return ownDevice_; }
    // The key of a member path: without a device part it names this device.
    ModelPath keyOf(const std::string& text) const;
    bool isLocal(const ModelPath& key) const { return key.device == ownDevice_; }
    // The key of a changed parameter of this device.
    ModelPath keyOf(Device& device, ModelObject& owner, ParameterBase& parameter) const;
    // The node's own parameter; LinkParameterNotFound when required and missing.
    ParameterBase* ownParameter(const std::string& name, bool required) const;
    // The required "EnableParam<place>" of a listed member.
    ParameterBase* enableOf(int place) const;
    ParameterBase& resolveLocal(const ModelPath& key);
    // The same, or null when the path names no parameter now.
    ParameterBase* findLocal(const ModelPath& key);
    ParameterBase* findLocal(const ModelPath& key, ParameterBase*& known);

public:
    // A removed or renamed object may have taken a local member's parameter.
    virtual void forgetParameters() {}

protected:
    static bool isOn(ParameterBase* parameter);
    bool followsChanges(const GlobalAddress& address, bool publication) const;

    std::unique_ptr<QuintrelPathUtils> resolver_;
    bool initialised_ = false;
    ParameterBase* enable_ = nullptr;
    std::shared_ptr<Log::Writer> log_;
    InternalAddress own_;
    std::string ownDevice_;

private:
    // The first steps of a start: log, device name, resolver, enable
    // parameter, device listener.
    void beginInitialize();
    void registerEventHandler();
    void unregisterAll();

    Device* listenedDevice_ = nullptr;
    IClientAdapter* handlerAdapter_ = nullptr;
};

// A link node with its member table: what the three kinds do alike with
// their members (adding one, watching the local ones, device renames, closed
// connections, looking for and finding the devices of remote members, taking
// a member out).
template <class Member> class LinkNodeWith : public LinkNode {
public:
    using Members = std::map<ModelPath, Member, LinkKeyLess>;
    using LinkNode::LinkNode;

    bool removeMember(const std::string& path);
    const Members& members() const { return members_; }

    void onDeviceNameChanged(Device& device, const std::string& oldName, const std::string& newName) override;
    void OnClose(const std::string& device) override;
    void OnDeviceDiscoveryService(bool available) override;
    void OnDeviceDiscovery(const std::string& device, bool found) override;
    void forgetParameters() override;

protected:
    void clearMembers() override { members_.clear(); }
    void watchMembers() override;
    // Takes a member in under the key of its path, unless the node holds
    // that key already (the end): a local one is watched, the device of
    // another asked for.
    typename Members::iterator insertMember(const std::string& path, Member member);
    // The format a remote member subscribes in, negative for none.
    virtual std::int32_t subscribeFormat() const;
    // Writes one target member: a local one exactly or as a position, a
    // linked remote one by a set in the matching format, after which it
    // awaits the response.
    void writeTarget(const ModelPath& key, Member& member, bool exact, const AnyValue& value, double position);
    // Hands a change on to the members, one a step in key order (the
    // propagation pass's): `write` writes the one it is given, or passes it
    // over.
    template <class Write> void handOnToEach(Write write);
    // The member a changed parameter of this device is, or the end.
    typename Members::iterator memberOf(Device& device, ModelObject& object, ParameterBase& parameter);

    Members members_;
};

} // namespace XModel
