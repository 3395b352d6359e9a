#pragma once

#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/testsupport/HookLog.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel::testsupport {

// A device that logs what reaches it at the root: values about to change,
// sets and reads it may take over, flag questions and sensor requests that
// nobody below answered.
class ObservingDevice final : public Device {
public:
    ObservingDevice(LibContext* context, HookLog& log) : Device(context, 77, "velmor.test.Box", "dev"), log_(log) {}

    void deviceParameterAboutToChange(ModelObject&, ParameterBase&, AnyValue& value,
                                      const GlobalAddress& address) override
    {
        log_.note(HookLog::Hook::AboutToChange, false, 0, address.session.number);
        if (log_.rewrite)
            log_.rewrite(value);
    }
    bool deviceOverrideParameterSet(ModelObject&, ParameterBase&, AnyValue&, bool& changed,
                                    const GlobalAddress& address) override
    {
        log_.note(HookLog::Hook::OverrideSet, changed, 0, address.session.number);
        return log_.takeOverSets;
    }
    bool deviceOverrideParameterGet(ModelObject&, ParameterBase&, AnyValue& value,
                                    const GlobalAddress& address) override
    {
        log_.note(HookLog::Hook::OverrideGet, false, 0, address.session.number);
        if (!log_.replaceOnGet)
            return false;
        log_.replaceOnGet(value);
        return true;
    }
    void childAdjustParameterFlags(ModelObject& object, ParameterBase& parameter, std::uint32_t& flags) override
    {
        log_.note(HookLog::Hook::AdjustFlags, false, 0, 0);
        Device::childAdjustParameterFlags(object, parameter, flags);
        flags |= log_.flagsAdded;
    }
    bool childRefreshSensor(ModelObject& object, ParameterBase& parameter) override
    {
        log_.note(HookLog::Hook::Sensor, false, 0, 0);
        return Device::childRefreshSensor(object, parameter);
    }

private:
    HookLog& log_;
};

// An object that logs the reads of its parameters; otherwise a plain object.
class ReadLoggingObject final : public ModelObject {
public:
    ReadLoggingObject(HookLog& log, const std::string& name) : ModelObject(0, "velmor.test.Box", name), log_(log) {}
    void onParameterRead(std::uint16_t id, ParameterBase&) override { log_.note(HookLog::Hook::Read, false, id, 0); }

private:
    HookLog& log_;
};

// A real owner for parameters under test: the object /a/b of a device,
// active, with the object id asked for. The hooks its parameters set off
// are logged where the tree delivers them: the device hears what bubbles
// to the root, listeners on the object hear its change events, the object
// itself its reads. Rights are granted on its parent "a" and reach the
// object by inheritance.
class ObservedOwner : public HookLog {
public:
    explicit ObservedOwner(LibContext* context = nullptr, std::uint32_t objectId = 5) : device(context, *this)
    {
        holder_ = &child(device.getRootObject(), "a");
        auto owned = std::make_unique<ReadLoggingObject>(*this, "b");
        holder_->addChild(owned.get());
        object_ = owned.release();
        if (object_->getObjectId() != objectId)
            holder_->changeChildId(object_->getObjectId(), objectId);
        device.getRootObject().setActive(true);
        ListenerRegistry& listeners = device.listeners();
        listeners.add<ObjectEvent::ParameterChanged>(
            *object_, this, [this](ParameterBase&, bool changed, const GlobalAddress& address) {
                note(Hook::Changed, changed, 0, address.session.number);
            });
        listeners.add<ObjectEvent::ParameterAttributeChanged>(
            *object_, this, [this](ParameterBase&, std::uint16_t id, const GlobalAddress& address) {
                note(Hook::AttributeChanged, false, id, address.session.number);
            });
    }
    ObservedOwner(const ObservedOwner&) = delete;
    ObservedOwner& operator=(const ObservedOwner&) = delete;

    // The owner of the parameters.
    ModelObject& object() { return *object_; }
    // Its parent, /a.
    ModelObject& holder() { return *holder_; }

    // Rights (1 read, 2 write, 3 both) of a session; the administrator has
    // every right, other sessions none until granted.
    void grant(std::uint16_t session, std::uint32_t rights)
    {
        const RightsTable* own = holder_->getSpecifiedRights();
        RightsTable table = own ? *own : ModelObject::freshRightsTable();
        if (table.size() <= session)
            table.resize(std::size_t{session} + 1);
        // Sessions past the parent's table keep the effective word given.
        table[session].effective = rights;
        table[session].granted = rights;
        holder_->setSpecifiedRights(table);
        holder_->propagateRights(device.getRootObject().effectiveRightsTable());
    }

    // A new plain child of the parent, active like the tree.
    static ModelObject& child(ModelObject& parent, const std::string& name)
    {
        auto object = std::make_unique<ModelObject>(0, "velmor.test.Box", name);
        parent.addChild(object.get());
        object->setActive(parent.isActive());
        return *object.release();
    }

    ObservingDevice device;

private:
    ModelObject* holder_ = nullptr;
    ReadLoggingObject* object_ = nullptr;
};

} // namespace XModel::testsupport
