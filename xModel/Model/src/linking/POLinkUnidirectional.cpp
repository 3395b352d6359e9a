/*
 * Carries a value from one input parameter to the outputs of the link. Members enter through
 * readMembers or addMember, and both fill the same map, members_. A change then comes in by
 * onDeviceParameterChanged or OnPublish, which check it against the map and pass it to propagate.
 * That method decides whether the source may drive the others and hands on one write per target.
 * OnSubscribeResponse settles in which form a member behind a client is followed.
 */
#include "linking/POLinkUnidirectional.h"

#include "Attributes/AttributeBase.h"
#include "Console/QuintrelPathUtils.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/LinkNodeInternal.h"
#include "linking/LinkingExceptions.h"

#include <string>
#include <utility>

namespace XModel {

// The header declares this instantiation extern, so files that include it rely on the code emitted
// here.
template class LinkNodeWith<OneWayLinkMember>;

POLinkUnidirectional::POLinkUnidirectional(std::string classId) : LinkNodeWith(std::move(classId)) {}

POLinkUnidirectional::POLinkUnidirectional(std::uint32_t id, std::string classId, const std::string& name)
    : LinkNodeWith(id, std::move(classId), name)
{
}

// Called from this body while mode_ and the overrides of this class still exist; from the base
// destructor, virtual calls would no longer reach them.
POLinkUnidirectional::~POLinkUnidirectional() { endOfLife("POLinkUnidirectional"); }

// Needs a resolver_ that is not null; addMember tests for one before it calls.
bool POLinkUnidirectional::numericOf(const ModelPath& key)
{
    QuintrelParameterInfo info;
    resolver_->describeParameter(resolveLocal(key), info);
    return linknode::numericType(info.type);
}

bool POLinkUnidirectional::addMember(const std::string& path, ParameterBase* enable, bool input)
{
    // The fields not named here keep their defaults, so a new member starts Idle and not numeric.
    const auto added = insertMember(path, {.enable = enable, .input = input});
    if (added == members_.end())
        return false;
    // The type is looked up at once only for a local path; a member behind a client learns it in
    // OnSubscribeResponse.
    if (isLocal(added->first) && resolver_)
        added->second.numeric = numericOf(added->first);
    return true;
}

// Takes every number. The propagate method tests only for Soft, so there every other value means
// that the input alone drives.
bool POLinkUnidirectional::setMode(std::int32_t number)
{
    mode_ = static_cast<LinkMode>(number);
    return true;
}

std::string POLinkUnidirectional::stringAttribute(std::uint16_t id) const
{
    return getAttribute(id).getValue().as<MString>();
}

void POLinkUnidirectional::readMembers()
{
    // Every local member, the input first, must name a parameter.
    const auto describe = [this](const std::string& text, const ModelPath& key, OneWayLinkMember& member) {
        member.numeric = linknode::foundOr<LinkParameterNotFound>(getName(), text, [&] { return numericOf(key); });
    };
    // Without this attribute no member is marked as input here, and then only an enabled output in
    // mode Soft can drive.
    if (hasAttribute("InputParameter")) {
        const std::string text = stringAttribute(getAttributeId("InputParameter"));
        const ModelPath key = keyOf(text);
        OneWayLinkMember& member = members_[key];
        member.input = true;
        if (isLocal(key))
            describe(text, key, member);
    }
    forListed("OutputParameters", [this](int place, const std::string&, const ModelPath& key) {
        // An output with the input's path lands on the input's record: it gains an enable but
        // stays the input, so propagate does not write to it.
        members_[key].enable = enableOf(place);
    });
    for (auto& [key, member] : members_)
        if (isLocal(key))
            describe(key.toString(), key, member);
}

void POLinkUnidirectional::onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter,
                                                    bool, const GlobalAddress& address)
{
    if (!followsChanges(address, false))
        return;
    const auto found = memberOf(device, object, parameter);
    if (found == members_.end())
        return;
    propagate(found->first, linknode::valueOf(parameter), linknode::normalizedOf(parameter));
}

void POLinkUnidirectional::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (!followsChanges(own_, true))
        return;
    const ModelPath key(path);
    // A numeric member is subscribed as kNorm, so the published number already is the position
    // that propagate expects as x.
    if (linknode::newsFor(members_, key, format, value) != nullptr)
        propagate(key, value.value, value.value.toDouble());
}

void POLinkUnidirectional::propagate(const ModelPath& source, const AnyValue& value, double x)
{
    if (!isOn(enable_))
        return;
    const auto from = members_.find(source);
    if (from == members_.end())
        return;
    const OneWayLinkMember& src = from->second;
    // In mode Exact a changed output stops here; in Soft it goes on if its own enable is on.
    if (!src.input && !(mode_ == LinkMode::Soft && isOn(src.enable)))
        return;
    const bool numeric = src.numeric;
    // Captured by value, since a step that waits in a PropagationPass runs after this call has
    // returned.
    handOnToEach([this, source, value, x, numeric](const ModelPath& key, OneWayLinkMember& member) {
        // Enables are read when the target's turn comes. With input A and outputs B and C in Soft,
        // a change of B skips A as input and B as source, and reaches C if C is on.
        if (key != source && !member.input && isOn(member.enable))
            writeTarget(key, member, !numeric, value, x);
    });
}

void POLinkUnidirectional::OnSetResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    linknode::confirmSet(members_, path, value);
}

void POLinkUnidirectional::OnSubscribeResponse(const std::string& path, std::int32_t format,
                                               const ValueWithMembers& value)
{
    OneWayLinkMember* member = linknode::awaitingSubscription(members_, path, format);
    if (member == nullptr)
        return;
    if (format == linknode::kVariant) {
        if (linknode::numericType(value.value.getType())) {
            // A number follows as a position, so an output of another range
            // moves in proportion.
            member->client->unsubscribe(linknode::kVariant);
            member->client->subscribe(linknode::kNorm);
            member->numeric = true;
            // Leaves the state as it is: a numeric member becomes Linked only with the kNorm
            // answer, any other type right after the kVariant one.
            return;
        }
        member->state = LinkMemberState::Linked;
    } else if (format == linknode::kNorm) {
        member->state = LinkMemberState::Linked;
    }
}

} // namespace XModel
