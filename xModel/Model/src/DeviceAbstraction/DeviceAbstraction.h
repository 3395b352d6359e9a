#pragma once

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstractionOwner.h"
#include "Stream/ModelStream.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class Device;
class DeviceAbstractionInterface;
class ModelObject;

// The device-side mirror of one DSP object: one parameter per control of
// its declaration, its properties, the class member that declared it and
// the processing object that owns it. Read-only controls (reported by the
// device) are polled; every other one, ports included, is writable. A write
// that changes nothing still reaches the sending, told so, while the
// abstraction is enabled and active; it becomes active with
// sendAllParameters and stays so.
//
// Thread contract: one thread at a time (the device's).
class XMODEL_API DeviceAbstraction {
public:
    // Properties start as the declaration's settings with the context's
    // properties over them; one parameter per definition. The declaration
    // is copied from and may go afterwards.
    DeviceAbstraction(std::int32_t id, std::string name, const DeviceAbstractionInterface& declaration,
                      const DeviceAbstractionContext* context);
    // The same with id 0, no context and a type name of the caller's.
    DeviceAbstraction(const DeviceAbstractionInterface& declaration, std::string typeName, std::string name);
    DeviceAbstraction(const DeviceAbstraction&) = delete;
    DeviceAbstraction& operator=(const DeviceAbstraction&) = delete;
    virtual ~DeviceAbstraction();

    virtual void clearParameters();
    // Prepares the abstraction after creation; nothing here.
    virtual void initialize() {}
    virtual std::string getTypeName() const { return typeName_; }
    // Numbers between the model's units and the device's; unchanged here.
    virtual double convertToFS(double value) const { return value; }
    virtual double convertFromFS(double value) const { return value; }
    // Hands on what is pending: sendUpdate.
    virtual void flush() { sendUpdate(); }
    // Sizes each parameter that names a dimension setting from that
    // property's number (1 when absent, 0 or less counting as 1); a
    // parameter naming none keeps its size. A size of more than
    // DAParameterBase::kMaxElements elements throws DASizeException, naming
    // the abstraction, the parameter and the size, before any is resized.
    virtual void resizeParameters();
    // A read-only control is wanted from the device: its element is marked
    // for the next poll and the abstraction flushes. Nothing for others.
    virtual void onParameterChanged(DAParameterBase& control, const DAParameterIndex& index);
    // By id; BadDAParameterException for an id the abstraction lacks.
    virtual void onParameterChangedById(std::int32_t controlId, const DAParameterIndex& index);
    virtual const DeviceAbstractionContext* getContext() const { return context_; }
    // Becomes active and forces every element of every writable control
    // that is not a port through sendParameter, x running fastest.
    virtual void sendAllParameters();
    // Refreshes one element of a device-reported control; nothing here.
    virtual void updateMeters(std::int32_t controlId, const DAParameterIndex& index) {}
    // updateMeters for every marked element of every read-only control,
    // clearing the marks.
    virtual void poll(std::uint32_t elapsedMilliseconds);
    // The parameter count, the type name, the name, per parameter in id
    // order its id, value type id and record, then the properties.
    virtual void serialize(ModelStream& stream) const;
    // Replaces the parameters, type name, name and properties by what
    // serialize wrote; id, context and parent stay. A stream that fails
    // leaves the parameters read so far.
    virtual void deserialize(ModelStream& stream);
    // Lets go of a device service; nothing here.
    virtual void release() {}
    // A named command with its payload to the device's service; the base
    // has none and answers with an empty handle.
    virtual std::shared_future<std::string> sendCommand(const std::string& command, const std::string& payload);
    virtual void sendUpdate() {}
    // The element goes towards the device. Here: a read-only control goes to
    // the parent; another goes when forced or flagged 0x04, and stops with
    // true when flagged 0x08; otherwise it is flushed and handed to the
    // parent, whose answer comes back. ParentPoNotSetException without one.
    virtual bool sendParameter(DAParameterBase& control, const DAParameterIndex& index, bool force);

    std::int32_t getId() const { return id_; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    // The parent's path, "/" and the name.
    std::string getPath() const;

    // ParentPoNotSetException when none is set.
    DeviceAbstractionOwner& parentPO() const;
    DeviceAbstractionOwner* parentOrNull() const { return parent_; }
    void setParentPO(DeviceAbstractionOwner* object) { parent_ = object; }

    // Takes every property of the map over those held.
    void setProperties(const ValueMap& properties);
    void configure(const ValueMap& properties) { setProperties(properties); }
    void replaceProperties(const ValueMap& properties) { properties_ = properties; }
    virtual void setProperty(const std::string& name, const AnyValue& value);
    AnyValue getProperty(const std::string& name, const AnyValue& fallback) const;
    const ValueMap& getProperties() const { return properties_; }
    void completeSetup() { resizeParameters(); }
    // Called after the abstraction is read back and before its layout is
    // asked for; nothing here.
    virtual void completeRead() {}
    // Told after a whole design is built, once its object asks for no
    // further pass; nothing here.
    virtual void onModelCreationComplete() {}

    // Takes the parameter and files it under its id, as polled (read-only)
    // or writable; BadDAParameterException for an id already held.
    void addParameter(std::unique_ptr<DAParameterBase> parameter);
    // The parameters whose flags share a bit with the mask (every one for
    // a mask of 0), in id order.
    std::vector<DAParameterBase*> getParameters(std::uint32_t flagMask) const;
    // The parameters whose flags hold every bit of the mask, in id order.
    void parametersWithFlags(std::uint32_t flags, std::vector<DAParameterBase*>& out) const;
    DAParameterBase& getParameter(std::uint32_t controlId) const;
    DAParameterBase& parameter(std::int32_t controlId) const { return getParameter(static_cast<std::uint32_t>(controlId)); }
    // The id of the first control of that name; BadDAParameterException when none.
    std::uint32_t parameterId(const std::string& controlName) const;
    const std::map<std::uint32_t, DAParameterBase*>& polledParameters() const { return polled_; }
    const std::map<std::uint32_t, DAParameterBase*>& writableParameters() const { return writable_; }

    // Each converts the value through the control into the element and,
    // while enabled and active, hands the element to sendParameter with
    // whether it changed as force; the answer is whether it changed. An
    // unknown id throws BadDAParameterException.
    bool setParameterValue(std::uint32_t controlId, const AnyValue& value, const DAParameterIndex& index);
    bool setParameterValue(std::uint32_t controlId, double value, const DAParameterIndex& index);
    bool setParameterAnyValue(std::uint32_t controlId, const AnyValue& value, const DAParameterIndex& index);
    bool setParameterNumber(std::uint32_t controlId, double value, const DAParameterIndex& index);
    bool setParameterText(std::uint32_t controlId, const std::string& text, const DAParameterIndex& index);
    // A read-only control's element is first wanted from the device; then
    // out is its current value.
    void readParameterValue(AnyValue& out, std::uint32_t controlId, const DAParameterIndex& index);

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    bool isActive() const { return active_; }

    void write(ModelStream& stream) const { serialize(stream); }
    void read(ModelStream& stream) { deserialize(stream); }

private:
    bool afterSet(DAParameterBase& control, const DAParameterIndex& index, bool changed);

    std::int32_t id_ = 0;
    std::string name_;
    std::string typeName_;
    std::map<std::uint32_t, std::unique_ptr<DAParameterBase>> parameters_;
    std::map<std::uint32_t, DAParameterBase*> polled_;
    std::map<std::uint32_t, DAParameterBase*> writable_;
    DeviceAbstractionOwner* parent_ = nullptr;
    ValueMap properties_;
    const DeviceAbstractionContext* context_ = nullptr;
    bool enabled_ = true;
    bool active_ = false;
};

// Makes device abstractions of the types it knows, for a factory that asks
// it before its own declarations. The factory never deletes a creator.
class XMODEL_API DeviceAbstractionCreator {
public:
    virtual ~DeviceAbstractionCreator() = default;
    virtual const DeviceAbstractionInterface& getInterface(const std::string& typeName) const = 0;
    virtual bool hasInterface(const std::string& typeName) const = 0;
    virtual bool canCreate(const std::string& typeName, std::int32_t id, const std::string& name,
                           const DeviceAbstractionContext* context, DeviceAbstractionOwner* owner,
                           const ValueMap& properties) const = 0;
    virtual std::unique_ptr<DeviceAbstraction> create(const std::string& typeName, std::int32_t id,
                                                      const std::string& name,
                                                      const DeviceAbstractionContext* context, DeviceAbstractionOwner* owner,
                                                      const ValueMap& properties) const = 0;
};

// Makes the device's device abstractions from the declarations registered
// with it, by type name, after asking its creators in the order they were
// added.
//
// Thread contract: as the device; a factory shared by devices is complete
// before the first of them is made, and is then only read.
class XMODEL_API DeviceAbstractionFactory {
public:
    // Makes an abstraction of a declaration; the default makes the base class.
    using Creator = std::function<std::unique_ptr<DeviceAbstraction>(
        const DeviceAbstractionInterface&, std::int32_t id, const std::string& name,
        const DeviceAbstractionContext* context)>;

    // Knows the four system declarations from the start.
    explicit DeviceAbstractionFactory(Device* device = nullptr);
    DeviceAbstractionFactory(const DeviceAbstractionFactory&) = delete;
    DeviceAbstractionFactory& operator=(const DeviceAbstractionFactory&) = delete;
    virtual ~DeviceAbstractionFactory();

    // "SystemSources" and "SystemSinks" (a port sized by "channels", 1 by
    // default), "Source" and "Sink" (one port, a "path" setting), in this
    // order.
    virtual void registerSystemInterfaces();
    // The declaration of the type, else that of the first creator that has
    // it; BadDeviceAbstractionTypeException otherwise.
    virtual const DeviceAbstractionInterface& getInterface(const std::string& typeName) const;
    // Only the factory's own declarations.
    virtual bool hasInterface(const std::string& typeName) const;
    // Registers a declaration under its type name, replacing (and deleting)
    // one of that name.
    virtual void registerInterface(std::unique_ptr<DeviceAbstractionInterface> declaration, Creator creator = {});
    // Whether a creator makes the type.
    virtual bool canCreate(const std::string& typeName, std::int32_t id, const std::string& name,
                           const DeviceAbstractionContext* context, DeviceAbstractionOwner* owner,
                           const ValueMap& properties) const;
    // By the first creator that can, else a base abstraction of the
    // registered declaration; BadDeviceAbstractionTypeException for a type
    // nobody knows. The caller applies the properties and the parent.
    virtual std::unique_ptr<DeviceAbstraction> create(const std::string& typeName, std::int32_t id,
                                                      const std::string& name,
                                                      const DeviceAbstractionContext* context, DeviceAbstractionOwner* owner,
                                                      const ValueMap& properties) const;
    // Appends a creator (not owned); the answer is the count after it.
    virtual std::size_t addCreator(DeviceAbstractionCreator* creator);

    // By type name and name alone: id 0, no context, no owner.
    std::unique_ptr<DeviceAbstraction> create(const std::string& typeName, const std::string& name) const;
    // For a class being instantiated: of the definition's type, with the
    // definition's properties, then those of the object's settings, owned by
    // the object, initialised.
    std::unique_ptr<DeviceAbstraction> create(const ValueMap& definitionProperties, std::uint32_t bindingIndex,
                                              const std::string& name, const std::string& typeName,
                                              DeviceAbstractionOwner* owner, const ValueMap& settingsProperties,
                                              const DeviceAbstractionContext* context = nullptr) const;

    Device* getDevice() const { return device_; }

private:
    struct Entry {
        std::unique_ptr<DeviceAbstractionInterface> declaration;
        Creator creator;
    };
    Device* device_;
    std::map<std::string, Entry> declarations_;
    std::vector<DeviceAbstractionCreator*> creators_;
};

} // namespace XModel
