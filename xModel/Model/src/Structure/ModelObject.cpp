/*
 * Implements one node of the object tree: it holds children, parameters, attributes, commands,
 * events, ports, wires and device abstraction slots, and answers for them by name, id or path.
 * Whatever is not needed in a plain object lives in an extension block made by the first write,
 * while readers of an object without one get shared empty lists. Name lookups meet in findMember,
 * which scans the lists of a small object and asks a name index once the member count reaches a
 * threshold, so code that adds, removes or renames a member has to keep that index in step. A
 * change is first offered to the object's own listeners through fireOwn and climbs to the parent
 * only if that returns true. Bindings to device abstractions are queued by bindDAParameter and
 * made later, in order, by createBindings.
 */
#include "Structure/ModelObject.h"

#include "Attributes/AttributeBase.h"
#include "Structure/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/ExecCommand.h"
#include "Structure/ModelRoot.h"
#include "Structure/Users.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/BindingDefinition.h"
#include "Structure/MemberInfo.h"
#include "Structure/ModelObjectStructure.h"
#include "Structure/StructureDefaults.h"

#include <algorithm>
#include <optional>

namespace XModel {

namespace {

// The file every located refusal of the object names.
constexpr const char* kModelObjectSource = "xModel\\Model\\src\\ModelObject.cpp";


// How many aliases a lookup follows before it gives up: class files can
// make aliases that name each other.
constexpr unsigned kAliasDepth = 16;

// Kinds number their slots from 1, so the kind of value 1 gets slot 0. A value of 0 would wrap to
// the largest size_t and index far outside the slots, so pass only a kind that has a slot of its
// own.
constexpr std::size_t slotOf(MemberKind kind) { return static_cast<std::size_t>(kind) - 1; }

// Lets a getter return a reference even when the extension block is missing. There is one list per
// element type, shared by all objects. A reference taken before the block exists stays on this
// empty list and does not show members added afterwards, so fetch the list again after a write.
template <class T> const std::vector<T>& emptyList()
{
    static const std::vector<T> empty;
    return empty;
}

} // namespace

// The member pointer carries no type, so the kind is the only guard for the cast. Whoever fills a
// MemberRef must store the pointer as exactly ModelObject* for a child and ParameterBase* for a
// parameter; a pointer to another base or derived type could have a different address.
ModelObject& MemberRef::asObject() const
{
    if (kind != MemberKind::Child)
        throw XModelException("Bad type");
    return *static_cast<ModelObject*>(member);
}

ParameterBase& MemberRef::asParameter() const
{
    if (kind != MemberKind::Parameter)
        throw XModelException("Bad type");
    return *static_cast<ParameterBase*>(member);
}

ModelObject::ModelObject(std::string classId) : classId_(std::move(classId)) {}

ModelObject::ModelObject(std::uint32_t objectId, std::string classId, const std::string& name)
    : id_(objectId), classId_(std::move(classId)), name_(name)
{
}

// Children, attributes and parameters belong to the object and end with it. The order matters:
// listeners are detached first, then the bindings go, then the parameters those bindings refer to,
// and the children and attributes last.
ModelObject::~ModelObject()
{
    if (listeners_ != nullptr)
        listeners_->removeObject(this);
    // Bindings refer to the parameters and abstractions: they go first.
    if (ext_)
        ext_->parameterBindings.clear();
    // arenaSlots runs parallel to parameters_ but may be shorter; a slot past its end counts as
    // allocated on its own. A parameter flagged there gets only its destructor call, since its
    // memory is not its own to free. Empty slots reach delete as null, which does nothing, so a
    // flagged slot must hold a parameter.
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        if (ext_ && i < ext_->arenaSlots.size() && ext_->arenaSlots[i])
            parameters_[i]->~ParameterBase();
        else
            delete parameters_[i];
    }
    if (ext_) {
        for (ModelObject* child : ext_->children)
            delete child;
        for (AttributeBase* a : ext_->attributes)
            delete a;
    }
}

// ---- identity -------------------------------------------------------------

std::string ModelObject::getClassId() const
{
    if (classId_.empty())
        throwLocatedAt("Object has no class ID", kModelObjectSource, __LINE__);
    return classId_;
}

std::string ModelObject::getPath() const
{
    std::string text;
    appendPath(text);
    return text;
}

void ModelObject::pathInto(std::string& path) const
{
    // Clearing keeps the string's capacity, so a caller that asks for many paths with one string
    // seldom allocates.
    path.clear();
    appendPath(path);
}

namespace {

// The two forms writePath puts a path into: a text, and a room of bytes.
struct PathText {
    std::string& text;
    bool root()
    {
        text += '/';
        return true;
    }
    bool step(std::string_view name)
    {
        appendPathStep(text, name);
        return true;
    }
};

// Writes into the bytes from begin up to, but not including, limit; end is the next free byte. A
// step that does not fit sets end to null, so the room cannot be used after a call has returned
// false.
struct PathRoom {
    char* const begin;
    char* end;
    const char* const limit;
    bool root()
    {
        // The single byte for the slash must still fit; an empty room, where out equals limit, is
        // refused here.
        if (end == limit)
            return false;
        *end++ = '/';
        return true;
    }
    bool step(std::string_view name)
    {
        end = putPathStep(begin, end, limit, name);
        return end != nullptr;
    }
};

} // namespace

// Climbs to the top first and writes on the way back, so the steps come out in reading order. For
// an object B in A in the top object the calls are root(), step("A"), step("B"). The object with
// id 1 is the top and is written as the root alone, without its name. A chain that ends without id
// 1 starts with the name of its uppermost object. Once the output refuses a part, false travels
// back and nothing more is written.
template <class Out>
bool ModelObject::writePath(Out& out) const
{
    if (id_ == 1)
        return out.root();
    if (parent_ != nullptr && !parent_->writePath(out))
        return false;
    return out.step(name_);
}

void ModelObject::appendPath(std::string& text) const
{
    PathText out{text};
    writePath(out);
}

// Returns the position after the last byte of the path, or null if it does not fit; in that case
// the first bytes of the room may already be overwritten. The top object writes one slash and
// returns out + 1, so take the length from the result and do not look for a terminating zero.
char* ModelObject::putPath(char* out, const char* limit) const
{
    PathRoom room{out, out, limit};
    return writePath(room) ? room.end : nullptr;
}

ModelObject* ModelObject::getParent() const
{
    if (parent_ == nullptr)
        throw ParentPoNotSetException();
    return parent_;
}

// Has no answer of its own: each object asks its parent, and one without a parent throws. Whatever
// needs the root, such as allocateObjectId or getLibContext, therefore works only on an object
// that is already attached to a tree.
ModelRoot* ModelObject::getRoot() const
{
    if (parent_ == nullptr)
        throw ParentPoNotSetException();
    return parent_->getRoot();
}

LibContext* ModelObject::getLibContext() const { return getRoot()->getLibContext(); }

// ---- extension block ------------------------------------------------------

ModelObject::Extension& ModelObject::extension()
{
    // For writers only. A reader should test ext_ instead, since a call here would give the object
    // a block it has no use for.
    if (!ext_)
        ext_ = std::make_unique<Extension>();
    return *ext_;
}

ModelObject::PortBlock& ModelObject::portBlock()
{
    // The port block is a second level below the extension, made by the first port, wire or
    // layout. Readers have to test both ext_ and ext_->ports.
    Extension& e = extension();
    if (!e.ports)
        e.ports = std::make_unique<PortBlock>();
    return *e.ports;
}

// ---- tree -----------------------------------------------------------------

const std::vector<ModelObject*>& ModelObject::getChildren() const
{
    return ext_ ? ext_->children : emptyList<ModelObject*>();
}

// The child gets a new id from the root, whatever id it had before. If the checks or the notice
// throw, the child is not attached and still belongs to the caller; afterwards this object deletes
// it. This object must be attached itself, because the id comes through getRoot.
void ModelObject::addChild(ModelObject* child)
{
    // Asked as administrator, so that a child the caller may not read still blocks its name. The
    // lookup follows aliases too: a name that is an alias of an existing child counts as taken.
    if (hasChild(child->name_, kAdministratorAddress))
        throw BadObjectException(child->name_);
    if (child->parent_ != nullptr && child->parent_ != this)
        throw ParentPoAlreadySetException();
    const std::uint32_t id = allocateObjectId();
    const std::uint32_t oldId = child->id_;
    child->id_ = id;
    Extension& e = extension();
    e.children.push_back(child);
    child->parent_ = this;
    // The notice climbs to the root, which can refuse by throwing. The name is entered in the
    // index only afterwards, so the handler has just the list, the parent and the id to put back.
    // Its pop_back relies on the new child still being the last one.
    try {
        onObjectAdded(child);
    } catch (...) {
        // The root refused the id: the object is not ours after all.
        e.children.pop_back();
        child->parent_ = nullptr;
        child->id_ = oldId;
        throw;
    }
    registerMemberName({MemberKind::Child, child}, child->name_);
}

// Lists the object's own id before those of its descendants: object 5 with children 6 and 7 gives
// 5, 6, 7.
void ModelObject::collectIds(std::vector<std::uint32_t>& ids) const
{
    ids.push_back(id_);
    for (const ModelObject* child : getChildren())
        child->collectIds(ids);
}

// Ids and name are copied first, because nothing can be read from the child after the delete. The
// child must be out of the list before removeMemberName runs, since that method scans the list
// again and would find the child and enter it once more. The ids of the whole subtree are reported
// last, when the objects are gone. The child has to be in the list.
void ModelObject::destroyChild(ModelObject* child)
{
    std::vector<std::uint32_t> ids;
    child->collectIds(ids);
    const std::string name = child->name_;
    auto& children = ext_->children;
    children.erase(std::find(children.begin(), children.end(), child));
    removeMemberName(MemberKind::Child, name);
    delete child;
    for (const std::uint32_t id : ids)
        onObjectRemoved(id);
}

// Looks for the id among the direct children only and without an access check. The removing notice
// goes out while the child and its wires are still whole, so a listener can look at both; then the
// wires go, and the child last.
void ModelObject::removeChild(std::uint32_t id, bool removeWires)
{
    ModelObject* child = nullptr;
    for (ModelObject* c : getChildren())
        if (c->id_ == id) {
            child = c;
            break;
        }
    if (child == nullptr)
        throw BadObjectException(id);
    onObjectRemoving(child);
    if (removeWires)
        removeWiresOfChild(child->name_);
    destroyChild(child);
}

// The list is read afresh on each turn because destroyChild and the notices change it. Taking the
// last child means the erase shifts no others.
void ModelObject::removeAllChildren(bool removeWires)
{
    while (!getChildren().empty()) {
        ModelObject* child = getChildren().back();
        onObjectRemoving(child);
        if (removeWires)
            removeWiresOfChild(child->name_);
        destroyChild(child);
    }
}

// The new id must be free among the siblings, and the old id itself counts as taken, so changing
// an id to the same value throws. A clash elsewhere in the tree can only be reported from above,
// by an exception out of the notice, which puts the old id back.
void ModelObject::changeChildId(std::uint32_t oldId, std::uint32_t newId)
{
    ModelObject& child = getChild(oldId, kAdministratorAddress);
    if (hasChild(newId, kAdministratorAddress))
        throw BadObjectException(newId);
    child.id_ = newId;
    try {
        onObjectIdChanged(oldId, newId);
    } catch (...) {
        // The root refused the id: the child keeps its old one.
        child.id_ = oldId;
        throw;
    }
}

// A new name that any sibling holds is refused, and so is the child's current name. All checks
// come before the first change, so a refused rename leaves wires and index as they were.
void ModelObject::renameChild(const std::string& oldName, const std::string& newName, bool renameInWires)
{
    ModelObject& child = findChild(oldName, kAdministratorAddress);
    if (hasChild(newName, kAdministratorAddress))
        throw BadObjectException(newName);
    // Wire ends name a child by its whole path text, so only an exact match is rewritten. Both
    // ends are tested separately because a wire may run from a child back to itself.
    if (renameInWires && ext_ && ext_->ports)
        for (Wire& w : ext_->ports->wires) {
            if (w.source.path == oldName)
                w.source.path = newName;
            if (w.target.path == oldName)
                w.target.path = newName;
        }
    // The old path has to be built before the name changes, as the notice at the end carries it.
    // The name in turn must change before removeMemberName, whose new scan for the old name would
    // otherwise find this same child and keep the entry.
    std::string oldPath;
    child.appendPath(oldPath);
    child.name_ = newName;
    removeMemberName(MemberKind::Child, oldName);
    registerMemberName({MemberKind::Child, &child}, newName);
    onObjectRenamed(&child, MString(oldPath));
}

// Two rights are needed for a name to show: reading this object and reading the child. Without the
// first the result is an empty list, not an error.
void ModelObject::getChildNames(std::vector<std::string>& out, const GlobalAddress& address) const
{
    out.clear();
    if (!hasAccess(address, kRead))
        return;
    for (const ModelObject* c : getChildren())
        if (c->hasAccess(address, kRead))
            out.push_back(c->name_);
}

void ModelObject::getChildIds(std::vector<std::uint32_t>& out, const GlobalAddress& address) const
{
    out.clear();
    if (!hasAccess(address, kRead))
        return;
    for (const ModelObject* c : getChildren())
        if (c->hasAccess(address, kRead))
            out.push_back(c->id_);
}

// An unreadable child and a missing one look the same to the caller: null with noThrow, an
// exception otherwise. The name may also be an alias.
ModelObject* ModelObject::findChild(const std::string& name, bool noThrow, const GlobalAddress& address) const
{
    const MemberRef ref = findMember(name, MemberKind::Child, address);
    if (ref.kind == MemberKind::Child)
        return static_cast<ModelObject*>(ref.member);
    if (noThrow)
        return nullptr;
    throw BadObjectException(name);
}

ModelObject& ModelObject::findChild(const std::string& name, const GlobalAddress& address) const
{
    // With noThrow false the pointer form throws rather than returning null, so the result can be
    // dereferenced at once.
    return *findChild(name, false, address);
}

ModelObject& ModelObject::getChild(std::uint32_t id, const GlobalAddress& address) const
{
    if (hasAccess(address, kRead))
        for (ModelObject* c : getChildren())
            if (c->id_ == id && c->hasAccess(address, kRead))
                return *c;
    // Reached as well when the id exists but the address may not read it, so the error does not
    // tell the two cases apart.
    throw BadObjectException(id);
}

bool ModelObject::hasChild(const std::string& name, const GlobalAddress& address) const
{
    return findMember(name, MemberKind::Child, address).kind == MemberKind::Child;
}

bool ModelObject::hasChild(std::uint32_t id, const GlobalAddress& address) const
{
    if (!hasAccess(address, kRead))
        return false;
    for (const ModelObject* c : getChildren())
        if (c->id_ == id && c->hasAccess(address, kRead))
            return true;
    return false;
}

// Takes one step of the path and leaves the rest to the object found. "/A/B" starts at the root's
// child with id 1 and goes on with "A/B"; "A/B" finds child A here, which then looks for "B". A
// trailing slash is ignored, so "A/" is A and "/" is the top object. A step that is missing or
// unreadable gives null.
ModelObject* ModelObject::findObjectByPath(const std::string& path, const GlobalAddress& address) const
{
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos)
        return findChild(path, true, address);
    if (slash == 0) {
        ModelObject& top = getRoot()->getChild(1, kAdministratorAddress);
        const std::string rest = path.substr(1);
        if (rest.empty())
            return &top;
        return top.findObjectByPath(rest, address);
    }
    ModelObject* child = findChild(path.substr(0, slash), true, address);
    if (child == nullptr)
        return nullptr;
    const std::string rest = path.substr(slash + 1);
    return rest.empty() ? child : child->findObjectByPath(rest, address);
}

// The part after the last slash is the parameter, the part before it the object. "gain" is looked
// up here, "A/gain" in the child A, and "/gain" in the top object. That last case leaves an empty
// object path, which findObjectByPath would take for a child with an empty name, so the top object
// is fetched directly.
ParameterBase* ModelObject::findParameterByPath(const std::string& path, const GlobalAddress& address) const
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return findParameter(path, true, address);
    const std::string objectPath = path.substr(0, slash);
    const ModelObject* object =
        objectPath.empty() ? &getRoot()->getChild(1, kAdministratorAddress) : findObjectByPath(objectPath, address);
    return object == nullptr ? nullptr : object->findParameter(path.substr(slash + 1), true, address);
}

// Visits the object's own parameters in index order before those of any child. Indices may have
// gaps, hence the test for null.
void ModelObject::accept(ParameterVisitor& visitor)
{
    for (ParameterBase* p : parameters_)
        if (p != nullptr)
            visitor.visit(*p);
    for (ModelObject* c : getChildren())
        c->accept(visitor);
}

// ---- members --------------------------------------------------------------

std::size_t ModelObject::memberCount() const
{
    // Counts parameter slots, not parameters: an object whose only parameter has index 9 counts
    // ten. This is the number compared with kIndexThreshold wherever the index is made, kept or
    // dropped, so the same measure has to be used in all those places.
    std::size_t n = parameters_.size();
    if (ext_)
        n += ext_->children.size() + ext_->attributes.size() + ext_->events.size() + ext_->commands.size() +
             ext_->aliases.size();
    return n;
}

// Picks a member from the slots of one name. With kind Any the order of kOrder decides, so a child
// hides a parameter of the same name, while a search for Parameter still finds the latter. An
// unreadable child ends the search with nothing instead of uncovering the member behind it.
MemberRef ModelObject::fromSlots(const MemberSlots& slots, MemberKind kind, const GlobalAddress& address) const
{
    static constexpr MemberKind kOrder[] = {MemberKind::Child,   MemberKind::Parameter, MemberKind::Attribute,
                                            MemberKind::Binding, MemberKind::Event,     MemberKind::Command};
    for (const MemberKind k : kOrder) {
        if (kind != MemberKind::Any && kind != k)
            continue;
        void* member = slots[slotOf(k)];
        if (member == nullptr)
            continue;
        if (k == MemberKind::Child && !static_cast<ModelObject*>(member)->hasAccess(address, kRead))
            return {};
        return {k, member};
    }
    return {};
}

// Must give the same answer as the index: the same order of kinds, the first member of a name, and
// nothing for an unreadable child. Otherwise a lookup could change its result when the object
// grows past the threshold. It also serves removeMemberName to find the next holder of a name.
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
        for (ModelEvent* e : ext_->events)
            if (e->getName() == name)
                return {MemberKind::Event, e};
    if (any || kind == MemberKind::Command)
        for (ExecCommand* c : ext_->commands)
            if (c->getName() == name)
                return {MemberKind::Command, c};
    return {};
}

MemberRef ModelObject::findMember(std::string_view name, MemberKind kind, const GlobalAddress& address) const
{
    return findMemberAt(name, kind, address, 0);
}

// Real members come first and aliases only when none of the wanted kind is found, so an alias
// cannot hide a member. Without the right to read this object nothing is found at all, whatever
// the kind.
MemberRef ModelObject::findMemberAt(std::string_view name, MemberKind kind, const GlobalAddress& address,
                                    unsigned aliasDepth) const
{
    if (!hasAccess(address, kRead))
        return {};
    // An index that exists is complete, so a name it lacks is not searched for in the lists again;
    // the only thing left to try is an alias.
    if (ext_ && ext_->index) {
        const auto found = ext_->index->find(name);
        if (found != ext_->index->end()) {
            const MemberRef ref = fromSlots(found->second, kind, address);
            if (!ref.isNone())
                return ref;
        }
    } else {
        const MemberRef ref = linearSearch(name, kind, address);
        if (!ref.isNone())
            return ref;
    }
    // The search starts over with the target name, which may be an alias itself. With a naming b
    // and b naming a, the depth rises by one per hop until it reaches kAliasDepth and the lookup
    // ends with nothing. The first alias of a name decides: if its target is missing, a later
    // alias of that name is not tried.
    if (ext_ && aliasDepth < kAliasDepth)
        for (const auto& [alias, target] : ext_->aliases)
            if (alias == name)
                return findMemberAt(target, kind, address, aliasDepth + 1);
    return {};
}

// Call it after the member is in its list: the count must include the member, and when the
// threshold is reached for the first time the index is built from the lists. Below the threshold
// there is nothing to do, as lookups scan.
void ModelObject::registerMemberName(MemberRef ref, const std::string& name)
{
    if (memberCount() < kIndexThreshold)
        return;
    if (!ext_ || !ext_->index) {
        rebuildMemberIndex();
        return;
    }
    // A name not yet in the index gets an entry here with all its slots null. Members of different
    // kinds with one name share the entry, each in the slot of its kind.
    void*& slot = (*ext_->index)[name][slotOf(ref.kind)];
    // The first member of a kind and name stays found, as without the index.
    if (slot == nullptr)
        slot = ref.member;
}

// Call it once the member has left its list or carries its new name; the scan below would
// otherwise bring it back. If the count has dropped below the threshold the whole index goes, and
// lookups scan again.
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
    const auto found = ext_->index->find(name);
    if (found == ext_->index->end())
        return;
    found->second[slotOf(kind)] = nullptr;
    // Another member of that kind and name may remain (commands may repeat).
    const MemberRef again = linearSearch(name, kind, kAdministratorAddress);
    // The scan runs as administrator, so a remaining member is put back whatever rights are in
    // force.
    if (again.kind == kind)
        found->second[slotOf(kind)] = again.member;
    // The entry may still serve a member of another kind. It goes only when no slot is in use.
    if (std::all_of(found->second.begin(), found->second.end(), [](void* p) { return p == nullptr; }))
        ext_->index->erase(found);
}

// Brings the index in line with the lists whatever state it was in: dropped below the threshold,
// otherwise emptied and filled again. Aliases count towards the threshold but get no entry, since
// findMemberAt resolves them from their own list.
void ModelObject::rebuildMemberIndex()
{
    if (memberCount() < kIndexThreshold) {
        if (ext_)
            ext_->index.reset();
        return;
    }
    Extension& e = extension();
    if (!e.index)
        e.index = std::make_unique<NameIndex>();
    NameIndex& index = *e.index;
    index.clear();
    // Keeps the first member entered for a kind and name, which gives the result of a scan from
    // the front of the list.
    const auto enter = [&](MemberKind kind, void* member, const std::string& name) {
        void*& slot = index[name][slotOf(kind)];
        if (slot == nullptr)
            slot = member;
    };
    for (ModelObject* c : e.children)
        enter(MemberKind::Child, c, c->name_);
    for (ParameterBase* p : parameters_)
        if (p != nullptr)
            enter(MemberKind::Parameter, p, p->getName());
    for (AttributeBase* a : e.attributes)
        enter(MemberKind::Attribute, a, a->getName());
    for (ModelEvent* ev : e.events)
        enter(MemberKind::Event, ev, ev->getName());
    for (ExecCommand* c : e.commands)
        enter(MemberKind::Command, c, c->getName());
}

// Only a saving of rehashes when many members are about to come; without an index it does nothing.
// The count is capped at 65536, so a wildly large one does not reserve memory to match.
void ModelObject::reserveMemberNames(std::size_t count)
{
    if (ext_ && ext_->index)
        ext_->index->reserve(ext_->index->size() + std::min<std::size_t>(count, 0x10000));
}

// The parameter's own id is its slot in parameters_, and both the id and the name must be free.
// The first branch is a shortcut for large objects, the rest is the general way. Once added, the
// parameter is released by this object's destructor.
void ModelObject::addParameter(ParameterBase* parameter, std::string name)
{
    const std::uint16_t index = parameter->getId();
    if (hasParameter(index, kAdministratorAddress))
        throw DuplicateParameterException(index);
    // All three conditions are needed. Without an index there is no entry to ask, an alias could
    // lead to a parameter the entry does not show, and below the threshold the index is not to be
    // relied on.
    if (hasMemberIndex() && ext_->aliases.empty() && memberCount() >= kIndexThreshold) {
        // With no alias to resolve, the name's entry alone tells whether a
        // parameter holds it: one lookup both checks the name and enters it.
        // The name moves into the entry only when the entry is new.
        const auto [entry, added] = ext_->index->try_emplace(std::move(name));
        // The entry's slot stays null until the parameter is stored. A name held only by a child,
        // say, has an entry already but a null parameter slot, and is accepted. A throw for a
        // duplicate needs no clean-up, since a fresh entry cannot have a filled slot.
        void*& slot = entry->second[slotOf(MemberKind::Parameter)];
        if (slot != nullptr)
            throw DuplicateParameterException(entry->first);
        try {
            // Parameters read in index order each take the next slot.
            if (parameters_.size() == index)
                parameters_.push_back(nullptr);
            else if (parameters_.size() < index)
                parameters_.resize(std::size_t{index} + 1, nullptr);
        } catch (...) {
            // Growing the list can fail. Only an entry made by this call is taken out again; one
            // that was there before belongs to another kind of member.
            if (added)
                ext_->index->erase(entry);
            throw;
        }
        parameters_[index] = parameter;
        slot = parameter;
        return;
    }
    // This check goes through findMember, so an alias that leads to a parameter blocks the name
    // too. With indices coming in order, the reserve below asks for room for 4, then 12, then 28
    // slots: twice the old capacity plus 4.
    if (hasParameter(name, kAdministratorAddress))
        throw DuplicateParameterException(name);
    // A class's parameters come one by one: room for a few at once saves
    // regrowing for each.
    if (parameters_.capacity() <= index)
        parameters_.reserve(std::max<std::size_t>(std::size_t{index} + 1, 2 * parameters_.capacity() + 4));
    // Skipped indices become null slots: index 5 in an object with two slots makes six, of which 2
    // to 4 stay free.
    if (parameters_.size() <= index)
        parameters_.resize(std::size_t{index} + 1, nullptr);
    parameters_[index] = parameter;
    // Slots count as members: a new high index can bring the count over
    // the threshold.
    if (!hasMemberIndex())
        rebuildMemberIndex();
    else
        registerMemberName({MemberKind::Parameter, parameter}, name);
}

// Both id and name must be free. The extension block is made only after the checks, so a refused
// attribute leaves the object as it was. From the push on, the attribute is deleted with the
// object.
void ModelObject::addAttribute(AttributeBase* attribute)
{
    if (hasAttribute(attribute->getId()))
        throw DuplicateAttributeException(attribute->getId());
    const std::string name = attribute->getName();
    if (hasAttribute(name))
        throw DuplicateParameterException(name);
    extension().attributes.push_back(attribute);
    registerMemberName({MemberKind::Attribute, attribute}, name);
}

std::int32_t ModelObject::attributeAsInt(std::uint16_t id) const { return getAttribute(id).getValue().as<int>(); }

float ModelObject::attributeAsFloat(std::uint16_t id) const { return getAttribute(id).getValue().as<float>(); }

MDString ModelObject::attributeAsList(std::uint16_t id) const { return getAttribute(id).getValue().as<MDString>(); }

// Does not check for a command of the same name. Repeated names are allowed, and a lookup by name
// gives the one added first.
void ModelObject::addExecCommand(ExecCommand* command)
{
    extension().commands.push_back(command);
    registerMemberName({MemberKind::Command, command}, command->getName());
}

// Allowed only until the object is initialized; an empty alias is ignored. The target is not
// checked, so it may name a member that is added later or another alias.
void ModelObject::addAlias(const std::string& alias, const std::string& target)
{
    if (isInitialized())
        throwLocatedAt("addAlias cannot be called once the object is initialized.", kModelObjectSource, __LINE__);
    if (alias.empty())
        return;
    extension().aliases.emplace_back(alias, target);
    // Aliases are resolved at lookup, so they only count here.
    if (!hasMemberIndex())
        rebuildMemberIndex();
}

const std::vector<std::pair<std::string, std::string>>& ModelObject::getAliases() const
{
    return ext_ ? ext_->aliases : emptyList<std::pair<std::string, std::string>>();
}

ParameterBase* ModelObject::findParameter(const std::string& name, bool noThrow, const GlobalAddress& address) const
{
    const MemberRef ref = findMember(name, MemberKind::Parameter, address);
    if (ref.kind == MemberKind::Parameter)
        return static_cast<ParameterBase*>(ref.member);
    if (noThrow)
        return nullptr;
    throw BadParameterException(name);
}

ParameterBase& ModelObject::findParameter(const std::string& name, const GlobalAddress& address) const
{
    return *findParameter(name, false, address);
}

std::uint16_t ModelObject::getParameterIndex(const std::string& name, const GlobalAddress& address) const
{
    return findParameter(name, address).getId();
}

ParameterBase& ModelObject::getParameter(std::uint16_t index, const GlobalAddress& address) const
{
    // This one test covers the right to read, the range and an empty slot, so the access at the
    // end needs no check of its own. A parameter the address may not read is reported like one
    // that does not exist.
    if (!hasParameter(index, address)) {
        // The index alone does not say where it was looked for: a host that
        // addresses object 0, the device, meant its top object.
        BadParameterException e(index);
        e << ", object id = " << getObjectId();
        if (getObjectId() == 0)
            e << " (the device, which has no parameters; its top object is 1)";
        throw e;
    }
    return *parameters_[index];
}

bool ModelObject::hasParameter(const std::string& name, const GlobalAddress& address) const
{
    return findMember(name, MemberKind::Parameter, address).kind == MemberKind::Parameter;
}

bool ModelObject::hasParameter(std::uint16_t index, const GlobalAddress& address) const
{
    return hasAccess(address, kRead) && index < parameters_.size() && parameters_[index] != nullptr;
}

void ModelObject::getParameterIds(std::vector<std::uint16_t>& out, const GlobalAddress& address) const
{
    out.clear();
    if (!hasAccess(address, kRead))
        return;
    for (const ParameterBase* p : parameters_)
        if (p != nullptr)
            out.push_back(p->getId());
}

std::uint16_t ModelObject::getAttributeId(const std::string& name) const
{
    const AttributeBase* a = findAttribute(name, true);
    if (a == nullptr)
        throw BadAttributeException(std::uint16_t{0});
    return a->getId();
}

AttributeBase* ModelObject::findAttribute(const std::string& name, bool noThrow) const
{
    // Searches as administrator: finding an attribute by name is open to all callers. The rights
    // are tested where an attribute is changed, in changeAttribute.
    const MemberRef ref = findMember(name, MemberKind::Attribute, kAdministratorAddress);
    if (ref.kind == MemberKind::Attribute)
        return static_cast<AttributeBase*>(ref.member);
    if (noThrow)
        return nullptr;
    throw BadAttributeException(std::uint16_t{0});
}

// Attribute ids have no index, so this walks the list. It suits the short lists of attributes,
// less a loop over many ids.
AttributeBase& ModelObject::getAttribute(std::uint16_t id) const
{
    for (AttributeBase* a : getAttributes())
        if (a->getId() == id)
            return *a;
    throw BadAttributeException(id);
}

bool ModelObject::hasAttribute(const std::string& name) const { return findAttribute(name, true) != nullptr; }

bool ModelObject::hasAttribute(std::uint16_t id) const
{
    const auto& list = getAttributes();
    return std::any_of(list.begin(), list.end(), [id](const AttributeBase* a) { return a->getId() == id; });
}

const std::vector<AttributeBase*>& ModelObject::getAttributes() const
{
    return ext_ ? ext_->attributes : emptyList<AttributeBase*>();
}

void ModelObject::getAttributeIds(std::vector<std::uint16_t>& out, const GlobalAddress& address) const
{
    if (!hasAccess(address, kRead))
        return;
    out.clear();
    for (const AttributeBase* a : getAttributes())
        out.push_back(a->getId());
}

// The one way by which both setters change an attribute: check the write right, find the
// attribute, let the given function set it, then send the notice. If the id is unknown or the
// setting throws, no notice goes out.
template <class Set>
void ModelObject::changeAttribute(std::uint16_t id, const GlobalAddress& address, Set set)
{
    if (!hasAccess(address, kWrite))
        throw SecurityException("User cannot change attribute");
    AttributeBase& attribute = getAttribute(id);
    set(attribute);
    onAttributeChanged(attribute, address);
}

void ModelObject::setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& address)
{
    changeAttribute(id, address, [&](AttributeBase& a) { a.setValue(value); });
}

void ModelObject::setAttributeFromText(std::uint16_t id, const std::string& text, const GlobalAddress& address)
{
    changeAttribute(id, address, [&](AttributeBase& a) { a.setFromText(text); });
}

namespace {

// Commands and events are listed and found alike.
template <class T>
void listNamed(const ModelObject& object, const std::vector<T*>& list, std::map<std::string, T*>& out,
               const GlobalAddress& address)
{
    out.clear();
    if (!object.hasAccess(address, ParameterOwner::kRead))
        return;
    // With repeated names the map ends up with the last member of the list, while a lookup by name
    // gives the first.
    for (T* member : list)
        out[member->getName()] = member;
}

// The kind and T must belong together, for instance Command with ExecCommand: the cast trusts the
// kind alone. Otherwise the result is an exception made of the given text and the name.
template <class T>
T& namedMember(const ModelObject& object, const std::string& name, MemberKind kind, const char* missing,
               const GlobalAddress& address)
{
    const MemberRef ref = object.findMember(name, kind, address);
    if (ref.kind != kind)
        throw XModelException(missing + name);
    return *static_cast<T*>(ref.member);
}

} // namespace

void ModelObject::listCommands(std::map<std::string, ExecCommand*>& out, const GlobalAddress& address) const
{
    listNamed(*this, getCommands(), out, address);
}

ExecCommand& ModelObject::getCommand(const std::string& name, const GlobalAddress& address) const
{
    return namedMember<ExecCommand>(*this, name, MemberKind::Command, "Command not found : ", address);
}

bool ModelObject::hasCommand(const std::string& name, const GlobalAddress& address) const
{
    return findMember(name, MemberKind::Command, address).kind == MemberKind::Command;
}

const std::vector<ExecCommand*>& ModelObject::getCommands() const
{
    return ext_ ? ext_->commands : emptyList<ExecCommand*>();
}

void ModelObject::listEvents(std::map<std::string, ModelEvent*>& out, const GlobalAddress& address) const
{
    listNamed(*this, ext_ ? ext_->events : emptyList<ModelEvent*>(), out, address);
}

ModelEvent& ModelObject::getEvent(const std::string& name, const GlobalAddress& address) const
{
    return namedMember<ModelEvent>(*this, name, MemberKind::Event, "Event not found : ", address);
}

bool ModelObject::hasEvent(const std::string& name, const GlobalAddress& address) const
{
    return findMember(name, MemberKind::Event, address).kind == MemberKind::Event;
}

// Ids are tried upwards from 0x8000, so with 0x8000 and 0x8001 in use the result is 0x8002. The
// search goes no further than 0xFFFF, the largest value the type holds.
std::uint16_t ModelObject::nextFreeAttributeId() const
{
    std::uint32_t id = 0x8000;
    while (id < 0xFFFF && hasAttribute(static_cast<std::uint16_t>(id)))
        ++id;
    return static_cast<std::uint16_t>(id);
}

std::uint16_t ModelObject::nextFreeParameterIndex() const
{
    // Resuming where the last search ended makes a class of n parameters
    // cost n steps to number, not n squared.
    if (!hasAccess(kAdministratorAddress, kRead))
        return 0;
    // The stored mark is right as long as no slot below it is emptied. With slots 0 to 2 filled
    // and the mark at 0 the loop stops at 3 and keeps that; once 3 is filled, the next call starts
    // there and returns 4. The result may lie one past the end of the list, which addParameter
    // then extends.
    std::uint32_t index = lowestFreeParameter_;
    while (index < 0xFFFF && index < parameters_.size() && parameters_[index] != nullptr)
        ++index;
    lowestFreeParameter_ = static_cast<std::uint16_t>(index);
    return lowestFreeParameter_;
}

std::uint32_t ModelObject::allocateObjectId() { return getRoot()->nextFreeObjectId(); }

// ---- properties -----------------------------------------------------------

bool ModelObject::getVariable(const std::string& name, AnyValue& value) const
{
    // An attribute hides a parameter of the same name, and a parameter hides a property. When
    // nothing is found, value is left as it was.
    if (AttributeBase* attribute = findAttribute(name, true)) {
        value = attribute->getValue();
        return true;
    }
    if (ParameterBase* parameter = findParameter(name, true, kAdministratorAddress)) {
        value = parameter->getAnyValue(kAdministratorAddress, {});
        return true;
    }
    if (ext_) {
        const auto found = ext_->properties.find(name);
        // A property holding the null value counts as not set, so the caller goes on as if the
        // name were unknown.
        if (found != ext_->properties.end() && found->second.getType() != static_cast<int>(valueTypeId<MNull>)) {
            value = found->second;
            return true;
        }
    }
    return false;
}

bool ModelObject::getVariablePath(const std::string& name, std::string& path) const
{
    // Finds the nearest object, from this one upwards, that has the parameter, and gives its full
    // path. The path "/A" with "gain" gives "/A/gain"; the top object's path is already a slash,
    // so there none is added and the result is "/gain".
    if (findParameter(name, true, kAdministratorAddress) != nullptr) {
        const std::string objectPath = getPath();
        path = objectPath + (objectPath == "/" ? "" : "/") + name;
        return true;
    }
    if (!hasParent())
        return false;
    return getParent()->getVariablePath(name, path);
}

AnyValue ModelObject::getProperty(const std::string& name, const AnyValue& fallback) const
{
    if (ext_) {
        const auto found = ext_->properties.find(name);
        if (found != ext_->properties.end())
            return found->second;
    }
    return fallback;
}

// Adds to the map without clearing it and leaves names already there alone. A caller that collects
// from an object first and its ancestors afterwards keeps the nearest value of each name.
void ModelObject::getProperties(ValueMap& out) const
{
    if (ext_)
        for (const auto& [name, value] : ext_->properties)
            out.emplace(name, value);
}

void ModelObject::setProperty(const std::string& name, const AnyValue& value)
{
    extension().properties.emplace(name, value);
}

const ValueMap& ModelObject::getOwnProperties() const
{
    static const ValueMap empty;
    return ext_ ? ext_->properties : empty;
}

// ---- ports and wires ------------------------------------------------------

void ModelObject::addInputPort(const ModelObjectPort& port) { portBlock().inputs.push_back(port); }
void ModelObject::addOutputPort(const ModelObjectPort& port) { portBlock().outputs.push_back(port); }

const std::vector<ModelObjectPort>& ModelObject::getPorts() const
{
    return ext_ && ext_->ports ? ext_->ports->inputs : emptyList<ModelObjectPort>();
}

const std::vector<ModelObjectPort>& ModelObject::getOutputPorts() const
{
    return ext_ && ext_->ports ? ext_->ports->outputs : emptyList<ModelObjectPort>();
}

namespace {

// The line is that of the calling method, so the error points to the accessor that was used and
// not to this helper. A missing port always ends in the exception; there is no index that means
// not found.
std::size_t portIndex(const std::vector<ModelObjectPort>& ports, const std::string& objectName,
                      const std::string& name, unsigned line)
{
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].name == name)
            return i;
    throwLocatedAt("Port not found: \"" + objectName + "\":\"" + name + "\"", kModelObjectSource, line);
}

bool hasPort(const std::vector<ModelObjectPort>& ports, const std::string& name)
{
    return std::any_of(ports.begin(), ports.end(), [&](const ModelObjectPort& p) { return p.name == name; });
}

} // namespace

std::size_t ModelObject::getInputPortIndex(const std::string& name) const
{
    return portIndex(getPorts(), name_, name, __LINE__);
}

const ModelObjectPort& ModelObject::getInputPort(const std::string& name) const
{
    return getPorts()[portIndex(getPorts(), name_, name, __LINE__)];
}

std::size_t ModelObject::getOutputPortIndex(const std::string& name) const
{
    return portIndex(getOutputPorts(), name_, name, __LINE__);
}

const ModelObjectPort& ModelObject::getOutputPort(const std::string& name) const
{
    return getOutputPorts()[portIndex(getOutputPorts(), name_, name, __LINE__)];
}

// Gives the stored port itself, so changes take effect at once. The reference lasts until another
// input port is added, as the list may then move.
ModelObjectPort& ModelObject::editInputPort(const std::string& name)
{
    return portBlock().inputs[portIndex(getPorts(), name_, name, __LINE__)];
}

ModelObjectPort& ModelObject::editOutputPort(const std::string& name)
{
    return portBlock().outputs[portIndex(getOutputPorts(), name_, name, __LINE__)];
}

bool ModelObject::hasInputPort(const std::string& name) const { return hasPort(getPorts(), name); }
bool ModelObject::hasOutputPort(const std::string& name) const { return hasPort(getOutputPorts(), name); }

// The notice comes before the wire is stored. A listener that throws thereby keeps the wire out,
// and one that reads getWires during the notice does not see it yet.
void ModelObject::addWire(const Wire& wire)
{
    onWireChanged(wire, true);
    portBlock().wires.push_back(wire);
}

void ModelObject::addWires(const std::vector<Wire>& wires)
{
    // Each wire sends its own notice. If one is refused by an exception, those before it stay and
    // those after it are not added.
    for (const Wire& w : wires)
        addWire(w);
}

const std::vector<Wire>& ModelObject::getWires() const
{
    return ext_ && ext_->ports ? ext_->ports->wires : emptyList<Wire>();
}

// Either end may be given, and both ends of the first wire that touches it come back. Without a
// match, source and target keep their values.
bool ModelObject::findWire(const WireEnd& end, WireEnd& source, WireEnd& target) const
{
    for (const Wire& w : getWires())
        if (w.source == end || w.target == end) {
            source = w.source;
            target = w.target;
            return true;
        }
    return false;
}

void ModelObject::addLayout(const DALayout& layout) { portBlock().layouts.push_back(layout); }

// The element goes to the layout added last, so an addLayout must come first; without one the call
// throws.
void ModelObject::addLayoutElement(const std::string& path, const LayoutElementDefinition* definition,
                                   DAParameterIndex index)
{
    if (!ext_ || !ext_->ports || ext_->ports->layouts.empty())
        throwLocatedAt("No wire to add to", kModelObjectSource, __LINE__);
    ext_->ports->layouts.back().addElement(path, definition, index);
}

const std::vector<DALayout>& ModelObject::getLayouts() const
{
    return ext_ && ext_->ports ? ext_->ports->layouts : emptyList<DALayout>();
}

// Removes one wire equal to the given one, and leaves further equal ones. The notice comes first,
// while the wire is still in the list. The result is true once a match was found, even if the
// listener has already taken the wire out itself.
bool ModelObject::removeWire(const Wire& wire)
{
    if (!ext_ || !ext_->ports)
        return false;
    auto& wires = ext_->ports->wires;
    const auto found = std::find(wires.begin(), wires.end(), wire);
    if (found == wires.end())
        return false;
    onWireChanged(*found, false);
    // The listener may have changed the list.
    const auto again = std::find(wires.begin(), wires.end(), wire);
    if (again != wires.end())
        wires.erase(again);
    return true;
}

void ModelObject::removeWiresOfChild(const std::string& childName)
{
    // Collected as copies first, because removeWire changes the list that would be walked. A wire
    // whose two ends both lie on the child is collected once.
    std::vector<Wire> touching;
    for (const Wire& w : getWires())
        if (w.source.path == childName || w.target.path == childName)
            touching.push_back(w);
    for (const Wire& w : touching)
        removeWire(w);
}

void ModelObject::captureSettings(ModelObjectSettings& settings)
{
    for (ParameterBase* p : parameters_)
        if (p != nullptr)
            settings.setParameterValue(p->getName(), p->getAnyValue(kAdministratorAddress, {}),
                                       "string");
    for (AttributeBase* a : getAttributes())
        settings.setAttributeValue(a->getName(), a->getValue());
}

// ---- access ---------------------------------------------------------------

RightsTable ModelObject::freshRightsTable() { return RightsTable{RightsEntry{}, RightsEntry{0, 0xFFFF, 0}}; }

// An object without rights of its own uses those of its nearest ancestor that has some, so most of
// a tree can share one table. If there is none up to the top, the shared default table applies.
// The reference lasts until the owner's table is replaced.
const RightsTable& ModelObject::effectiveRightsTable() const
{
    for (const ModelObject* o = this; o != nullptr; o = o->parent_)
        if (o->rights_)
            return o->rights_->effective;
    static const RightsTable fresh = freshRightsTable();
    return fresh;
}

// Administrators and the local address have all rights without a look at the table. A session
// whose number lies past the end of the table has none.
std::uint32_t ModelObject::getAccessRights(const GlobalAddress& address) const
{
    if (address.session.isAdministrator() || address == getLocalAddress())
        return 0xFFFF;
    const RightsTable& table = effectiveRightsTable();
    const std::uint16_t s = address.session.number;
    return s < table.size() ? table[s].effective : 0;
}

// The level is a set of bits, and all of them must be granted: rights 01 with 11 wanted gives 01,
// which is not 11, so access is refused. This runs for nearly every lookup, so the two cases that
// need no table, and no climb to find one, are settled first.
bool ModelObject::hasAccess(const GlobalAddress& address, int level) const
{
    if (address.session.isAdministrator())
        return true;
    if (address == getLocalAddress())
        return true;
    const RightsTable& table = effectiveRightsTable();
    const std::uint16_t s = address.session.number;
    const std::uint32_t rights = s < table.size() ? table[s].effective : 0;
    const auto wanted = static_cast<std::uint32_t>(level);
    return (rights & wanted) == wanted;
}

// Builds the table from the defaults each time, so a second call replaces the earlier settings
// instead of adding to them; an empty map changes nothing. Only the specified rights are set. They
// take effect when propagateRights next passes through the object.
void ModelObject::applyAccessSettings(const std::map<std::string, RightsEntry>& rights)
{
    if (rights.empty())
        return;
    RightsTable table = freshRightsTable();
    for (const auto& [user, entry] : rights) {
        std::uint16_t session = 0;
        try {
            session = findUserSession(builtInUsers(), user);
        } catch (const UserNotFoundException&) {
            // A user without a session is skipped, and the other entries still apply.
            continue;
        }
        // A session number past the end widens the table: session 4 with two entries makes five,
        // with 2 and 3 left at their default.
        if (table.size() <= session)
            table.resize(std::size_t{session} + 1);
        table[session] = entry;
    }
    setSpecifiedRights(table);
}

// From the first call on the object has tables of its own, and effectiveRightsTable stops here for
// it and its descendants. Until propagateRights has run, what they find is the default table, not
// the specified one.
void ModelObject::setSpecifiedRights(const RightsTable& table)
{
    if (!rights_)
        rights_ = std::make_unique<RightsTables>(RightsTables{freshRightsTable(), freshRightsTable()});
    rights_->specified = table;
}

// Works from the top down: the object's own table is finished before the children read it. An
// object without one passes on what it uses itself.
void ModelObject::propagateRights(const RightsTable& inherited)
{
    if (rights_) {
        RightsTable& effective = rights_->effective;
        // Starts from the specified table, not from the last result, so repeated runs do not pile
        // up and a right withdrawn above disappears here as well.
        effective = rights_->specified;
        if (effective.size() < inherited.size())
            effective.resize(inherited.size());
        // Inherited rights lose what is revoked and then gain what is granted, so a grant wins
        // over a revocation of the same bit. Inherited 0111 with 0010 revoked and 1000 granted
        // gives 0101, then 1101.
        for (std::size_t i = 0; i < inherited.size(); ++i)
            effective[i].effective = (inherited[i].effective & ~effective[i].revoked) | effective[i].granted;
    }
    const RightsTable& mine = effectiveRightsTable();
    for (ModelObject* c : getChildren())
        c->propagateRights(mine);
}

// ---- state ----------------------------------------------------------------

void ModelObject::setActive(bool active)
{
    setFlag(kActive, active);
    for (ModelObject* c : getChildren())
        c->setActive(active);
}

// The states are listed parent first. The snapshot holds plain pointers, so it can be used only
// while the objects exist.
void ModelObject::saveActiveStates(ActiveStateSnapshot& states)
{
    states.push_back({this, isActive()});
    for (ModelObject* c : getChildren())
        c->saveActiveStates(states);
}

void ModelObject::setBusinessLogicEnabled(bool on)
{
    setFlag(kBusinessLogic, on);
    for (ModelObject* c : getChildren())
        c->setBusinessLogicEnabled(on);
}

// The safe mode flag takes precedence over the synchronizing one.
int ModelObject::getSafeMode() const
{
    if (flags_ & kSafeModeFlag)
        return kSafeModeOn;
    return (flags_ & kSynchronizing) ? kSafeModeSynchronizing : kSafeModeOff;
}

// Mode 0 is off, 1 synchronizing and 2 on. Both flags are written in each case, so they are not
// left set together. Any other value leaves the flags alone but is still handed to the children.
void ModelObject::setSafeMode(std::uint32_t mode)
{
    switch (mode) {
    case 0:
        setFlag(kSynchronizing, false);
        setFlag(kSafeModeFlag, false);
        break;
    case 1:
        setFlag(kSynchronizing, true);
        setFlag(kSafeModeFlag, false);
        break;
    case 2:
        setFlag(kSynchronizing, false);
        setFlag(kSafeModeFlag, true);
        break;
    default: break;
    }
    for (ModelObject* c : getChildren())
        c->setSafeMode(mode);
}

void ModelObject::tick(std::uint32_t milliseconds)
{
    for (ModelObject* c : getChildren())
        c->tick(milliseconds);
}

// ---- parameter hooks ------------------------------------------------------

void ModelObject::parameterAboutToChange(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address)
{
    // The pattern of the parameter hooks: the owner's hook calls the parent's child hook with
    // itself as the object, and the child hooks hand that object on unchanged. An ancestor several
    // levels up thus still learns whose parameter it is. The value is passed by reference, so a
    // hook on the way can alter it.
    if (parent_ != nullptr)
        parent_->childParameterAboutToChange(*this, parameter, value, address);
}

void ModelObject::childParameterAboutToChange(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                              const GlobalAddress& address)
{
    if (parent_ != nullptr)
        parent_->childParameterAboutToChange(object, parameter, value, address);
}

bool ModelObject::overrideParameterSet(ParameterBase& parameter, AnyValue& value, bool& changed,
                                       const GlobalAddress& address)
{
    // True means that something above took over the setting. At the end of the parent chain the
    // answer is false, and the parameter is set in the ordinary way by the caller.
    return parent_ != nullptr && parent_->childOverrideParameterSet(*this, parameter, value, changed, address);
}

bool ModelObject::childOverrideParameterSet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                            bool& changed, const GlobalAddress& address)
{
    return parent_ != nullptr && parent_->childOverrideParameterSet(object, parameter, value, changed, address);
}

void ModelObject::overrideParameterGet(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address)
{
    if (parent_ != nullptr)
        parent_->childOverrideParameterGet(*this, parameter, value, address);
}

bool ModelObject::childOverrideParameterGet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                            const GlobalAddress& address)
{
    return parent_ != nullptr && parent_->childOverrideParameterGet(object, parameter, value, address);
}

void ModelObject::adjustParameterFlags(ParameterBase& parameter, std::uint32_t& flags)
{
    if (parent_ != nullptr)
        parent_->childAdjustParameterFlags(*this, parameter, flags);
}

void ModelObject::childAdjustParameterFlags(ModelObject& object, ParameterBase& parameter, std::uint32_t& flags)
{
    if (parent_ != nullptr)
        parent_->childAdjustParameterFlags(object, parameter, flags);
}

bool ModelObject::requestSensorUpdate(ParameterBase& parameter)
{
    return refreshSensor(parameter);
}

bool ModelObject::childRefreshSensor(ModelObject& object, ParameterBase& parameter)
{
    return parent_ != nullptr && parent_->childRefreshSensor(object, parameter);
}

// ---- events ---------------------------------------------------------------

void ModelObject::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    // Three stages in a fixed order: the bound device controls, the object's own listeners, then
    // the ancestors. The bindings are served first, so a listener that stops the notice does not
    // keep the value from the device.
    if (ext_) {
        // The value goes to every binding of the parameter as one read gives
        // it, made here once and only when a binding sends: the owner's
        // access check and read hook (a host's override) apply, and a
        // write-only parameter is read too, since only the device shows it.
        std::optional<AnyValue> value;
        for (auto& [bound, binding] : ext_->parameterBindings) {
            if (bound != &parameter || !binding->sendsSet(changed))
                continue;
            if (!value)
                value = parameter.getAnyValue(kAdministratorAddress, {.force = true});
            binding->toDevice(changed, *value);
        }
    }
    if (!fireOwn<ObjectEvent::ParameterChanged>(parameter, changed, address))
        return;
    // A change of a sensor is told to the object's own listeners but does not climb.
    if (parent_ != nullptr && !parameter.isSensor())
        parent_->childParameterChanged(*this, parameter, changed, address);
}

void ModelObject::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                        const GlobalAddress& address)
{
    // As in the other climbing notices below, this object's listeners hear it first and can end
    // the climb, because the parent is called only when fireOwn returns true.
    if (fireOwn<ObjectEvent::ChildParameterChanged>(object, parameter, changed, address) && parent_ != nullptr)
        parent_->childParameterChanged(object, parameter, changed, address);
}

void ModelObject::onAttributeChanged(AttributeBase& attribute, const GlobalAddress& address)
{
    if (fireOwn<ObjectEvent::AttributeChanged>(attribute, address) && parent_ != nullptr)
        parent_->childAttributeChanged(*this, attribute, address);
}

void ModelObject::childAttributeChanged(ModelObject& object, AttributeBase& attribute, const GlobalAddress& address)
{
    if (fireOwn<ObjectEvent::ChildAttributeChanged>(object, attribute, address) && parent_ != nullptr)
        parent_->childAttributeChanged(object, attribute, address);
}

void ModelObject::onParameterAttributeChanged(ParameterBase& parameter, std::uint16_t attributeId,
                                              const GlobalAddress& address)
{
    if (!fireOwn<ObjectEvent::ParameterAttributeChanged>(parameter, attributeId, address))
        return;
    // A change of attribute 1 can change what getName returns, and the index would then still hold
    // the parameter under its former name. That name is no longer known here, so the entry is
    // searched by the parameter's pointer. Without an index there is nothing to correct.
    if (attributeId == 1 && ext_ && ext_->index) {
        for (auto entry = ext_->index->begin(); entry != ext_->index->end(); ++entry)
            if (entry->second[slotOf(MemberKind::Parameter)] == &parameter) {
                // A copy, since removeMemberName may erase the entry that holds the name. The loop
                // has to end after that, as its iterator may be gone with the entry.
                const std::string oldName = entry->first;
                removeMemberName(MemberKind::Parameter, oldName);
                break;
            }
        registerMemberName({MemberKind::Parameter, &parameter}, parameter.getName());
    }
    if (parent_ != nullptr)
        parent_->childParameterAttributeChanged(*this, parameter, attributeId, address);
}

void ModelObject::childParameterAttributeChanged(ModelObject& object, ParameterBase& parameter,
                                                 std::uint16_t attributeId, const GlobalAddress& address)
{
    if (fireOwn<ObjectEvent::ChildParameterAttributeChanged>(object, parameter, attributeId, address) &&
        parent_ != nullptr)
        parent_->childParameterAttributeChanged(object, parameter, attributeId, address);
}

void ModelObject::onObjectIdChanged(std::uint32_t oldId, std::uint32_t newId)
{
    // The tree notices climb under one method name instead of switching to a child form, as the id
    // or object they carry already says what is meant. An exception thrown on the way up comes
    // back to changeChildId, which restores the old id.
    if (fireOwn<ObjectEvent::ObjectIdChanged>(oldId, newId) && parent_ != nullptr)
        parent_->onObjectIdChanged(oldId, newId);
}

void ModelObject::onObjectRenamed(ModelObject* object, const MString& oldPath)
{
    if (fireOwn<ObjectEvent::ObjectRenamed>(object, oldPath) && parent_ != nullptr)
        parent_->onObjectRenamed(object, oldPath);
}

void ModelObject::onObjectNotification(const AnyValue& a, const AnyValue& b)
{
    if (fireOwn<ObjectEvent::ObjectNotification>(a, b) && parent_ != nullptr)
        parent_->childObjectNotification(*this, a, b);
}

void ModelObject::childObjectNotification(ModelObject& object, const AnyValue& a, const AnyValue& b)
{
    if (fireOwn<ObjectEvent::ChildObjectNotification>(object, a, b) && parent_ != nullptr)
        parent_->childObjectNotification(object, a, b);
}

void ModelObject::onObjectAdded(ModelObject* object)
{
    // Runs before addChild has finished. An exception from any level goes back to addChild, which
    // takes the object out again.
    if (fireOwn<ObjectEvent::ObjectAdded>(object) && parent_ != nullptr)
        parent_->onObjectAdded(object);
}

void ModelObject::onObjectRemoved(std::uint32_t id)
{
    if (fireOwn<ObjectEvent::ObjectRemoved>(id) && parent_ != nullptr)
        parent_->onObjectRemoved(id);
}

void ModelObject::onObjectModified(ModelObject* object)
{
    if (fireOwn<ObjectEvent::ObjectModified>(object) && parent_ != nullptr)
        parent_->onObjectModified(object);
}

void ModelObject::onObjectRemoving(ModelObject* object)
{
    if (fireOwn<ObjectEvent::ObjectRemoving>(object) && parent_ != nullptr)
        parent_->onObjectRemoving(object);
}

void ModelObject::onObjectModifying(ModelObject* object)
{
    if (fireOwn<ObjectEvent::ObjectModifying>(object) && parent_ != nullptr)
        parent_->onObjectModifying(object);
}

void ModelObject::broadcast(const AnyValue& a, const AnyValue& b)
{
    // A copy: a child may change the list while it handles the broadcast.
    const std::vector<ModelObject*> children = getChildren();
    for (ModelObject* c : children)
        c->broadcast(a, b);
}

void ModelObject::onCommandExecuted(ExecCommand& command, const std::vector<AnyValue>& arguments, AnyValue& result,
                                    const GlobalAddress& address)
{
    if (!fireOwn<ObjectEvent::CommandExecuted>(command, arguments, result, address))
        return;
    // Climbs through getParent, which throws on an object without a parent. A command notice
    // therefore needs something above, a listener or an ancestor, that ends the climb.
    getParent()->childCommandExecuted(*this, command, arguments, result, address);
}

void ModelObject::childCommandExecuted(ModelObject& object, ExecCommand& command,
                                       const std::vector<AnyValue>& arguments, AnyValue& result,
                                       const GlobalAddress& address)
{
    if (!fireOwn<ObjectEvent::ChildCommandExecuted>(object, command, arguments, result, address))
        return;
    getParent()->childCommandExecuted(object, command, arguments, result, address);
}

void ModelObject::onEventRaised(const AnyValue& a, const AnyValue& b, const AnyValue& c)
{
    if (fireOwn<ObjectEvent::EventRaised>(a, b, c) && parent_ != nullptr)
        parent_->childEventRaised(*this, a, b, c);
}

void ModelObject::childEventRaised(ModelObject& object, const AnyValue& a, const AnyValue& b, const AnyValue& c)
{
    if (fireOwn<ObjectEvent::ChildEventRaised>(object, a, b, c) && parent_ != nullptr)
        parent_->childEventRaised(object, a, b, c);
}

void ModelObject::onWireChanged(const Wire& wire, bool added)
{
    if (fireOwn<ObjectEvent::WireChanged>(wire, added) && parent_ != nullptr)
        parent_->childWireChanged(*this, wire, added);
}

void ModelObject::childWireChanged(ModelObject& object, const Wire& wire, bool added)
{
    if (fireOwn<ObjectEvent::ChildWireChanged>(object, wire, added) && parent_ != nullptr)
        parent_->childWireChanged(object, wire, added);
}

void ModelObject::onInitializeBegin(CreationContext* context, const MemberInfo* info,
                                    const ModelObjectSettings& settings)
{
    // The three notices about initializing and recreating stay with the object itself: the result
    // of fireOwn is not used and the parent is not called.
    fireOwn<ObjectEvent::InitializeBegin>(context, info, settings);
}

void ModelObject::onInitializeEnd() { fireOwn<ObjectEvent::InitializeEnd>(); }

void ModelObject::onRecreated() { fireOwn<ObjectEvent::Recreated>(); }

} // namespace XModel

namespace XModel {

// Index 3 in an empty table makes four slots, of which 0 to 2 stay empty and are given out first
// by nextFreeBindingIndex. A slot in use is taken over: its name changes, and an abstraction it
// owned is let go. With owned false the slot only refers to the abstraction, which someone else
// must keep alive.
void ModelObject::addDeviceAbstraction(std::uint32_t index, const std::string& name, DeviceAbstraction* da, bool owned)
{
    std::vector<DABinding>& table = extension().daBindings;
    if (index >= table.size())
        table.resize(static_cast<std::size_t>(index) + 1);
    DABinding& slot = table[index];
    slot.name = name;
    slot.da = da;
    slot.owned.reset(owned ? da : nullptr);
}

bool ModelObject::hasDeviceAbstraction(const std::string& name) const
{
    if (!ext_)
        return false;
    // An empty slot may still carry a name, so the abstraction is tested as well as the name.
    for (const DABinding& b : ext_->daBindings)
        if (b.da && b.name == name)
            return true;
    return false;
}

DeviceAbstraction& ModelObject::getDeviceAbstraction(const std::string& name) const
{
    return *getBinding(getDeviceAbstractionIndex(name)).da;
}

DeviceAbstraction& ModelObject::getDeviceAbstractionByIndex(std::uint32_t index) const
{
    return *getBinding(index).da;
}

// When several slots have the name, the lowest one is found.
std::uint32_t ModelObject::getDeviceAbstractionIndex(const std::string& name) const
{
    if (ext_)
        for (std::uint32_t i = 0; i < ext_->daBindings.size(); ++i)
            if (ext_->daBindings[i].da && ext_->daBindings[i].name == name)
                return i;
    throw BadDeviceAbstractionException(0, name, "NOT FOUND");
}

// The lookups by index and by name both end here, so this check is what allows them to dereference
// the abstraction. An index past the table and an empty slot are reported alike.
ModelObject::BoundAbstraction ModelObject::getBinding(std::uint32_t index) const
{
    if (!ext_ || index >= ext_->daBindings.size() || !ext_->daBindings[index].da)
        throw BadDeviceAbstractionException(index, "", "");
    const DABinding& b = ext_->daBindings[index];
    return {index, b.name, b.da, b.owned != nullptr};
}

void ModelObject::getBindingIndices(std::vector<std::uint32_t>& out) const
{
    out.clear();
    if (ext_)
        for (std::uint32_t i = 0; i < ext_->daBindings.size(); ++i)
            if (ext_->daBindings[i].da)
                out.push_back(i);
}

// A null da is not matched with an empty slot; the answer is false. An abstraction bound in
// several slots is reported with the lowest.
bool ModelObject::findBindingOfDA(const DeviceAbstraction* da, std::uint32_t& index, std::string& name) const
{
    if (ext_)
        for (std::uint32_t i = 0; i < ext_->daBindings.size(); ++i)
            if (ext_->daBindings[i].da != nullptr && ext_->daBindings[i].da == da) {
                index = i;
                name = ext_->daBindings[i].name;
                return true;
            }
    return false;
}

// Looks here first and then in each ancestor, so the nearest abstraction of a name wins. The
// holder comes back in object, and the index counts in that holder's table, not in this one's. On
// failure the result is null and object is the last ancestor tried.
DeviceAbstraction* ModelObject::resolveDAPath(const std::string& name, const ModelObject*& object,
                                              std::uint32_t& index) const
{
    object = this;
    index = 0;
    while (!object->hasDeviceAbstraction(name)) {
        if (!object->hasParent())
            return nullptr;
        object = object->getParent();
    }
    index = object->getDeviceAbstractionIndex(name);
    return object->getBinding(index).da;
}

void ModelObject::daParameterChanged(const std::string& bindingName, const std::string& controlName,
                                     const DAParameterIndex& elementIndex)
{
    DeviceAbstraction& da = getDeviceAbstraction(bindingName);
    da.onParameterChangedById(da.parameterId(controlName), elementIndex);
}

// A change of a control that has bindings ends here. Only an unbound one is passed on, first to
// this object's own childDAValueChanged and from there upwards.
void ModelObject::onDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c, DAParameterBase& control)
{
    if (control.hasBindings())
        return;
    childDAValueChanged(a, b, c, control);
}

void ModelObject::childDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c,
                                      DAParameterBase& control)
{
    if (hasParent())
        getParent()->childDAValueChanged(a, b, c, control);
}

std::vector<ModelObject::BoundAbstraction> ModelObject::getDeviceAbstractionBindings() const
{
    std::vector<BoundAbstraction> out;
    if (ext_)
        for (std::size_t i = 0; i < ext_->daBindings.size(); ++i) {
            const DABinding& b = ext_->daBindings[i];
            if (b.da)
                out.push_back({static_cast<std::uint32_t>(i), b.name, b.da, b.owned != nullptr});
        }
    return out;
}

std::vector<const ParameterBinding*> ModelObject::getParameterBindings() const
{
    std::vector<const ParameterBinding*> out;
    if (ext_)
        for (const auto& entry : ext_->parameterBindings)
            out.push_back(entry.second.get());
    return out;
}

// The parameter and the abstraction slot are looked up before anything is stored, so a wrong index
// throws and leaves no trace. The slot is one of this object's own table. The object must be
// attached to a tree, since the binding takes the library context from the root.
ParameterBinding& ModelObject::addParameterBinding(std::uint16_t parameterIndex, std::uint32_t bindingIndex,
                                                  std::uint32_t controlId, const std::string& script,
                                                  std::uint32_t flags, const DAParameterIndex& elementIndex)
{
    ParameterBase& parameter = getParameter(parameterIndex, kAdministratorAddress);
    DeviceAbstraction& da = getDeviceAbstractionByIndex(bindingIndex);
    ParameterBindingInfo info;
    info.parameterIndex = parameterIndex;
    info.bindingIndex = static_cast<std::int32_t>(bindingIndex);
    info.daParameterId = static_cast<std::int32_t>(controlId);
    info.elementIndex = elementIndex;
    info.script = script;
    info.flags = flags;
    ModelRoot* root = getRoot();
    auto binding = std::make_unique<ParameterBinding>(root ? root->getLibContext() : getLibContext(), this,
                                                      parameter, da, std::move(info));
    // Taken before the pointer is moved into the list. The binding itself stays where it is when
    // the list grows, so the reference handed back remains good as long as the binding exists.
    ParameterBinding& added = *binding;
    // The parameter's address is the key by which onParameterChanged finds the bindings to serve.
    extension().parameterBindings.emplace_back(&parameter, std::move(binding));
    if (parameter.isSensor())
        parameter.setSensorSource(&added);
    return added;
}

// Only queues the binding, as its abstraction and parameter need not exist yet. The definition is
// kept as a pointer and must live until createBindings has run. The variables are read from the
// context now, so later changes there have no effect.
void ModelObject::bindDAParameter(const std::string& parameterName, const std::string& bindingName,
                                  const DAParameterIndex& elementIndex, const BindingDefinition& definition,
                                  const MemberInfo& context)
{
    PendingBinding pending{parameterName, bindingName, elementIndex, &definition, {}};
    const std::string& names = definition.resolve;
    std::size_t i = 0;
    // Splits a list of names parted by blanks or commas. In "a, b" the name a ends at 1, positions
    // 1 and 2 are skipped, and b runs from 3 to the end at 4. Doubled or trailing separators do no
    // harm. A name the context does not know is left out without an error.
    while (i < names.size()) {
        if (names[i] == ' ' || names[i] == ',') {
            ++i;
            continue;
        }
        std::size_t end = names.find_first_of(" ,", i);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(i, end - i);
        AnyValue value;
        if (context.getVariable(name, value))
            pending.variables.emplace_back(name, value);
        i = end;
    }
    extension().pendingBindings.push_back(std::move(pending));
}

// Works through the queue from the front and drops an entry only when its binding is complete. If
// one throws, those before it are in place, and it stays first in the queue together with the
// rest, so a further call starts with it again.
void ModelObject::createBindings()
{
    if (!ext_)
        return;
    auto& pending = ext_->pendingBindings;
    while (!pending.empty()) {
        PendingBinding& p = pending.front();
        // What the class file's binding names, for the errors below: neither
        // the abstraction's nor the parameter's own text says whose binding
        // it was.
        const auto concern = [&] {
            return " (object \"" + getPath() + "\", parameter \"" + p.parameterName + "\", device abstraction \"" +
                   p.bindingName + "\", DAParameter \"" + p.definition->getDAParameterName() + "\")";
        };
        const ModelObject* holder = nullptr;
        std::uint32_t index = 0;
        DeviceAbstraction* found = resolveDAPath(p.bindingName, holder, index);
        if (found == nullptr)
            throwLocatedAt("Unable to create binding." + concern(), kModelObjectSource, __LINE__);
        DeviceAbstraction& da = *found;
        // Found on an ancestor: bound here too, so the next lookup stops here.
        if (holder != this) {
            // The index found so far counts in the ancestor's table, while addParameterBinding
            // looks in this object's, so it is replaced by a slot here. The slot does not own the
            // abstraction, which stays with its holder.
            index = nextFreeBindingIndex();
            addDeviceAbstraction(index, p.bindingName, &da, false);
        }
        std::uint16_t parameterIndex = 0;
        std::uint32_t controlId = 0;
        try {
            parameterIndex = getParameterIndex(p.parameterName, kAdministratorAddress);
            controlId = da.parameterId(p.definition->getDAParameterName());
        } catch (XModelException& e) {
            // Adds the details to the exception in flight and throws that same object again, so
            // its type is kept for handlers further out.
            e << concern();
            throw;
        }
        ParameterBinding& binding = addParameterBinding(parameterIndex, index, controlId, p.definition->getScript(),
                                                        p.definition->getFlags(), p.elementIndex);
        // The variables are moved out while the entry still exists; the erase in the next line
        // ends p, and nothing may use it after that.
        binding.setResolvedVariables(std::move(p.variables));
        pending.erase(pending.begin());
    }
}

std::vector<DeviceAbstraction*> ModelObject::getBoundDeviceAbstractions() const
{
    std::vector<DeviceAbstraction*> out;
    if (ext_)
        for (const DABinding& b : ext_->daBindings)
            if (b.da)
                out.push_back(b.da);
    return out;
}

// The first gap is used before the table grows: with slots 0 and 2 filled the result is 1, with 0
// and 1 filled it is 2, one past the end. The slot is not reserved, so two calls in a row give the
// same index unless it is filled in between.
std::uint32_t ModelObject::nextFreeBindingIndex() const
{
    if (!ext_)
        return 0;
    const auto& table = ext_->daBindings;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!table[i].da)
            return static_cast<std::uint32_t>(i);
    return static_cast<std::uint32_t>(table.size());
}

} // namespace XModel
