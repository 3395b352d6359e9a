#pragma once

#include "Address/LocalObjectAddress.h"
#include "Link/IClientEventHandler.h"
#include "Link/ModelPath.h"
#include "Log/Log.h"
#include "Structure/Device.h"
#include "Structure/ModelObject.h"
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
class LibContext;
class ParameterClient;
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

    virtual void initializeLink() = 0;
    void deinitializeLink();
    bool isLinkInitialised() const { return initialised_; }

    void onDeviceTimeZoneChanged(Device&, const std::string&) override {}
    void onDeviceDestroyed(Device& device) override;

protected:
    virtual const char* logChannel() const = 0;
    // Whether a member names an object, so that a change of any parameter
    // below it counts, or a parameter.
    virtual bool watchesBelow() const { return false; }
    // A local member's path is watched while the node listens to its device.
    void watch(const ModelPath& key);
    void unwatch(const ModelPath& key);
    template <class Map> void watchLocal(const Map& members)
    {
        for (const auto& entry : members)
            watch(entry.first);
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

    // The common first steps of a start: log, device name, resolver, enable
    // parameter, device listener.
    void beginInitialize();
    void registerEventHandler();
    void unregisterAll();

    std::unique_ptr<QuintrelPathUtils> resolver_;
    bool initialised_ = false;
    ParameterBase* enable_ = nullptr;
    std::shared_ptr<Log::Writer> log_;
    InternalAddress own_;
    std::string ownDevice_;

private:
    Device* listenedDevice_ = nullptr;
    IClientAdapter* handlerAdapter_ = nullptr;
};

// A link node with its member table: what the three kinds do alike with
// their members (device renames, closed connections, looking for the
// devices of remote members, taking a member out).
template <class Member> class LinkNodeWith : public LinkNode {
public:
    using Members = std::map<ModelPath, Member, LinkKeyLess>;
    using LinkNode::LinkNode;

    bool removeMember(const std::string& path);
    const Members& members() const { return members_; }

    void onDeviceNameChanged(Device& device, const std::string& oldName, const std::string& newName) override;
    void OnClose(const std::string& device) override;
    void OnDeviceDiscoveryService(bool available) override;
    void forgetParameters() override;

protected:
    void clearMembers() override { members_.clear(); }
    // Writes one target member: a local one exactly or as a position, a
    // linked remote one by a set in the matching format, after which it
    // awaits the response.
    void writeTarget(const ModelPath& key, Member& member, bool exact, const AnyValue& value, double position);
    // The member a changed parameter of this device is, or the end.
    typename Members::iterator memberOf(Device& device, ModelObject& object, ParameterBase& parameter);

    Members members_;
};

struct XMODEL_API ParameterLinkMember {
    ParameterBase* enable = nullptr;
    // A local member's parameter once found, until the tree changes.
    ParameterBase* parameter = nullptr;
    ParameterBase* stored = nullptr;
    LinkMemberState state = LinkMemberState::Idle;
    AnyValue last;
    std::shared_ptr<ParameterClient> client;
};

extern template class XMODEL_API LinkNodeWith<ParameterLinkMember>;

// Keeps its members in step under one link mode (Exact, Soft, the four
// radio modes), locally and across devices.
class XMODEL_API POLinkParameter : public LinkNodeWith<ParameterLinkMember> {
public:
    static constexpr const char* kTypeId = "velmor.linking.paramlink";
    static constexpr const char* kNodeTypeId = "velmor.linking.ParameterLinkNode";

    explicit POLinkParameter(std::string classId);
    POLinkParameter(std::uint32_t id, std::string classId, const std::string& name);
    ~POLinkParameter() override;

    bool addMember(const std::string& path, ParameterBase* enable, ParameterBase* stored);
    bool setMode(std::int32_t mode);
    LinkMode mode() const { return mode_; }

    void initializeLink() override;

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override;
    void OnSetResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnDeviceDiscovery(const std::string& device, bool found) override;

protected:
    const char* logChannel() const override { return "PO_LinkParameter"; }
private:
    void propagate(const ModelPath& source, const AnyValue& value, double x);
    void writeStoredValue(ParameterLinkMember& member, double x);
    bool radioRefuses(double x) const;

    LinkMode mode_ = LinkMode::Exact;
};

struct XMODEL_API OneWayLinkMember {
    ParameterBase* enable = nullptr;
    ParameterBase* parameter = nullptr;
    bool input = false;
    bool numeric = false;
    LinkMemberState state = LinkMemberState::Idle;
    AnyValue last;
    std::shared_ptr<ParameterClient> client;
};

extern template class XMODEL_API LinkNodeWith<OneWayLinkMember>;

// One input drives its outputs; in mode Soft an enabled output drives the
// other outputs too. Nothing is written to the input.
class XMODEL_API POLinkUnidirectional : public LinkNodeWith<OneWayLinkMember> {
public:
    static constexpr const char* kTypeId = "velmor.linking.unidirectionallink";
    static constexpr const char* kNodeTypeId = "velmor.linking.ParameterUniLinkNode";

    explicit POLinkUnidirectional(std::string classId);
    POLinkUnidirectional(std::uint32_t id, std::string classId, const std::string& name);
    ~POLinkUnidirectional() override;

    bool addMember(const std::string& path, ParameterBase* enable, bool input);
    bool setMode(std::int32_t mode);
    LinkMode mode() const { return mode_; }

    void initializeLink() override;

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override;
    void OnSetResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnDeviceDiscovery(const std::string& device, bool found) override;

protected:
    const char* logChannel() const override { return "PO_LinkUnidirectional"; }
private:
    void propagate(const ModelPath& source, const AnyValue& value, double x);
    bool numericOf(const ModelPath& key);
    std::string stringAttribute(std::uint16_t id) const;

    LinkMode mode_ = LinkMode::Exact;
};

// A write to a remote object's parameter: pending until its response, then
// the value the response confirmed. Pending is a flag of its own, so no
// confirmed value can look pending.
struct XMODEL_API WrittenValue {
    bool pending = true;
    AnyValue confirmed;
};

struct XMODEL_API ObjectLinkMember {
    ParameterBase* enable = nullptr;
    std::map<ModelPath, WrittenValue, LinkKeyLess> written;
    LinkMemberState state = LinkMemberState::Idle;
    std::shared_ptr<ParameterClient> client;
};

extern template class XMODEL_API LinkNodeWith<ObjectLinkMember>;

// Objects whose parameters are held equal by relative path.
class XMODEL_API POLinkObject : public LinkNodeWith<ObjectLinkMember> {
public:
    static constexpr const char* kTypeId = "velmor.linking.objectlink";
    static constexpr const char* kNodeTypeId = "velmor.linking.ObjectLinkNode";

    explicit POLinkObject(std::string classId);
    POLinkObject(std::uint32_t id, std::string classId, const std::string& name);
    ~POLinkObject() override;

    bool addMember(const std::string& path, ParameterBase* enable);

    void initializeLink() override;

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override;
    void OnSetResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnDeviceDiscovery(const std::string& device, bool found) override;

protected:
    const char* logChannel() const override { return "POLinkObject"; }
    // A change anywhere below a linked object counts.
    bool watchesBelow() const override { return true; }
private:
    void propagate(const ModelPath& source, const ModelPath& relative, const AnyValue& value);
    // The member whose key starts the path, first in key order.
    Members::iterator memberAbove(const ModelPath& path);
    static bool takesPart(ParameterBase* enable) { return enable == nullptr || isOn(enable); }

};

// Puts the creators of the three link node classes for class files and
// designs into the context's class registry, which owns them.
XMODEL_API void registerLinkTypes(LibContext* context);

} // namespace XModel
