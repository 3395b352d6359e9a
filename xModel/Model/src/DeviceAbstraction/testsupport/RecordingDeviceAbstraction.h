/*
 * Lets tests watch what a device abstraction would send, without a device. Sends, flushes and
 * completion calls end up in public members that a test reads directly. The recording abstraction
 * reaches a test by either of two routes: registered with a factory through a lambda, or made by a
 * creator that also keeps the arguments of each call. Both routes build on the same small mixer
 * declaration.
 */
#pragma once

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"

#include <memory>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A device abstraction that records what it would send to the device.
class RecordingDeviceAbstraction : public DeviceAbstraction {
public:
    // One entry per send, in call order; repeated sends of the same element are kept as separate
    // entries.
    struct Sent {
        std::uint32_t id;
        std::int32_t x;
        std::int32_t y;
        bool changed;
        std::string value;
    };

    using DeviceAbstraction::DeviceAbstraction;

    void onModelCreationComplete() override { ++creationCompletes; }

    std::vector<Sent> sent;
    int flushes = 0;
    int creationCompletes = 0;

protected:
    bool sendParameter(DAParameterBase& control, const DAParameterIndex& index, bool changed) override
    {
        // The value is turned into text at the moment of the call, so a later change to the
        // parameter does not alter entries already recorded.
        sent.push_back({control.getId(), index.x, index.y, changed, control.toString(index)});
        // The result is the same for every call, so the caller never meets a false from this
        // class.
        return true;
    }
    void flush() override { ++flushes; }
};

// An interface "Mixer" with a writable float "Gain" (id 1, sized by the
// properties "channels" x "rows"), a read-only float "Meter" (id 2) and a
// writable Boolean "Mute" (id 3).
inline std::unique_ptr<DeviceAbstractionInterface> makeMixerInterface(const std::string& name = "Mixer")
{
    auto interface = std::make_unique<DeviceAbstractionInterface>(name);
    interface->addFloatParameter({.id = 1, .name = "Gain", .min = -100.0f, .max = 10.0f, .defaultValue = 0.0f,
                                  .widthProperty = "channels", .heightProperty = "rows"});
    // Meter takes its width from "channels" like Gain but names no height property, so "rows"
    // plays no part in its declaration.
    interface->addFloatParameter({.id = 2, .name = "Meter", .flags = DAParameterBase::kReadOnly, .min = -100.0f,
                                  .max = 10.0f, .defaultValue = 0.0f, .widthProperty = "channels"});
    interface->addBoolParameter({.id = 3, .name = "Mute", .min = false, .max = true, .defaultValue = false});
    return interface;
}

// A factory whose "Mixer" abstractions record.
inline void registerRecordingMixer(DeviceAbstractionFactory& factory, const std::string& name = "Mixer")
{
    // The name becomes the name of the declaration, so two calls with different names declare two
    // types of the same shape. The lambda captures nothing and can therefore be kept after this
    // function returns.
    factory.registerInterface(makeMixerInterface(name),
                              [](const DeviceAbstractionInterface& declaration, std::int32_t id,
                                 const std::string& daName, const DeviceAbstractionContext* context) {
                                  return std::make_unique<RecordingDeviceAbstraction>(id, daName, declaration,
                                                                                      context);
                              });
}

// A creator that makes the "Mixer" abstractions of makeMixerInterface and
// keeps what the factory handed it for each.
class RecordingCreator : public DeviceAbstractionCreator {
public:
    // The context and owner are plain pointers that are not owned here; a test may compare them at
    // any time but follow them only while the objects live.
    struct Call {
        std::string typeName;
        std::int32_t id;
        std::string name;
        const DeviceAbstractionContext* context;
        DeviceAbstractionOwner* owner;
        ValueMap properties;
    };

    // Ignores the name and hands out the one declaration, so hasInterface is the call that tells
    // known types from unknown ones.
    const DeviceAbstractionInterface& getInterface(const std::string&) const override { return *declaration_; }
    bool hasInterface(const std::string& typeName) const override { return typeName == declaration_->getName(); }
    bool canCreate(const std::string& typeName, std::int32_t, const std::string&, const DeviceAbstractionContext*,
                   DeviceAbstractionOwner*, const ValueMap&) const override
    {
        return hasInterface(typeName);
    }
    // Records the arguments first and then builds, without testing the type name. The owner and
    // the properties go into the record only; the new abstraction is not given them.
    std::unique_ptr<DeviceAbstraction> create(const std::string& typeName, std::int32_t id, const std::string& name,
                                              const DeviceAbstractionContext* context, DeviceAbstractionOwner* owner,
                                              const ValueMap& properties) const override
    {
        calls.push_back({typeName, id, name, context, owner, properties});
        return std::make_unique<RecordingDeviceAbstraction>(id, name, *declaration_, context);
    }

    // Mutable because create is const and still has to add to it.
    mutable std::vector<Call> calls;

private:
    // Made under the default name "Mixer", which is therefore the one type name hasInterface
    // accepts.
    std::unique_ptr<DeviceAbstractionInterface> declaration_ = makeMixerInterface();
};

} // namespace XModel::testsupport
