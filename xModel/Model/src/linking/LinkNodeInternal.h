#pragma once

// What the files of the link nodes share among themselves: the value helpers
// of their members, the walk of a member table, and the member table's own
// code, which each node's file instantiates for its member; nothing else
// includes it.

#include "Console/ConsoleException.h"
#include "Exceptions/ModelExceptions.h"
#include "Link/LinkAdapters.h"
#include "Link/ParameterClient.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/LinkNode.h"
#include "linking/PropagationPass.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace XModel::linknode {

// The formats of a remote member's subscription and sets.
constexpr std::int32_t kVariant = 0;
constexpr std::int32_t kNorm = 1;

inline bool numericType(int type) { return type != 8 && type != 9 && type != 13; }

inline double normalizedOf(ParameterBase& parameter) { return parameter.getNormalized(kAdministratorAddress, {}); }

inline AnyValue valueOf(ParameterBase& parameter) { return parameter.getAnyValue(kAdministratorAddress, {}); }

inline bool subscribed(const std::shared_ptr<ParameterClient>& client, std::int32_t format)
{
    return client && client->subscribedFormats().count(format) != 0;
}

// What `find` finds of a listed member, or the node's configuration error
// `Error` naming the member's text when the path names nothing.
template <class Error, class Find> decltype(auto) foundOr(const std::string& node, const std::string& text, Find find)
{
    try {
        return find();
    } catch (const BadParameterException&) {
        throw Error(node, text);
    } catch (const ConsoleException&) {
        throw Error(node, text);
    }
}

// The members of one device, in key order, from the key of the device alone.
template <class Map, class Visit> void forDevice(Map& members, const std::string& device, Visit visit)
{
    ModelPath start;
    start.device = device;
    for (auto it = members.lower_bound(start); it != members.end() && it->first.device == device; ++it)
        visit(it->first, it->second);
}

// The member a subscription's first value is for, when it waits for one in
// that format; null else.
template <class Map> auto* awaitingSubscription(Map& members, const std::string& path, std::int32_t format)
{
    const auto found = members.find(ModelPath(path));
    auto* member = found == members.end() ? nullptr : &found->second;
    if (member != nullptr && (member->state != LinkMemberState::Subscribing || !subscribed(member->client, format)))
        member = nullptr;
    return member;
}

// The member a publication is news for: linked, subscribed in its format,
// and told a value it did not hold; null else.
template <class Map>
auto* newsFor(Map& members, const ModelPath& key, std::int32_t format, const ValueWithMembers& value)
{
    const auto found = members.find(key);
    auto* member = found == members.end() ? nullptr : &found->second;
    if (member != nullptr && (member->state != LinkMemberState::Linked || !subscribed(member->client, format) ||
                              !(value.value != member->last)))
        member = nullptr;
    return member;
}

// A set response confirms the value and links the member again.
template <class Map> void confirmSet(Map& members, const std::string& path, const ValueWithMembers& value)
{
    const auto found = members.find(ModelPath(path));
    if (found == members.end())
        return;
    found->second.last = value.value;
    found->second.state = LinkMemberState::Linked;
}

// Walks a member table one member per call, by the key it reached last, so
// that members going or coming while the walk waits are no harm.
template <class Map> class MemberWalk {
public:
    typename Map::iterator next(Map& members)
    {
        const auto it = started_ ? members.upper_bound(last_) : members.begin();
        if (it != members.end()) {
            last_ = it->first;
            started_ = true;
        }
        return it;
    }

private:
    bool started_ = false;
    typename Map::key_type last_;
};

} // namespace XModel::linknode

namespace XModel {

template <class Member>
typename LinkNodeWith<Member>::Members::iterator LinkNodeWith<Member>::insertMember(const std::string& path,
                                                                                   Member member)
{
    if (ownDevice_.empty())
        if (Device* d = device())
            ownDevice_ = d->getDeviceName();
    const ModelPath key = keyOf(path);
    if (members_.count(key) != 0)
        return members_.end();
    const auto it = members_.emplace(key, std::move(member)).first;
    if (isLocal(key))
        watch(key);
    else if (IClientAdapter* a = adapter())
        a->requestDevice(key.device);
    return it;
}

template <class Member> bool LinkNodeWith<Member>::removeMember(const std::string& path)
{
    const ModelPath key = keyOf(path);
    unwatch(key);
    return members_.erase(key) != 0;
}

template <class Member> void LinkNodeWith<Member>::watchMembers()
{
    for (const auto& entry : members_)
        watch(entry.first);
}

template <class Member>
void LinkNodeWith<Member>::onDeviceNameChanged(Device&, const std::string& oldName, const std::string& newName)
{
    std::vector<typename Members::node_type> moved;
    ModelPath start;
    start.device = oldName;
    for (auto it = members_.lower_bound(start); it != members_.end() && it->first.device == oldName;)
        moved.push_back(members_.extract(it++));
    for (auto& node : moved) {
        node.key().device = newName;
        members_.insert(std::move(node));
    }
    if (ownDevice_ == oldName)
        ownDevice_ = newName;
}

template <class Member>
typename LinkNodeWith<Member>::Members::iterator LinkNodeWith<Member>::memberOf(Device& device, ModelObject& object,
                                                                               ParameterBase& parameter)
{
    // By the parameter once it is known: no path is built for a change.
    if constexpr (requires(Member m) { m.parameter; }) {
        for (auto it = members_.begin(); it != members_.end(); ++it)
            if (it->second.parameter == &parameter)
                return it;
    }
    const auto found = members_.find(keyOf(device, object, parameter));
    if constexpr (requires(Member m) { m.parameter; }) {
        if (found != members_.end() && isLocal(found->first))
            found->second.parameter = &parameter;
    }
    return found;
}

template <class Member>
void LinkNodeWith<Member>::writeTarget(const ModelPath& key, Member& member, bool exact, const AnyValue& value,
                                       double position)
{
    if constexpr (requires(Member m) { m.parameter; }) {
        if (isLocal(key)) {
            if (ParameterBase* target = findLocal(key, member.parameter);
                target && linknode::PropagationPass::claim(*target)) {
                if (exact)
                    target->setFromAnyValue(value, own_, {.notify = true});
                else
                    target->setFromNormalized(position, own_, {.notify = true});
            }
            return;
        }
        if (!member.client || member.state != LinkMemberState::Linked)
            return;
        if (exact)
            member.client->set(linknode::kVariant, ValueWithMembers(value));
        else
            member.client->set(linknode::kNorm, ValueWithMembers(AnyValue(position)));
        member.state = LinkMemberState::SetPending;
    }
}

template <class Member> template <class Write> void LinkNodeWith<Member>::handOnToEach(Write write)
{
    linknode::PropagationPass::handOn(
        this, [this, write = std::move(write), walk = linknode::MemberWalk<Members>()]() mutable {
            const auto it = walk.next(members_);
            if (it == members_.end())
                return false;
            write(it->first, it->second);
            return true;
        });
}

template <class Member> void LinkNodeWith<Member>::forgetParameters()
{
    if constexpr (requires(Member m) { m.parameter; })
        for (auto& entry : members_)
            entry.second.parameter = nullptr;
}

template <class Member> void LinkNodeWith<Member>::OnClose(const std::string& device)
{
    linknode::forDevice(members_, device, [](const ModelPath&, Member& member) {
        member.client.reset();
        member.state = LinkMemberState::Idle;
    });
}

template <class Member> void LinkNodeWith<Member>::OnDeviceDiscoveryService(bool available)
{
    IClientAdapter* a = available ? adapter() : nullptr;
    if (a == nullptr)
        return;
    std::set<std::string> devices;
    for (const auto& [key, member] : members_)
        if (key.device != ownDevice_)
            devices.insert(key.device);
    for (const std::string& device : devices)
        a->requestDevice(device);
}

template <class Member> std::int32_t LinkNodeWith<Member>::subscribeFormat() const { return linknode::kVariant; }

// Each idle member of the device gets its client and its subscription.
template <class Member> void LinkNodeWith<Member>::OnDeviceDiscovery(const std::string& device, bool found)
{
    IClientAdapter* a = found ? adapter() : nullptr;
    if (a == nullptr)
        return;
    linknode::forDevice(members_, device, [&](const ModelPath& key, Member& member) {
        if (member.state != LinkMemberState::Idle)
            return;
        member.client = a->getParameterClient(key.toString());
        const std::int32_t f = subscribeFormat();
        if (f < 0)
            return;
        member.client->subscribe(f);
        member.state = LinkMemberState::Subscribing;
    });
}

} // namespace XModel
