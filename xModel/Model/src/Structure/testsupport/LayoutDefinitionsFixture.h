/*
 * Assembles a class description by hand, instantiates it on a device's root object and renders the
 * resulting ports and layouts as text. ampClass puts the members together, build creates the
 * objects from them under a given member mask, and describePorts turns the object into lines a
 * test can compare. The constructor sets up context, device and abstraction factory in that order,
 * because the device takes the context and the factory takes the device.
 */
#pragma once

// A two-channel amplifier class with ports, layouts, an abstraction and
// attributes, built on a device of its own: the fixture of the layout
// definitions' tests and of the object record's test of layouts.
#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Devices/Device.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Definitions/MemberGroup.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/ParameterDefinition.h"
#include "Structure/Definitions/PropertyInstanceDefinition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel::testsupport {

inline std::unique_ptr<ParameterDefinition<float>> floatParameter(LibContext& context, const std::string& name)
{
    auto d = std::make_unique<ParameterDefinition<float>>(&context);
    // The four values are minimum, maximum, default and step: -10 to 10, starting at 1, in steps
    // of 0.5.
    d->initialize(0, "velmor.common.float", name, 0x10000, 7, AnyValue(-10.0f), AnyValue(10.0f), AnyValue(1.0f),
                  AnyValue(0.5f), "", "");
    return d;
}

template <class T>
inline std::unique_ptr<PropertyInstanceDefinition<T>> propertyInstance(LibContext& context, const std::string& name,
                                                                const std::string& text)
{
    auto p = std::make_unique<PropertyInstanceDefinition<T>>(&context);
    // The wanted value travels as text next to an empty value that fixes the type: for the int
    // "Slot" the call passes 0 and "7".
    p->initialize(name, AnyValue(T{}), false, text);
    return p;
}

// Ports with their attached parameters, then each layout's elements.
inline std::string describePorts(const ModelObject& object)
{
    std::string out;
    // Writes one line per port. A parameter "Trim" attached with index 0 adds " Trim@0" after the
    // colon, and a port without parameters ends at the colon.
    auto ports = [&](const char* side, const std::vector<ModelObjectPort>& list) {
        for (const ModelObjectPort& p : list) {
            out += std::string(side) + " " + p.name + " types " + std::to_string(p.types) + ":";
            for (const auto& attached : p.getParameters())
                out += " " + attached.name + "@" + std::to_string(attached.index);
            out += "\n";
        }
    };
    ports("in", object.getPorts());
    ports("out", object.getOutputPorts());
    for (const DALayout& layout : object.wiring().layouts()) {
        out += "layout " + std::to_string(layout.type) + ":";
        // Elements keep their stored order, so the text also shows the path; an element "DA" of
        // kind k at x 2, y 7 reads "DA/k[2,7]".
        for (const DALayoutElement& e : layout.elements)
            out += " " + e.name + "/" + std::to_string(e.memberKind()) + "[" + std::to_string(e.index.x) + "," +
                   std::to_string(e.index.y) + "]";
        out += "\n";
    }
    return out;
}

struct LayoutDefinitionsTest : ::testing::Test {
    LayoutDefinitionsTest()
    {
        context.initialize();
        device = std::make_unique<Device>(&context, 1, "Amp", "amp");
        factory = std::make_unique<DeviceAbstractionFactory>(device.get());
        registerRecordingMixer(*factory);
        // The device gets a bare pointer; the fixture's factory member keeps the ownership.
        device->setDeviceAbstractionFactory(factory.get());
    }

    // A two-channel amplifier: per channel an input with a trim parameter,
    // an abstraction and a layout from the input through the abstraction;
    // one output with a gain parameter aliased "Volume" and a colour
    // attribute.
    std::unique_ptr<ModelObjectStructure> ampClass()
    {
        auto owned = std::make_unique<ModelObjectStructure>(&context, "Amp");
        ModelObjectStructure& amp = *owned;
        auto group = std::make_unique<MemberGroup>(&context, MemberGroup::PerChannel, 0, "Chan", "", "",
                                                   StartDelta{}, StartDelta{}, StartDelta{0, 1}, StartDelta{});
        // Whatever is added to the group exists once per channel, so there are two inputs, two
        // abstractions and two layouts. The output, the attribute and the vendor property go to
        // the class itself and occur once.
        group->setCount(2);
        auto in = std::make_unique<InputDefinition>(&context, "In", ModelObjectPort::kAudio);
        in->addMember(floatParameter(context, "Trim"));
        in->addMember(propertyInstance<MString>(context, "Socket", "XLR"));
        group->addMember(std::move(in));
        auto da = std::make_unique<DeviceAbstractionDefinition>(&context, 1, "Mixer", "DA");
        da->setProperty("channels", AnyValue(4));
        da->addMember(propertyInstance<int>(context, "Slot", "7"));
        group->addMember(std::move(da));
        // The elements are added in signal order: from the input, through the abstraction, into
        // the abstraction, to the output. They refer to the ports and to the abstraction by name,
        // so "In", "DA" and "Out" must match the names given to those definitions.
        auto layout = std::make_unique<LayoutDefinition>(&context, DALayout::MultiPath);
        layout->addMember(std::make_unique<FromInputDefinition>(&context, "In", ModelObjectPort::kAudio));
        // The last field is an expression over "Chan", the name given to the group: with Chan at 2
        // it comes to 1. Renaming the group's variable means changing this text too.
        layout->addMember(std::make_unique<LayoutDADefinition>(
            &context, DAWireEndDefinition::Fields{"DA", "i", "o", 0, 0, "2.7", "Chan - 1"}));
        layout->addMember(std::make_unique<ToDADefinition>(&context, DAWireEndDefinition::Fields{"DA", "i", "", 0, 0, "", ""}));
        layout->addMember(std::make_unique<ToOutputDefinition>(&context, "Out", ModelObjectPort::kAudio));
        group->addMember(std::move(layout));
        amp.members().addMember(std::move(group));

        // Carries two port types, while the layout's output element above asks for audio alone.
        auto out = std::make_unique<OutputDefinition>(&context, "Out", ModelObjectPort::kAudio | ModelObjectPort::kLogic);
        auto gain = floatParameter(context, "Gain");
        gain->setProperty(".name", AnyValue(MString("Volume")));
        out->addMember(std::move(gain));
        amp.members().addMember(std::move(out));
        auto colour = std::make_unique<AttributeDefinition<int>>(&context);
        // Range 0 to 9 with default 3; instead of a fixed id it passes the marker for the next
        // free one.
        colour->initialize(AttributeDefinitionBase::kNextFreeId, "Colour", AnyValue(0), AnyValue(9), AnyValue(3), "");
        colour->addMember(propertyInstance<MString>(context, "Hint", "warm"));
        amp.members().addMember(std::move(colour));
        amp.members().addMember(propertyInstance<MString>(context, "Vendor", "none"));
        return owned;
    }

    // The objects refer to the definitions, so the description stays.
    ModelObject& build(std::unique_ptr<ModelObjectStructure> description, std::uint32_t mask = 0)
    {
        // A second call replaces the held description and destroys the earlier one, so make no
        // further use of objects built from that one.
        kept = std::move(description);
        return build(*kept, mask);
    }
    // Here the caller owns the description and has to keep it alive as long as the objects are
    // used. Both overloads build on the same root object, so repeated calls add to what is already
    // there.
    ModelObject& build(const ModelObjectStructure& description, std::uint32_t mask = 0)
    {
        MemberInfo info;
        info.state().memberMask = mask;
        description.instantiate(device->getRootObject(), info);
        return device->getRootObject();
    }

    // Declared first and therefore destroyed last, since the device and the descriptions hold its
    // address.
    LibContext context;
    std::unique_ptr<Device> device;
    std::unique_ptr<DeviceAbstractionFactory> factory;
    std::unique_ptr<ModelObjectStructure> kept;
};

} // namespace XModel::testsupport
