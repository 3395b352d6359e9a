// Taking the children of an object out of the tree and putting them back.

#include "Structure/Object/ModelObject.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/ModelRoot.h"

#include <algorithm>

namespace XModel {

ModelObject::DetachedChildren ModelObject::detachAllChildren()
{
    DetachedChildren detached;
    // Wires touching a child are collected first and removed afterwards, because removing them
    // here would change the list being walked. The break keeps a wire between two children from
    // being listed twice.
    for (const Wire& w : getWires())
        for (const ModelObject* child : getChildren())
            if (w.source.path == child->name_ || w.target.path == child->name_) {
                detached.wires.push_back(w);
                break;
            }
    for (const Wire& w : detached.wires)
        removeWire(w);
    // Children are taken from the back, so a, b, c are collected as c, b, a and reversed at the
    // end.
    while (!getChildren().empty()) {
        ModelObject* child = getChildren().back();
        onObjectRemoving(child);
        // The root's table and the listeners on the way up hear of each id.
        unregisterSubtree(*child);
        leaveCount(*child);
        ext_->children.pop_back();
        removeMemberName(MemberKind::Child, child->name_);
        child->parent_ = nullptr;
        detached.children.emplace_back(child);
    }
    // Back in the order they had.
    std::reverse(detached.children.begin(), detached.children.end());
    return detached;
}

void ModelObject::unregisterSubtree(ModelObject& object)
{
    // Descendants go before the object itself, the opposite order to announceSubtree.
    for (ModelObject* child : object.getChildren())
        unregisterSubtree(*child);
    ModelRoot* root = nullptr;
    try {
        root = getRoot();
    } catch (const ParentPoNotSetException&) {
        // Without a root there is no table to take the id out of.
        return;
    }
    // The id may be registered for a different object, so it is removed only if the root's entry
    // is this very one.
    if (root->hasChild(object.id_, kAdministratorAddress) &&
        &root->getChild(object.id_, kAdministratorAddress) == &object)
        onObjectRemoved(object.id_);
}

void ModelObject::announceSubtree(ModelObject& object)
{
    object.parent_->onObjectAdded(&object);
    for (ModelObject* child : object.getChildren())
        announceSubtree(*child);
}

void ModelObject::attachChildren(DetachedChildren detached)
{
    for (std::unique_ptr<ModelObject>& child : detached.children) {
        // A name already in use ends the call: children attached before it stay, and those still
        // in the list are freed with it.
        if (hasChild(child->name_, kAdministratorAddress))
            throw BadObjectException(child->name_);
        ModelObject* object = child.release();
        object->parent_ = this;
        extension().children.push_back(object);
        registerMemberName({MemberKind::Child, object}, object->name_);
        joinCount(*object);
        announceSubtree(*object);
    }
    // Wires refer to children by name, so they return only once all children are back.
    for (const Wire& w : detached.wires)
        addWire(w);
}

} // namespace XModel
