#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"
#include "linking/LinkNode.h"
#include "linking/LinkRecords.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

class ParameterClient;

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

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override;
    void OnSetResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;

protected:
    const char* logChannel() const override { return "PO_LinkParameter"; }
    LinkMode* modeSetting() override { return &mode_; }
    // "Parameters", each with its "EnableParam<n>" and "StoredValue<n>".
    void readMembers() override;
    // In safe mode the node does not follow other devices.
    bool hearsClientEvents() const override { return getSafeMode() == 0; }
    // Exact follows values, the other modes positions.
    std::int32_t subscribeFormat() const override;

private:
    void propagate(const ModelPath& source, const AnyValue& value, double x);
    void writeStoredValue(ParameterLinkMember& member, double x);
    bool radioRefuses(double x) const;

    LinkMode mode_ = LinkMode::Exact;
};

} // namespace XModel
