#include "linking/POLinkObject.h"

#include "Console/QuintrelPathUtils.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/LinkNodeInternal.h"
#include "linking/LinkingExceptions.h"

#include <string>
#include <utility>
#include <vector>

namespace XModel {

template class LinkNodeWith<ObjectLinkMember>;

POLinkObject::POLinkObject(std::string classId) : LinkNodeWith(std::move(classId)) {}

POLinkObject::POLinkObject(std::uint32_t id, std::string classId, const std::string& name)
    : LinkNodeWith(id, std::move(classId), name)
{
}

POLinkObject::~POLinkObject() { endOfLife("PO_LinkObject"); }

bool POLinkObject::addMember(const std::string& path, ParameterBase* enable)
{
    return insertMember(path, {.enable = enable}) != members_.end();
}

void POLinkObject::readMembers()
{
    forListed("Objects", [this](int place, const std::string& text, const ModelPath& key) {
        members_[key].enable = enableOf(place);
        if (isLocal(key))
            linknode::foundOr<LinkObjectNotFound>(
                getName(), text, [&]() -> ModelObject& { return resolver_->findObject(key.toString(true)); });
    });
}

POLinkObject::Members::iterator POLinkObject::memberAbove(const ModelPath& path)
{
    for (auto it = members_.begin(); it != members_.end(); ++it)
        if (it->first.isPrefixOf(path))
            return it;
    return members_.end();
}

void POLinkObject::onDeviceParameterChanged(Device& device, ModelObject& object, ParameterBase& parameter, bool,
                                            const GlobalAddress& address)
{
    if (!followsChanges(address, false))
        return;
    const ModelPath full = keyOf(device, object, parameter);
    // Nested linked objects each propagate.
    std::vector<std::pair<ModelPath, ModelPath>> sources;
    for (const auto& [key, member] : members_) {
        ModelPath relative;
        if (key.isPrefixOf(full, relative))
            sources.emplace_back(key, relative);
    }
    if (sources.empty())
        return;
    const AnyValue value = linknode::valueOf(parameter);
    for (const auto& [key, relative] : sources)
        propagate(key, relative, value);
}

void POLinkObject::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    if (!followsChanges(own_, true))
        return;
    const ModelPath published(path);
    const auto found = memberAbove(published);
    if (found == members_.end())
        return;
    ObjectLinkMember& member = found->second;
    if (member.state != LinkMemberState::Linked || format != linknode::kVariant)
        return;
    ModelPath relative;
    found->first.isPrefixOf(published, relative);
    const auto written = member.written.find(published);
    if (written != member.written.end() && (written->second.pending || !(value.value != written->second.confirmed)))
        return;
    const ModelPath source = found->first;
    propagate(source, relative, value.value);
}

void POLinkObject::propagate(const ModelPath& source, const ModelPath& relative, const AnyValue& value)
{
    if (!takesPart(enable_))
        return;
    handOnToEach([this, source, relative, value](const ModelPath& key, ObjectLinkMember& member) {
        if (key == source || !takesPart(member.enable))
            return;
        ModelPath target = key;
        target.segments.insert(target.segments.end(), relative.segments.begin(), relative.segments.end());
        if (isLocal(key)) {
            // A member that holds the value already is not written: with
            // many links over the same objects, a write that changes nothing
            // would only set every other link going again.
            if (ParameterBase* p = findLocal(target);
                p && linknode::valueOf(*p) != value && linknode::PropagationPass::claim(*p))
                p->setFromAnyValue(value, own_, {.notify = true});
            return;
        }
        if (member.client && member.state == LinkMemberState::Linked) {
            member.client->client().set(target.toString(), linknode::kVariant, ValueWithMembers(value));
            member.written[target] = WrittenValue{};
        }
    });
}

void POLinkObject::OnSetResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    const ModelPath target(path);
    const auto found = memberAbove(target);
    if (found == members_.end())
        return;
    const auto written = found->second.written.find(target);
    if (written != found->second.written.end() && written->second.pending)
        written->second = WrittenValue{false, value.value};
}

void POLinkObject::OnSubscribeResponse(const std::string& path, std::int32_t, const ValueWithMembers& value)
{
    const ModelPath response(path);
    const auto exact = members_.find(response);
    if (exact != members_.end()) {
        if (exact->second.state == LinkMemberState::Subscribing)
            exact->second.state = LinkMemberState::Linked;
        return;
    }
    if (value.members.empty())
        return;
    ModelPath below = response;
    below.segments.push_back(value.members.begin()->first);
    for (auto it = members_.lower_bound(response); it != members_.end(); ++it) {
        if (it->first.isPrefixOf(below) && it->second.state == LinkMemberState::Subscribing) {
            it->second.state = LinkMemberState::Linked;
            return;
        }
    }
}

} // namespace XModel
