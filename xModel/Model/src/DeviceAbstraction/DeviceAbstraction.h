#pragma once

#include "DeviceAbstraction/DAParameterBase.h"
#include "Stream/ModelStream.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class Device;
class DeviceAbstractionInterface;
class ModelObject;

// The device-side mirror of one DSP object: one parameter per control of
// its interface, its properties and the processing object that owns it.
// A write that changes nothing still reaches the sending, told so, while
// the abstraction is enabled and active; it becomes active with
// sendAllParameters.
//
// Thread contract: one thread at a time (the device's).
class XMODEL_API DeviceAbstraction {
public:
    // The interface declares the controls; it must outlive the abstraction.
    DeviceAbstraction(const DeviceAbstractionInterface& interface, std::string typeName, std::string name);
    DeviceAbstraction(const DeviceAbstraction&) = delete;
    DeviceAbstraction& operator=(const DeviceAbstraction&) = delete;
    virtual ~DeviceAbstraction();

    // Prepares the abstraction after creation; nothing here.
    virtual void initialize() {}
    // Becomes active and sends every element of every writable control.
    virtual void sendAllParameters();

    const std::string& getTypeName() const { return typeName_; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }

    // ParentPoNotSetException when none is set.
    ModelObject& parentPO() const;
    void setParentPO(ModelObject* object) { parent_ = object; }

    // Takes every property of the map over those held.
    virtual void configure(const ValueMap& properties);
    virtual void setProperty(const std::string& name, const AnyValue& value);
    const ValueMap& getProperties() const { return properties_; }
    // Sizes each parameter with the width and height properties its
    // definition names (1 when a property is absent, not numeric or below 1).
    virtual void completeSetup();
    // Called after the abstraction is read back and before its layout is
    // asked for; nothing here.
    virtual void completeRead() {}
    // Told after a whole design is built, once its object asks for no
    // further pass; nothing here.
    virtual void onModelCreationComplete() {}

    // The parameters whose flags share a bit with the mask (every one for
    // a mask of 0), in id order.
    std::vector<DAParameterBase*> getParameters(std::uint32_t flagMask) const;
    DAParameterBase& getParameter(std::uint32_t controlId) const;
    // The id of the control of that name; BadDAParameterException when none.
    std::uint32_t parameterId(const std::string& controlName) const;

    // Each converts the value through the control into the element and,
    // while enabled and active, hands the element to sendParameter with
    // whether it changed; the answer is whether it changed. An unknown id
    // throws BadDAParameterException.
    bool setParameterValue(std::uint32_t controlId, const AnyValue& value, const DAParameterIndex& index);
    bool setParameterValue(std::uint32_t controlId, double value, const DAParameterIndex& index);
    bool setParameterNumber(std::uint32_t controlId, double value, const DAParameterIndex& index);
    bool setParameterText(std::uint32_t controlId, const std::string& text, const DAParameterIndex& index);

    // A read-only control changed on the device's side: its element is
    // marked and the abstraction flushes.
    virtual void onParameterChanged(DAParameterBase& control, const DAParameterIndex& index);
    // Marks the element and passes the change on; the answer comes back.
    virtual bool onParameterChangedById(std::uint32_t controlId, const DAParameterIndex& index);

    // Numbers between the model's units and the device's; unchanged here.
    virtual double convertToFS(double value) const { return value; }
    virtual double convertFromFS(double value) const { return value; }

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    bool isActive() const { return active_; }

    // Name, properties, then per parameter its id and value record.
    virtual void write(ModelStream& stream) const;
    // Reads back what write wrote into the parameters of the same ids;
    // an id the abstraction lacks throws ModelStreamReadException.
    virtual void read(ModelStream& stream);

protected:
    // The element goes to the device; the answer is whether it was taken.
    virtual bool sendParameter(DAParameterBase& control, const DAParameterIndex& index, bool changed);
    // Hands on what a read-only control reported; nothing here.
    virtual void flush() {}

private:
    bool afterSet(DAParameterBase& control, const DAParameterIndex& index, bool changed);

    std::string typeName_;
    std::string name_;
    ModelObject* parent_ = nullptr;
    ValueMap properties_;
    std::map<std::uint32_t, std::unique_ptr<DAParameterBase>> parameters_;
    bool enabled_ = true;
    bool active_ = false;
};

// Makes the device's device abstractions from the interfaces registered
// with it, by type name.
//
// Thread contract: as the device.
class XMODEL_API DeviceAbstractionFactory {
public:
    // Makes an abstraction of an interface; the default makes the base class.
    using Creator = std::function<std::unique_ptr<DeviceAbstraction>(const DeviceAbstractionInterface&,
                                                                     const std::string& typeName,
                                                                     const std::string& name)>;

    // Knows the four system interfaces from the start.
    explicit DeviceAbstractionFactory(Device* device);
    DeviceAbstractionFactory(const DeviceAbstractionFactory&) = delete;
    DeviceAbstractionFactory& operator=(const DeviceAbstractionFactory&) = delete;
    virtual ~DeviceAbstractionFactory();

    // Registers an interface under its name, replacing one of that name.
    void registerInterface(std::unique_ptr<DeviceAbstractionInterface> interface, Creator creator = {});
    // "SystemSources" and "SystemSinks" (a port sized by "channels", 1 by
    // default), "Source" and "Sink" (one port, a "path" setting), in this
    // order.
    virtual void registerSystemInterfaces();
    bool hasInterface(const std::string& typeName) const;

    // By type name, for an object read back from a model stream; an
    // unknown type throws
    // UnknownDeviceAbstractionTypeException.
    virtual std::unique_ptr<DeviceAbstraction> create(const std::string& typeName, const std::string& name) const;
    // For a class being instantiated: of the definition's type, with the
    // definition's properties, then those of the object's settings, owned by
    // the object, initialised.
    virtual std::unique_ptr<DeviceAbstraction> create(const ValueMap& definitionProperties, std::uint32_t bindingIndex,
                                                      const std::string& name, const std::string& typeName,
                                                      ModelObject* owner, const ValueMap& settingsProperties) const;

    Device* getDevice() const { return device_; }

private:
    struct Entry {
        std::unique_ptr<DeviceAbstractionInterface> interface;
        Creator creator;
    };
    Device* device_;
    std::map<std::string, Entry> interfaces_;
};

} // namespace XModel
