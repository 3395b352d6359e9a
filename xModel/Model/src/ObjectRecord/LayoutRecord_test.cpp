/*
 * Writes an object with ports and layouts to a record, reads it back into a second device, and
 * compares the two. The read object resolves its definitions by ordinal against a class
 * description of its own, so the test looks at what the definitions say and not at their
 * addresses.
 */
#include "ObjectRecord/ObjectRecord.h"

#include "Stream/MemoryStream.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/testsupport/LayoutDefinitionsFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace XModel {
namespace layout_record_test {

using testsupport::describePorts;
using testsupport::LayoutDefinitionsTest;

TEST_F(LayoutDefinitionsTest, PortsAndLayoutsComeBackFromTheObjectRecordWithTheirDefinitions)
{
    // As a class file's classes are: registered, so that the members are
    // numbered as the record names them.
    classRegistryOf(context).registerClass("Amp", *ampClass());
    const std::shared_ptr<const ModelObjectStructure> registered = classRegistryOf(context).getClass("Amp");
    auto holder = std::make_unique<ModelObject>(0, "Amp", "amp");
    // The holder still owns the object while addChild runs and lets go only after it has returned.
    device->getRootObject().addChild(holder.get());
    ModelObject& amp = *holder.release();
    amp.setClassDescription(registered);
    MemberInfo info;
    registered->instantiate(amp, info);
    amp.editInputPort("Chan_1_In").label = "Left";
    amp.editInputPort("Chan_1_In").setProperty("Socket", AnyValue(MString("TRS")));
    MemoryStream record;
    ObjectRecord::writeChild(record, amp);

    Device other(&context, 2, "Amp", "other");
    // The reader takes the factory from the device at the root to build owned abstractions, so the
    // second device needs one before the read.
    DeviceAbstractionFactory factory(&other);
    testsupport::registerRecordingMixer(factory);
    other.setDeviceAbstractionFactory(&factory);
    ModelObject& back = ObjectRecord::readChild(record, other.getRootObject(), other);
    // The whole record must be used up; bytes left over would mean that writer and reader disagree
    // about a section.
    EXPECT_EQ(record.readPosition(), record.size());

    EXPECT_EQ(describePorts(back), describePorts(amp));
    EXPECT_EQ(back.getInputPort("Chan_1_In").label, "Left");
    // This port's label was not edited, so it still equals the port's name.
    EXPECT_EQ(back.getInputPort("Chan_2_In").label, "Chan_2_In");
    EXPECT_EQ(back.getInputPort("Chan_1_In").getProperty("Socket", AnyValue(0)).as<MString>(), "TRS");
    // A record holds only a port's own properties. This one was never set on the port, so the
    // value has to come from the definition.
    EXPECT_EQ(back.getInputPort("Chan_2_In").getProperty("Socket", AnyValue(0)).as<MString>(), "XLR")
        << "the port finds its definition again";
    ASSERT_EQ(back.wiring().layouts().size(), amp.wiring().layouts().size());
    for (std::size_t i = 0; i < amp.wiring().layouts().size(); ++i) {
        const DALayout& was = amp.wiring().layouts()[i];
        const DALayout& is = back.wiring().layouts()[i];
        ASSERT_EQ(is.elements.size(), was.elements.size());
        for (std::size_t k = 0; k < was.elements.size(); ++k) {
            const LayoutElementDefinition* d = is.elements[k].definition;
            ASSERT_NE(d, nullptr) << i << "/" << k;
            EXPECT_NE(d, was.elements[k].definition) << "the read object's own class description";
            EXPECT_EQ(d->ordinal(), was.elements[k].definition->ordinal());
            EXPECT_EQ(d->portTypeMask(), was.elements[k].definition->portTypeMask());
            EXPECT_EQ(d->inPortName() + d->outPortName(),
                      was.elements[k].definition->inPortName() + was.elements[k].definition->outPortName());
        }
    }
    // Writing the read object again must give the same bytes, which also covers parts of the
    // record not compared one by one above.
    MemoryStream again;
    ObjectRecord::writeChild(again, back);
    EXPECT_EQ(again.buffer(), record.buffer());
}

} // namespace layout_record_test
} // namespace XModel
