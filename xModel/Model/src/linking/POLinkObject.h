#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"
#include "linking/LinkNode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace XModel {

class ParameterClient;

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

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override;
    void OnSetResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;

protected:
    const char* logChannel() const override { return "POLinkObject"; }
    // A change anywhere below a linked object counts.
    bool watchesBelow() const override { return true; }
    // "Objects", each with its "EnableParam<n>".
    void readMembers() override;

private:
    void propagate(const ModelPath& source, const ModelPath& relative, const AnyValue& value);
    // The member whose key starts the path, first in key order.
    Members::iterator memberAbove(const ModelPath& path);
    static bool takesPart(ParameterBase* enable) { return enable == nullptr || isOn(enable); }
};

} // namespace XModel
