#include "linking/POLinkParameter.h"

#include "Console/QuintrelPathUtils.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/LinkNodeInternal.h"
#include "linking/LinkingExceptions.h"

#include <string>
#include <utility>

namespace XModel {

template class LinkNodeWith<ParameterLinkMember>;

POLinkParameter::POLinkParameter(std::string classId) : LinkNodeWith(std::move(classId)) {}

POLinkParameter::POLinkParameter(std::uint32_t id, std::string classId, const std::string& name)
    : LinkNodeWith(id, std::move(classId), name)
{
}

POLinkParameter::~POLinkParameter() { endOfLife("POLinkParameter"); }

bool POLinkParameter::addMember(const std::string& path, ParameterBase* enable, ParameterBase* stored)
{
    return insertMember(path, {.enable = enable, .stored = stored}) != members_.end();
}

bool POLinkParameter::setMode(std::int32_t number)
{
    const auto mode = static_cast<LinkMode>(number);
    if (mode == mode_)
        return true;
    // Every mode but Exact subscribes the members' positions: between two
    // of them the subscriptions hold.
    const bool keep = mode >= LinkMode::Soft && mode_ >= LinkMode::Soft;
    mode_ = mode;
    if (keep)
        return true;
    for (auto& [key, member] : members_) {
        member.state = LinkMemberState::Idle;
        member.client.reset();
    }
    OnDeviceDiscoveryService(true);
    return true;
}

void POLinkParameter::readMembers()
{
    forListed("Parameters", [this](int place, const std::string& text, const ModelPath& key) {
        ParameterLinkMember& member = members_[key];
        member.enable = enableOf(place);
        member.stored = ownParameter("StoredValue" + std::to_string(place), true);
        if (!isLocal(key))
            return;
        ParameterBase& parameter = linknode::foundOr<LinkParameterNotFound>(
            getName(), text, [&]() -> ParameterBase& { return resolveLocal(key); });
        QuintrelParameterInfo info;
        resolver_->describeParameter(parameter, info);
        if (mode_ != LinkMode::Exact && !linknode::numericType(info.type))
            throw LinkInvalidParamType(getName(), text, linkModeName(static_cast<std::int32_t>(mode_)));
        if (mode_ == LinkMode::Soft)
            writeStoredValue(member, linknode::normalizedOf(parameter));
    });
}

std::int32_t POLinkParameter::subscribeFormat() const
{
    if (mode_ == LinkMode::Exact)
        return linknode::kVariant;
    return mode_ >= LinkMode::Soft && mode_ <= LinkMode::Radio_1or0_off ? linknode::kNorm : -1;
}

void POLinkParameter::writeStoredValue(ParameterLinkMember& member, double x)
{
    if (member.stored != nullptr)
        member.stored->setFromNormalized(x, kAdministratorAddress, {.notify = true});
}

bool POLinkParameter::radioRefuses(double x) const
{
    return (mode_ == LinkMode::Radio_1_on && x == 0.0) || (mode_ == LinkMode::Radio_1_off && x == 1.0);
}

void POLinkParameter::onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter,
                                               bool changed, const GlobalAddress& address)
{
    if (!changed || !followsChanges(address, false))
        return;
    const auto found = memberOf(device, object, parameter);
    if (found == members_.end())
        return;
    const ModelPath& key = found->first;
    const double x = linknode::normalizedOf(parameter);
    if (isOn(enable_) && isOn(found->second.enable)) {
        if (radioRefuses(x)) {
            parameter.setFromNormalized(mode_ == LinkMode::Radio_1_on ? 1.0 : 0.0, own_, {.notify = true});
            return;
        }
        propagate(key, linknode::valueOf(parameter), x);
    } else if (mode_ == LinkMode::Soft) {
        writeStoredValue(found->second, x);
    }
}

void POLinkParameter::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (!followsChanges(own_, true))
        return;
    const ModelPath key(path);
    ParameterLinkMember* member = linknode::newsFor(members_, key, format, value);
    if (member == nullptr)
        return;
    const double x = value.value.toDouble();
    if (isOn(enable_) && isOn(member->enable)) {
        if (radioRefuses(x)) {
            const double back = mode_ == LinkMode::Radio_1_on ? 1.0 : 0.0;
            member->client->set(linknode::kNorm, ValueWithMembers(AnyValue(back)));
            member->last = AnyValue(back);
            return;
        }
        propagate(key, value.value, x);
    } else if (mode_ == LinkMode::Soft) {
        writeStoredValue(*member, x);
    }
}

void POLinkParameter::propagate(const ModelPath& source, const AnyValue& value, double x)
{
    const auto from = members_.find(source);
    ParameterBase* const stored = from != members_.end() ? from->second.stored : nullptr;
    const double s = stored != nullptr ? linknode::normalizedOf(*stored) : 0.0;
    handOnToEach([this, source, value, x, s](const ModelPath& key, ParameterLinkMember& member) {
        if (key == source || !isOn(member.enable))
            return;
        // What the mode asks of this target: a value, a position, or nothing.
        double position = 0.0;
        bool exact = false;
        switch (mode_) {
        case LinkMode::Exact:
            exact = true;
            break;
        case LinkMode::Soft:
            position = x - s + (member.stored != nullptr ? linknode::normalizedOf(*member.stored) : 0.0);
            break;
        case LinkMode::Radio_1_on:
        case LinkMode::Radio_1or0_on:
        case LinkMode::Radio_1_off:
        case LinkMode::Radio_1or0_off: {
            // A member switched to the mode's side switches the others to
            // the other side; one switched away leaves them.
            const bool onSide = mode_ == LinkMode::Radio_1_on || mode_ == LinkMode::Radio_1or0_on;
            const double side = onSide ? 1.0 : 0.0;
            if (x != side)
                return;
            position = 1.0 - side;
            break;
        }
        default:
            return;
        }
        writeTarget(key, member, exact, value, position);
    });
}

void POLinkParameter::OnSetResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    linknode::confirmSet(members_, path, value);
}

void POLinkParameter::OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    ParameterLinkMember* member = linknode::awaitingSubscription(members_, path, format);
    if (member == nullptr)
        return;
    if (mode_ == LinkMode::Soft)
        writeStoredValue(*member, value.value.toDouble());
    member->state = LinkMemberState::Linked;
}

} // namespace XModel
