/*
 * Builds model objects from class descriptions put together in code and compares the resulting
 * ports, parameters, layouts and attributes with expected values. The fixture holds a context, a
 * device and a recording abstraction factory; ampClass() supplies the main description and build()
 * instantiates a description into the device's root object. describePorts() flattens an object
 * into one string, so a test can compare a whole structure at once. Other tests cover mask bits,
 * duplicate parameters, conditions, the texts of layout elements and their stream records. The
 * last test writes a built object, reads it into a second device and compares the two.
 */
#include "Structure/LayoutDefinitions.h"

#include "Attributes/AttributeBase.h"
#include "Structure/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Structure/Device.h"
#include "Structure/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/testsupport/Definitions.h"
#include "Stream/MemoryStream.h"
#include "Structure/AttributeDefinition.h"
#include "Structure/DeviceAbstractionDefinition.h"
#include "Structure/MemberGroup.h"
#include "Structure/MemberInfo.h"
#include "Structure/ModelObjectStructure.h"
#include "Structure/ParameterDefinition.h"
#include "Structure/PropertyInstanceDefinition.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace layout_definitions_test {

using testsupport::VersionedStream;

// The parameters made here differ in name alone. The range is -10 to 10, and the third AnyValue,
// 1.0, is the default that a later check reads back through the alias "Volume".
std::unique_ptr<ParameterDefinition<float>> floatParameter(LibContext& context, const std::string& name)
{
    auto d = std::make_unique<ParameterDefinition<float>>(&context);
    d->initialize(0, "velmor.common.float", name, 0x10000, 7, AnyValue(-10.0f), AnyValue(10.0f), AnyValue(1.0f),
                  AnyValue(0.5f), "", "");
    return d;
}

// The value is given as text and comes out as a T on the built member: "7" with T = int is read
// back from Chan_1_DA as the number 7, and "XLR" with MString as the same string.
template <class T>
std::unique_ptr<PropertyInstanceDefinition<T>> propertyInstance(LibContext& context, const std::string& name,
                                                                const std::string& text)
{
    auto p = std::make_unique<PropertyInstanceDefinition<T>>(&context);
    p->initialize(name, AnyValue(T{}), false, text);
    return p;
}

// Ports with their attached parameters, then each layout's elements.
std::string describePorts(const ModelObject& object)
{
    std::string out;
    // The number after "@" counts over the whole object, not per port: the two Trim parameters sit
    // on different inputs and still get 0 and 1, and Gain on the output gets 2.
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
    for (const DALayout& layout : object.getLayouts()) {
        out += "layout " + std::to_string(layout.type) + ":";
        // The number after "/" is the element's kind. In the expected texts 11 is a start at an
        // input, 13 a pass through an abstraction, 14 an end at an abstraction and 12 an end at an
        // output. A changed kind number therefore fails these tests even when names and indices
        // still match.
        for (const DALayoutElement& e : layout.elements)
            out += " " + e.name + "/" + std::to_string(e.memberKind()) + "[" + std::to_string(e.index.x) + "," +
                   std::to_string(e.index.y) + "]";
        out += "\n";
    }
    return out;
}

struct LayoutDefinitionsTest : ::testing::Test {
    // The recording mixer has to be registered before a description is instantiated, because
    // ampClass() asks for an abstraction of the class "Mixer" and the device makes it through this
    // factory.
    LayoutDefinitionsTest()
    {
        context.initialize();
        device = std::make_unique<Device>(&context, 1, "Amp", "amp");
        factory = std::make_unique<DeviceAbstractionFactory>(device.get());
        testsupport::registerRecordingMixer(*factory);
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
        // With a count of 2 the members inside are built twice, with the prefixes Chan_1_ and
        // Chan_2_. Within scripts "Chan" counts from 1, while IndexX starts at 0 and grows by 1,
        // as the start and delta {0, 1} say.
        auto group = std::make_unique<MemberGroup>(&context, MemberGroup::PerChannel, 0, "Chan", "", "",
                                                   StartDelta{}, StartDelta{}, StartDelta{0, 1}, StartDelta{});
        group->setCount(2);
        auto in = std::make_unique<InputDefinition>(&context, "In", ModelObjectPort::kAudio);
        in->addMember(floatParameter(context, "Trim"));
        in->addMember(propertyInstance<MString>(context, "Socket", "XLR"));
        group->addMember(std::move(in));
        auto da = std::make_unique<DeviceAbstractionDefinition>(&context, 1, "Mixer", "DA");
        da->setProperty("channels", AnyValue(4));
        da->addMember(propertyInstance<int>(context, "Slot", "7"));
        group->addMember(std::move(da));
        auto layout = std::make_unique<LayoutDefinition>(&context, DALayout::MultiPath);
        layout->addMember(std::make_unique<FromInputDefinition>(&context, "In", ModelObjectPort::kAudio));
        // Both indices come from scripts here. X is 2.7 cut to 2 for both channels; Y is "Chan -
        // 1", so 1 - 1 = 0 for the first channel and 2 - 1 = 1 for the second, which gives [2,0]
        // and [2,1].
        layout->addMember(std::make_unique<LayoutDADefinition>(
            &context, DAWireEndDefinition::Fields{"DA", "i", "o", 0, 0, "2.7", "Chan - 1"}));
        // Without scripts X follows the channel's IndexX and Y stays 0, so this element comes out
        // as [0,0] and then [1,0].
        layout->addMember(std::make_unique<ToDADefinition>(&context, DAWireEndDefinition::Fields{"DA", "i", "", 0, 0, "", ""}));
        layout->addMember(std::make_unique<ToOutputDefinition>(&context, "Out", ModelObjectPort::kAudio));
        group->addMember(std::move(layout));
        amp.members().addMember(std::move(group));

        // The output stands outside the group, so it is built once and without a prefix. It comes
        // after the group, which is why its Gain follows both Trim parameters in the numbering.
        // Audio and logic together give the type mask 3.
        auto out = std::make_unique<OutputDefinition>(&context, "Out", ModelObjectPort::kAudio | ModelObjectPort::kLogic);
        auto gain = floatParameter(context, "Gain");
        // The ".name" property adds a second name for lookups. The port still lists the parameter
        // as Gain, while findParameter() also reaches it as "Volume".
        gain->setProperty(".name", AnyValue(MString("Volume")));
        out->addMember(std::move(gain));
        amp.members().addMember(std::move(out));
        auto colour = std::make_unique<AttributeDefinition<int>>(&context);
        // The attribute leaves its number to the object. As the first one to do so it gets 0x8000,
        // the id under which the test fetches it.
        colour->initialize(AttributeDefinitionBase::kNextFreeId, "Colour", AnyValue(0), AnyValue(9), AnyValue(3), "");
        colour->addMember(propertyInstance<MString>(context, "Hint", "warm"));
        amp.members().addMember(std::move(colour));
        amp.members().addMember(propertyInstance<MString>(context, "Vendor", "none"));
        return owned;
    }

    // The objects refer to the definitions, so the description stays.
    ModelObject& build(std::unique_ptr<ModelObjectStructure> description, std::uint32_t mask = 0)
    {
        kept = std::move(description);
        return build(*kept, mask);
    }
    // Use this overload when the test owns the description itself; it must then outlive the
    // object's use of its definitions. The mask goes into the build state before instantiation,
    // and 0 suppresses nothing.
    ModelObject& build(const ModelObjectStructure& description, std::uint32_t mask = 0)
    {
        MemberInfo info;
        info.state().memberMask = mask;
        description.instantiate(device->getRootObject(), info);
        return device->getRootObject();
    }

    // Members are destroyed in reverse order, so the context, whose address the device and the
    // descriptions are given, has to stay first.
    LibContext context;
    std::unique_ptr<Device> device;
    std::unique_ptr<DeviceAbstractionFactory> factory;
    std::unique_ptr<ModelObjectStructure> kept;
};

TEST_F(LayoutDefinitionsTest, AClassBuildsPortsLayoutsParametersAndAttributes)
{
    ModelObject& amp = build(ampClass());
    EXPECT_EQ(describePorts(amp), "in Chan_1_In types 1: Chan_1_Trim@0\n"
                                  "in Chan_2_In types 1: Chan_2_Trim@1\n"
                                  "out Out types 3: Gain@2\n"
                                  "layout 1: Chan_1_In/11[0,0] Chan_1_DA/13[2,0] Chan_1_DA/14[0,0] Chan_1_Out/12[0,0]\n"
                                  "layout 1: Chan_2_In/11[0,0] Chan_2_DA/13[2,1] Chan_2_DA/14[1,0] Chan_2_Out/12[0,0]\n")
        << "IndexX runs 0, 1 over the channels; the X script 2.7 truncates to 2";
    EXPECT_FLOAT_EQ(static_cast<float>(amp.findParameter("Volume", kAdministratorAddress)
                                           .getNumber(kAdministratorAddress, {})),
                    1.0f)
        << "the alias finds the gain at its default";
    // Each property lands on the member whose definition encloses it: Socket on the input port,
    // Slot on the abstraction, Hint on the attribute and Vendor on the object itself.
    EXPECT_EQ(amp.getInputPort("Chan_2_In").getProperty("Socket", AnyValue(0)).as<MString>(), "XLR");
    EXPECT_EQ(amp.getDeviceAbstraction("Chan_1_DA").getProperties().at("Slot").as<int>(), 7);
    AttributeBase& colour = amp.getAttribute(0x8000);
    EXPECT_EQ(colour.getName(), "Colour");
    EXPECT_EQ(colour.getProperty("Hint", AnyValue(0)).as<MString>(), "warm");
    EXPECT_EQ(amp.getProperty("Vendor", AnyValue(0)).as<MString>(), "none");
    EXPECT_FALSE(amp.getOwnProperties().count("Socket")) << "a port's property stays on the port";
}

TEST_F(LayoutDefinitionsTest, MaskBitsSuppressAMemberAndEverythingInside)
{
    // The bits are combined, so inputs and layouts are both left out while the output is still
    // built. The Trim parameters inside the inputs take no index either, and Gain moves from 2 to
    // 0.
    ModelObject& amp = build(ampClass(), InputDefinition::kMaskBit | LayoutDefinition::kMaskBit);
    EXPECT_EQ(describePorts(amp), "out Out types 3: Gain@0\n");
    EXPECT_FALSE(amp.hasParameter("Chan_1_Trim", kAdministratorAddress));
}

TEST_F(LayoutDefinitionsTest, AParameterTwiceOnOnePortIsADuplicate)
{
    // Both parameters would get the same name on the same object, as no group prefix tells them
    // apart. The exception comes while the object is built, not when the second definition is
    // added to the port.
    ModelObjectStructure twice(&context, "Twice");
    auto in = std::make_unique<InputDefinition>(&context, "In", 1);
    in->addMember(floatParameter(context, "Trim"));
    in->addMember(floatParameter(context, "Trim"));
    twice.members().addMember(std::move(in));
    EXPECT_THROW(build(twice), DuplicateParameterException);
}

TEST_F(LayoutDefinitionsTest, AnIfBuildsItsMembersOnlyWhileItsConditionHolds)
{
    ModelObjectStructure gated(&context, "Gated");
    // The condition also serves as the port's name, so the two branches can be told apart
    // afterwards: the port "1 == 1" must exist and "1 == 2" must not.
    for (const char* condition : {"1 == 1", "1 == 2"}) {
        auto branch = std::make_unique<IfDefinition>(&context);
        branch->setCondition(condition);
        branch->addMember(std::make_unique<InputDefinition>(&context, condition, 1));
        gated.members().addMember(std::move(branch));
    }
    ModelObject& object = build(gated);
    EXPECT_TRUE(object.hasInputPort("1 == 1"));
    EXPECT_FALSE(object.hasInputPort("1 == 2"));
}

TEST(WireEndTexts, NameTheEndWithItsPortsAndElement)
{
    LibContext context;
    // The name and the index are passed to describe(), whereas the port names and types come from
    // the definition. The texts are compared exactly, spaces included: "From DA" writes [1,0]
    // where the other two write [1, 0].
    const DAWireEndDefinition::Fields fields{"Mix", "in", "out", 0, 0, "", ""};
    EXPECT_EQ(FromInputDefinition(&context, "A", 5).describe("A", {}), "From input : A Type : 5");
    EXPECT_EQ(ToOutputDefinition(&context, "B", 2).describe("B", {}), "To output : B Type : 2");
    EXPECT_EQ(LayoutDADefinition(&context, fields).describe("Mix", {1, 0}), "Via DA : Mix(in[1, 0]out[1, 0])");
    EXPECT_EQ(ToDADefinition(&context, fields).describe("Mix", {1, 0}), "To DA : Mix(in[1, 0])");
    EXPECT_EQ(FromDADefinition(&context, fields).describe("Mix", {1, 0}), "From DA : Mix(out[1,0])");
}

TEST(WireEndRecords, ScriptsTravelFromVersionElevenOn)
{
    LibContext context;
    LayoutDefinition layout(&context, DALayout::Auto);
    layout.addMember(std::make_unique<LayoutDADefinition>(
        &context, DAWireEndDefinition::Fields{"Mix", "in", "out", 3, 4, "IndexX", "1"}));
    layout.addMember(std::make_unique<ToDADefinition>(&context, DAWireEndDefinition::Fields{"To", "i", "", 5, 0, "x", "y"}));
    layout.addMember(std::make_unique<FromDADefinition>(&context, DAWireEndDefinition::Fields{"From", "", "o", 0, 6, "x", ""}));
    layout.addMember(std::make_unique<FromInputDefinition>(&context, "In", 9));
    // One version lies on each side of the change. At 10 the record has no scripts and they must
    // come back empty; at 12 "IndexX" and "1" return. Checking the later elements at both versions
    // also shows that the reader stays in step with the writer, since a field too many or too few
    // would shift all that follows.
    for (std::uint32_t version : {10u, 12u}) {
        VersionedStream stream(version);
        layout.write(stream);
        LayoutDefinition back(&context);
        back.read(stream);
        ASSERT_EQ(back.memberCount(), 4u);
        EXPECT_EQ(back.getLayoutType(), DALayout::Auto);
        // The cast to a reference throws when the element came back as another type, so the order
        // and kind of the elements are checked along with their fields.
        const auto& via = dynamic_cast<const LayoutDADefinition&>(back.member(0)).fields();
        EXPECT_EQ(via.name + via.inPort + via.outPort, "Mixinout");
        // Both offsets are checked in one number: 3 * 10 + 4 = 34, which swapped offsets would
        // turn into 43.
        EXPECT_EQ(via.inPortOffset * 10 + via.outPortOffset, 34u);
        EXPECT_EQ(via.xScript, version > 10 ? "IndexX" : "") << version;
        EXPECT_EQ(via.yScript, version > 10 ? "1" : "") << version;
        const auto& to = dynamic_cast<const ToDADefinition&>(back.member(1)).fields();
        EXPECT_EQ(to.inPort + std::to_string(to.inPortOffset), "i5");
        const auto& from = dynamic_cast<const FromDADefinition&>(back.member(2)).fields();
        EXPECT_EQ(from.outPort + std::to_string(from.outPortOffset), "o6");
        const auto& in = dynamic_cast<const FromInputDefinition&>(back.member(3));
        EXPECT_EQ(in.getName() + std::to_string(in.getPortTypes()), "In9");
    }
}

TEST_F(LayoutDefinitionsTest, PortsAndLayoutsComeBackFromTheObjectRecordWithTheirDefinitions)
{
    // As a class file's classes are: registered, so that the members are
    // numbered as the record names them.
    context.classRegistry().registerClass("Amp", *ampClass());
    const std::shared_ptr<const ModelObjectStructure> registered = context.classRegistry().getClass("Amp");
    auto holder = std::make_unique<ModelObject>(0, "Amp", "amp");
    device->getRootObject().addChild(holder.get());
    // The holder gives up the object after addChild() has returned, so an exception from that call
    // would still free it.
    ModelObject& amp = *holder.release();
    amp.setClassDescription(registered);
    MemberInfo info;
    registered->instantiate(amp, info);
    // The first input is changed and the second is left as built. Afterwards one shows that values
    // of the object itself are in the record, the other that untouched values agree with the
    // definition.
    amp.editInputPort("Chan_1_In").label = "Left";
    amp.editInputPort("Chan_1_In").setProperty("Socket", AnyValue(MString("TRS")));
    MemoryStream record;
    ModelObject::writeChild(record, amp);

    // The second device shares the context, and with it the registry in which "Amp" is registered,
    // but needs a factory of its own to make the abstractions while reading.
    Device other(&context, 2, "Amp", "other");
    DeviceAbstractionFactory factory(&other);
    testsupport::registerRecordingMixer(factory);
    other.setDeviceAbstractionFactory(&factory);
    ModelObject& back = other.getRootObject().readChild(record, other);
    // The reader must use up the record to its last byte; a remainder would mean that it and the
    // writer disagree about the layout.
    EXPECT_EQ(record.readPosition(), record.size());

    EXPECT_EQ(describePorts(back), describePorts(amp));
    EXPECT_EQ(back.getInputPort("Chan_1_In").label, "Left");
    EXPECT_EQ(back.getInputPort("Chan_2_In").label, "Chan_2_In");
    EXPECT_EQ(back.getInputPort("Chan_1_In").getProperty("Socket", AnyValue(0)).as<MString>(), "TRS");
    EXPECT_EQ(back.getInputPort("Chan_2_In").getProperty("Socket", AnyValue(0)).as<MString>(), "XLR")
        << "the port finds its definition again";
    ASSERT_EQ(back.getLayouts().size(), amp.getLayouts().size());
    for (std::size_t i = 0; i < amp.getLayouts().size(); ++i) {
        const DALayout& was = amp.getLayouts()[i];
        const DALayout& is = back.getLayouts()[i];
        ASSERT_EQ(is.elements.size(), was.elements.size());
        for (std::size_t k = 0; k < was.elements.size(); ++k) {
            // The definitions are compared by ordinal, port types and port names, because the read
            // object points at other definition objects and equal pointers are not to be expected.
            const LayoutElementDefinition* d = is.elements[k].definition;
            ASSERT_NE(d, nullptr) << i << "/" << k;
            EXPECT_NE(d, was.elements[k].definition) << "the read object's own class description";
            EXPECT_EQ(d->ordinal(), was.elements[k].definition->ordinal());
            EXPECT_EQ(d->portTypeMask(), was.elements[k].definition->portTypeMask());
            EXPECT_EQ(d->inPortName() + d->outPortName(),
                      was.elements[k].definition->inPortName() + was.elements[k].definition->outPortName());
        }
    }
    // Writing the read object again must give the same bytes, which also covers state that the
    // checks above do not look at.
    MemoryStream again;
    ModelObject::writeChild(again, back);
    EXPECT_EQ(again.buffer(), record.buffer());
}

} // namespace layout_definitions_test
} // namespace XModel
