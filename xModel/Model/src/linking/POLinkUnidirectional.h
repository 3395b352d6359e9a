/*
 * Declares a link node that drives outputs from one input, and the record it keeps for each member
 * path. The base template holds the records; this class adds the mode, the reading of the
 * attributes and the rule for who may drive whom.
 */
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

struct XMODEL_API OneWayLinkMember {
    // A plain pointer: the record does not own the parameter.
    ParameterBase* enable = nullptr;
    ParameterBase* parameter = nullptr;
    // Marks the source; propagate does not write to a member that has it set.
    bool input = false;
    // When set on the source, its change is passed on as a position instead of the value itself.
    bool numeric = false;
    LinkMemberState state = LinkMemberState::Idle;
    AnyValue last;
    std::shared_ptr<ParameterClient> client;
};

// Spares each including file its own instantiation; the one in the .cpp serves them all.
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

    void onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& address) override;
    void OnSetResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;

protected:
    const char* logChannel() const override { return "PO_LinkUnidirectional"; }
    // Hands the base the address of mode_, so it can be set from there.
    LinkMode* modeSetting() override { return &mode_; }
    // "InputParameter", then "OutputParameters" with their "EnableParam<n>".
    void readMembers() override;

private:
    void propagate(const ModelPath& source, const AnyValue& value, double x);
    bool numericOf(const ModelPath& key);
    std::string stringAttribute(std::uint16_t id) const;

    LinkMode mode_ = LinkMode::Exact;
};

} // namespace XModel
