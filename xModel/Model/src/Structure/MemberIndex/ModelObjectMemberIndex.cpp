// Finding a model object's members by kind and name: the search through
// the member lists, the name index made once there are many members, and
// aliases.

#include "Structure/Object/ModelObject.h"

#include "Attributes/AttributeBase.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Classes/StructureDefaults.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelObjectInternal.h"

#include <algorithm>

namespace XModel {

namespace {

// How many aliases a lookup follows before it gives up: class files can
// make aliases that name each other.
constexpr unsigned kAliasDepth = 16;

} // namespace

// Aliases count towards the threshold although they are never entered in the index. Empty places
// in parameters_ count too, so the result can exceed the number of names.
std::size_t ModelObject::memberCount() const
{
    std::size_t n = parameters_.size();
    if (ext_)
        n += ext_->children.size() + ext_->attributes.size() + ext_->commands.count() + ext_->aliases.size();
    return n;
}

// For Any the first filled slot in kOrder wins, so a child hides a parameter of the same name. The
// kinds that linearSearch() knows must keep the same order there, or results would change once the
// index is made.
MemberRef ModelObject::fromSlots(const MemberIndex::Slots& slots, MemberKind kind, const GlobalAddress& address) const
{
    static constexpr MemberKind kOrder[] = {MemberKind::Child,   MemberKind::Parameter, MemberKind::Attribute,
                                            MemberKind::Binding, MemberKind::Event,     MemberKind::Command};
    for (const MemberKind k : kOrder) {
        if (kind != MemberKind::Any && kind != k)
            continue;
        void* member = slots[MemberIndex::slotOf(k)];
        if (member == nullptr)
            continue;
        // An unreadable child ends the search instead of giving way to the next kind: with a child
        // and a parameter both named "gain", Any finds nothing here. linearSearch() does the same.
        if (k == MemberKind::Child && !static_cast<ModelObject*>(member)->hasAccess(address, kRead))
            return {};
        return {k, member};
    }
    return {};
}

MemberRef ModelObject::linearSearch(std::string_view name, MemberKind kind, const GlobalAddress& address) const
{
    const bool any = kind == MemberKind::Any;
    if ((any || kind == MemberKind::Child) && ext_)
        for (ModelObject* c : ext_->children)
            if (c->name_ == name)
                return c->hasAccess(address, kRead) ? MemberRef{MemberKind::Child, c} : MemberRef{};
    if (any || kind == MemberKind::Parameter)
        for (ParameterBase* p : parameters_)
            if (p != nullptr && p->nameView() == name)
                return {MemberKind::Parameter, p};
    if (!ext_)
        return {};
    if (any || kind == MemberKind::Attribute)
        for (AttributeBase* a : ext_->attributes)
            if (a->getName() == name)
                return {MemberKind::Attribute, a};
    if (any || kind == MemberKind::Event)
        if (ModelEvent* e = ext_->commands.findEvent(name))
            return {MemberKind::Event, e};
    if (any || kind == MemberKind::Command)
        if (ExecCommand* c = ext_->commands.findCommand(name))
            return {MemberKind::Command, c};
    return {};
}

MemberRef ModelObject::findMember(std::string_view name, MemberKind kind, const GlobalAddress& address) const
{
    return findMemberAt(name, kind, address, 0);
}

// The object's own read access is checked first, again on each alias step. Members come before
// aliases, so an alias bearing a member's name takes effect only where the direct search yields
// nothing for that kind and caller.
MemberRef ModelObject::findMemberAt(std::string_view name, MemberKind kind, const GlobalAddress& address,
                                    unsigned aliasDepth) const
{
    if (!hasAccess(address, kRead))
        return {};
    if (ext_ && ext_->index) {
        if (const MemberIndex::Slots* slots = ext_->index->find(name)) {
            const MemberRef ref = fromSlots(*slots, kind, address);
            if (!ref.isNone())
                return ref;
        }
    } else {
        const MemberRef ref = linearSearch(name, kind, address);
        if (!ref.isNone())
            return ref;
    }
    // The first alias of that name decides, even if its target is not found. With "a" naming "b"
    // and "b" naming "a", the search stops after 16 steps and returns none.
    if (ext_ && aliasDepth < kAliasDepth)
        for (const auto& [alias, target] : ext_->aliases)
            if (alias == name)
                return findMemberAt(target, kind, address, aliasDepth + 1);
    return {};
}

// The member must already be in its list: when the index is first made here, it is filled from the
// lists and ref itself is not entered.
void ModelObject::registerMemberName(MemberRef ref, const std::string& name)
{
    if (memberCount() < kIndexThreshold)
        return;
    if (!ext_ || !ext_->index) {
        rebuildMemberIndex();
        return;
    }
    // The first member of a kind and name stays found, as without the index.
    ext_->index->enter(ref.kind, ref.member, name);
}

// Call this after the member has left its list, otherwise the search for a successor would find
// the same member again. Below the threshold the index is dropped and lookups go back to the
// lists.
void ModelObject::removeMemberName(MemberKind kind, const std::string& name)
{
    if (!ext_)
        return;
    if (memberCount() < kIndexThreshold) {
        ext_->index.reset();
        return;
    }
    if (!ext_->index)
        return;
    // Another member of that kind and name may remain (commands may repeat).
    ext_->index->remove(kind, name, [&]() -> void* {
        // The administrator address is used so that the rights of some caller play no part in
        // which member remains in the index.
        const MemberRef again = linearSearch(name, kind, kAdministratorAddress);
        return again.kind == kind ? again.member : nullptr;
    });
}

void ModelObject::rebuildMemberIndex()
{
    if (memberCount() < kIndexThreshold) {
        if (ext_)
            ext_->index.reset();
        return;
    }
    // Parameters alone can reach the threshold while ext_ is still null, hence the call to
    // extension() instead of using ext_.
    Extension& e = extension();
    if (!e.index)
        e.index = std::make_unique<MemberIndex>();
    MemberIndex& index = *e.index;
    // Entering keeps the first pointer of a kind and name, so old entries must go first or they
    // would win over the current members. Walking the lists from the front keeps the same first
    // member that linearSearch() finds.
    index.clear();
    for (ModelObject* c : e.children)
        index.enter(MemberKind::Child, c, c->name_);
    for (ParameterBase* p : parameters_)
        if (p != nullptr)
            index.enter(MemberKind::Parameter, p, p->getName());
    for (AttributeBase* a : e.attributes)
        index.enter(MemberKind::Attribute, a, a->getName());
    for (ModelEvent* ev : e.commands.events())
        index.enter(MemberKind::Event, ev, ev->getName());
    for (ExecCommand* c : e.commands.commands())
        index.enter(MemberKind::Command, c, c->getName());
}

void ModelObject::reserveMemberNames(std::size_t count)
{
    // The reservation is capped at 65536 names, so a count of 1000000 reserves no more than that;
    // further names can still be entered. Without an index nothing happens.
    if (ext_ && ext_->index)
        ext_->index->reserve(std::min<std::size_t>(count, 0x10000));
}

void ModelObject::addAlias(const std::string& alias, const std::string& target)
{
    if (isInitialized())
        throwLocatedAt("addAlias cannot be called once the object is initialized.", kModelObjectSource, __LINE__);
    if (alias.empty())
        return;
    // Repeated aliases are kept, and the earliest one is used at lookup. The target is not checked
    // here, so it may be added later.
    extension().aliases.emplace_back(alias, target);
    // Aliases are resolved at lookup, so they only count here.
    if (!hasMemberIndex())
        rebuildMemberIndex();
}

const std::vector<std::pair<std::string, std::string>>& ModelObject::getAliases() const
{
    return ext_ ? ext_->aliases : emptyList<std::pair<std::string, std::string>>();
}

} // namespace XModel
