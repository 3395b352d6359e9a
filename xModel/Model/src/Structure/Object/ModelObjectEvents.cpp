// The events a model object announces to its listeners and then up the
// tree.

#include "Structure/Object/ModelObject.h"

#include "ParameterCore/ParameterBase.h"
#include "Structure/Object/ModelObjectInternal.h"

#include <optional>

namespace XModel {

void ModelObject::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    if (ext_) {
        // The value goes to every binding of the parameter as one read gives
        // it, made here once and only when a binding sends: the owner's
        // access check and read hook (a host's override) apply, and a
        // write-only parameter is read too, since only the device shows it.
        std::optional<AnyValue> value;
        ext_->bindings.forEachOf(parameter, [&](ParameterBinding& binding) {
            if (!binding.sendsSet(changed))
                return;
            if (!value)
                value = parameter.getAnyValue(kAdministratorAddress, {.force = true});
            binding.toDevice(changed, *value);
        });
    }
    if (!fireOwn<ObjectEvent::ParameterChanged>(parameter, changed, address))
        return;
    if (parent_ != nullptr && !parameter.isSensor())
        parent_->childParameterChanged(*this, parameter, changed, address);
}

void ModelObject::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                        const GlobalAddress& address)
{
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
    if (attributeId == 1 && ext_ && ext_->index) {
        if (const std::string* entered = ext_->index->nameOf(MemberKind::Parameter, &parameter)) {
            const std::string oldName = *entered;
            removeMemberName(MemberKind::Parameter, oldName);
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
    fireOwn<ObjectEvent::InitializeBegin>(context, info, settings);
}

void ModelObject::onInitializeEnd() { fireOwn<ObjectEvent::InitializeEnd>(); }

void ModelObject::onRecreated() { fireOwn<ObjectEvent::Recreated>(); }

} // namespace XModel
