// The tree of model objects: adding, removing, renaming and finding
// children, lookups by path, visiting the parameters of a subtree and
// object ids for new children.

#include "Structure/Object/ModelObject.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Object/ModelObjectInternal.h"

#include <algorithm>

namespace XModel {

// Keeps the tree as a child list in each parent's extension and a parent_ pointer in each child,
// with the name lookup, the root's ids and the root's cost total kept in step. Adding links the
// child, asks the root, and only then enters name and cost; removal goes through destroyChild,
// which undoes these. Lookups by name rest on findMember and lookups by id scan the children,
// while path lookups split at slashes and recurse.
const std::vector<ModelObject*>& ModelObject::getChildren() const
{
    return ext_ ? ext_->children : emptyList<ModelObject*>();
}

// On success the tree owns the child and destroyChild deletes it later; when this throws, the
// child stays with the caller. Names are compared as the administrator sees them, so a sibling
// hidden from other addresses still counts as a duplicate.
void ModelObject::addChild(ModelObject* child)
{
    if (hasChild(child->name_, kAdministratorAddress))
        throw BadObjectException(child->name_);
    if (child->parent_ != nullptr && child->parent_ != this)
        throw ParentPoAlreadySetException();
    const std::uint32_t id = allocateObjectId();
    const std::uint32_t oldId = child->id_;
    // Id and parent are set before onObjectAdded, so the root is handed a child that is already
    // linked under its new id.
    child->id_ = id;
    Extension& e = extension();
    e.children.push_back(child);
    child->parent_ = this;
    try {
        onObjectAdded(child);
    } catch (...) {
        // The root refused the id: the object is not ours after all.
        e.children.pop_back();
        child->parent_ = nullptr;
        child->id_ = oldId;
        throw;
    }
    // Name and cost come after the root's consent, which is why the catch block has neither to
    // undo.
    registerMemberName({MemberKind::Child, child}, child->name_);
    joinCount(*child);
}

ModelRoot& ModelObject::countingRoot()
{
    // Only a root starts a count, and only its tree's objects join it.
    ModelObject* top = this;
    while (top->parent_ != nullptr)
        top = top->parent_;
    // The cast is unchecked, so this may run only for an object whose topmost ancestor is a
    // ModelRoot. The callers make sure by testing counted_ first.
    return static_cast<ModelRoot&>(*top);
}

DesignCost ModelObject::markSubtree(ModelObject& top, bool counted)
{
    DesignCost cost;
    // An explicit stack replaces recursion. The mark and the cost cover top itself as well as its
    // descendants.
    std::vector<ModelObject*> open{&top};
    while (!open.empty()) {
        ModelObject* next = open.back();
        open.pop_back();
        next->counted_ = counted;
        cost += costOfObject(*next);
        for (ModelObject* child : next->getChildren())
            open.push_back(child);
    }
    return cost;
}

void ModelObject::joinCount(ModelObject& child)
{
    // recount takes the cost before and the cost after, so an empty first argument adds the
    // subtree. A subtree already marked is skipped and cannot be added twice.
    if (counted_ && !child.counted_)
        countingRoot().recount({}, markSubtree(child, true));
}

void ModelObject::leaveCount(ModelObject& child)
{
    // The child climbs its own parent_ chain to the root, so this must run while it is still alive
    // and linked.
    if (child.counted_)
        child.countingRoot().recount(markSubtree(child, false), {});
}

// Works as a scope guard: the constructor records the object's cost, the destructor reports old
// and new cost together. The object has to outlive the guard, and nothing is reported unless it is
// counted at both ends.
ModelObject::OwnCostChange::OwnCostChange(ModelObject& object) : object_(object), counted_(object.counted_)
{
    if (counted_)
        before_ = costOfObject(object);
}

ModelObject::OwnCostChange::~OwnCostChange()
{
    if (counted_ && object_.counted_)
        object_.countingRoot().recount(before_, costOfObject(object_));
}

void ModelObject::collectIds(std::vector<std::uint32_t>& ids) const
{
    ids.push_back(id_);
    for (const ModelObject* child : getChildren())
        child->collectIds(ids);
}

// The pointer must be a direct child, since the result of find is erased unchecked. The ids of the
// whole subtree are gathered first because onObjectRemoved is called after the delete, when the
// objects can no longer be asked.
void ModelObject::destroyChild(ModelObject* child)
{
    std::vector<std::uint32_t> ids;
    child->collectIds(ids);
    const std::string name = child->name_;
    auto& children = ext_->children;
    leaveCount(*child);
    children.erase(std::find(children.begin(), children.end(), child));
    removeMemberName(MemberKind::Child, name);
    delete child;
    for (const std::uint32_t id : ids)
        onObjectRemoved(id);
}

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
    // Announced while the child is still intact; its wires go next, found by its name.
    onObjectRemoving(child);
    if (removeWires)
        removeWiresOfChild(child->name_);
    destroyChild(child);
}

void ModelObject::removeAllChildren(bool removeWires)
{
    // The list is read afresh in each round because destroyChild shrinks it.
    while (!getChildren().empty()) {
        ModelObject* child = getChildren().back();
        onObjectRemoving(child);
        if (removeWires)
            removeWiresOfChild(child->name_);
        destroyChild(child);
    }
}

void ModelObject::changeChildId(std::uint32_t oldId, std::uint32_t newId)
{
    ModelObject& child = getChild(oldId, kAdministratorAddress);
    // This looks at siblings only; a clash elsewhere in the tree is for onObjectIdChanged to
    // refuse by throwing.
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

void ModelObject::renameChild(const std::string& oldName, const std::string& newName, bool renameInWires)
{
    ModelObject& child = findChild(oldName, kAdministratorAddress);
    if (hasChild(newName, kAdministratorAddress))
        throw BadObjectException(newName);
    if (renameInWires && ext_)
        ext_->wiring.renameChild(oldName, newName);
    // The old path has to be built before name_ changes, since onObjectRenamed passes it on.
    // Renaming a child to its present name is refused above, because hasChild finds the child
    // itself.
    std::string oldPath;
    child.appendPath(oldPath);
    child.name_ = newName;
    removeMemberName(MemberKind::Child, oldName);
    registerMemberName({MemberKind::Child, &child}, newName);
    onObjectRenamed(&child, MString(oldPath));
}

void ModelObject::getChildNames(std::vector<std::string>& out, const GlobalAddress& address) const
{
    // Cleared before the access check, so a refused address gets an empty list and no leftovers.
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
    // With noThrow false the pointer version throws rather than return null, so the dereference is
    // sound.
    return *findChild(name, false, address);
}

ModelObject& ModelObject::getChild(std::uint32_t id, const GlobalAddress& address) const
{
    if (hasAccess(address, kRead))
        for (ModelObject* c : getChildren())
            if (c->id_ == id && c->hasAccess(address, kRead))
                return *c;
    // An unknown id and a refused address end in the same exception.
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

// From any object "/a/b" goes to the object with id 1, then to "a", then to "b". "/" alone gives
// that top object, "a/" gives "a" itself, and a missing step gives null.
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

ParameterBase* ModelObject::findParameterByPath(const std::string& path, const GlobalAddress& address) const
{
    // Splits at the last slash: "/a/b/gain" becomes object "/a/b" and parameter "gain". For
    // "/gain" the object part is empty, which stands for the top object and is handled apart from
    // findObjectByPath.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return findParameter(path, true, address);
    const std::string objectPath = path.substr(0, slash);
    const ModelObject* object =
        objectPath.empty() ? &getRoot()->getChild(1, kAdministratorAddress) : findObjectByPath(objectPath, address);
    return object == nullptr ? nullptr : object->findParameter(path.substr(slash + 1), true, address);
}

void ModelObject::accept(ParameterVisitor& visitor)
{
    // Slots of the table may be null where an index is unused.
    for (ParameterBase* p : parameters_)
        if (p != nullptr)
            visitor.visit(*p);
    for (ModelObject* c : getChildren())
        c->accept(visitor);
}

std::uint32_t ModelObject::allocateObjectId() { return getRoot()->nextFreeObjectId(); }

} // namespace XModel
