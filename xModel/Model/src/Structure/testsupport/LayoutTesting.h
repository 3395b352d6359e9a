#pragma once

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Wiring/DALayout.h"
#include "Structure/testsupport/TreeTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XModel::testsupport {

// Abstractions with one input and one output port parameter ("Eq": "in",
// "out") and with one input and two outputs ("Mix": "i_in", "o_out",
// "o_aux"), each as wide as the abstraction's "channels".
inline std::unique_ptr<DeviceAbstractionInterface> portInterface(const std::string& type,
                                                          const std::vector<std::string>& inputs,
                                                          const std::vector<std::string>& outputs)
{
    auto interface = std::make_unique<DeviceAbstractionInterface>(type);
    std::uint32_t id = 1;
    for (const std::string& name : inputs)
        interface->addFloatParameter({.id = id++, .name = name, .flags = DAParameterBase::kInputPort, .min = 0,
                                      .max = 1, .defaultValue = 0, .widthProperty = "channels"});
    for (const std::string& name : outputs)
        interface->addFloatParameter({.id = id++, .name = name, .flags = DAParameterBase::kOutputPort, .min = 0,
                                      .max = 1, .defaultValue = 0, .widthProperty = "channels"});
    interface->addFloatParameter({.id = id, .name = "gain", .min = 0, .max = 1, .defaultValue = 0});
    return interface;
}

// The object /a: audio input ports "in" and "in2", a logic input "ctl",
// audio output ports "out" and "out2", and the abstractions "eq", "eq2",
// "g" (all Eq) and "mix" (Mix). Elements are made of the class members a
// class file declares.
class LayoutApply : public ::testing::Test {
protected:
    LayoutApply()
        : eqInterface(portInterface("Eq", {"in"}, {"out"})),
          mixInterface(portInterface("Mix", {"i_in"}, {"o_out", "o_aux"})),
          object(tree.child(tree.top(), "a"))
    {
        for (const char* name : {"in", "in2"})
            object.addInputPort(ModelObjectPort(name, ModelObjectPort::kAudio));
        object.addInputPort(ModelObjectPort("ctl", ModelObjectPort::kLogic));
        for (const char* name : {"out", "out2"})
            object.addOutputPort(ModelObjectPort(name, ModelObjectPort::kAudio));
        std::uint32_t index = 0;
        for (const char* name : {"eq", "eq2", "g"})
            addAbstraction(index++, *eqInterface, name);
        addAbstraction(index, *mixInterface, "mix");
    }

    void addAbstraction(std::uint32_t index, const DeviceAbstractionInterface& interface, const std::string& name)
    {
        auto da = std::make_unique<DeviceAbstraction>(interface, interface.getName(), name);
        da->setParentPO(&object);
        da->setProperty("channels", AnyValue(2));
        object.bindDeviceAbstraction(index, name, da.get(), true);
        da.release()->completeSetup();
    }

    template <class Definition, class... Args> const LayoutElementDefinition* member(Args&&... args)
    {
        auto d = std::make_unique<Definition>(tree.context.get(), std::forward<Args>(args)...);
        const LayoutElementDefinition* out = d.get();
        members.push_back(std::move(d));
        return out;
    }
    const LayoutElementDefinition* fromInput(std::uint32_t types = ModelObjectPort::kAudio)
    {
        return member<FromInputDefinition>("", types);
    }
    const LayoutElementDefinition* toOutput(std::uint32_t types = ModelObjectPort::kAudio)
    {
        return member<ToOutputDefinition>("", types);
    }
    template <class Definition>
    const LayoutElementDefinition* atDA(const std::string& inPort = {}, const std::string& outPort = {})
    {
        DAWireEndDefinition::Fields fields;
        fields.inPort = inPort;
        fields.outPort = outPort;
        return member<Definition>(fields);
    }

    // Each connection as "source > target"; a port end is its name, an
    // abstraction end "da.parameter/element".
    static std::vector<std::string> texts(const std::vector<Wire>& wires)
    {
        const auto text = [](const WireEnd& e) {
            return e.kind == WireEnd::DAElement ? e.daName + "." + e.name + "/" + std::to_string(e.index) : e.name;
        };
        std::vector<std::string> out;
        for (const Wire& w : wires)
            out.push_back(text(w.source) + " > " + text(w.target));
        return out;
    }

    std::unique_ptr<DeviceAbstractionInterface> eqInterface;
    std::unique_ptr<DeviceAbstractionInterface> mixInterface;
    std::vector<std::unique_ptr<DefinitionBase>> members;
    TreeTesting tree;
    ModelObject& object;
};

} // namespace XModel::testsupport
