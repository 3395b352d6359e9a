/*
 * Drives a device abstraction through a recording subclass that keeps what was sent and counts
 * flushes. The tests follow its life: controls are looked up, sized from properties by
 * completeSetup, sent once the abstraction is active, and carried through a stream. The last test
 * has the factory make the same mixer by type and from a class definition.
 */
#include "DeviceAbstraction/DeviceAbstraction.h"

#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

namespace XModel {
namespace {

using testsupport::RecordingDeviceAbstraction;

struct DeviceAbstractionTest : ::testing::Test {
    // Must stay ahead of da: members are initialised in order, and da is built from this
    // interface.
    std::unique_ptr<DeviceAbstractionInterface> interface = testsupport::makeMixerInterface();
    RecordingDeviceAbstraction da{*interface, "Mixer", "mix"};
};

TEST_F(DeviceAbstractionTest, FindsControlsByNameAndRefusesUnknownOnes)
{
    EXPECT_EQ(da.parameterId("Meter"), 2u);
    try {
        (void)da.parameterId("Pan");
        FAIL();
    } catch (const BadDAParameterException& e) {
        EXPECT_STREQ(e.what(), "Control not found. Control ID = Pan");
    }
    try {
        // An unknown id gives the same message as an unknown name, with the number in place of the
        // text.
        da.setParameterNumber(9, 1.0, {0, 0});
        FAIL();
    } catch (const BadDAParameterException& e) {
        EXPECT_STREQ(e.what(), "Control not found. Control ID = 9");
    }
    EXPECT_THROW((void)da.parentPO(), ParentPoNotSetException);
}

TEST_F(DeviceAbstractionTest, SendsOnlyOnceActiveAndSaysWhetherTheElementChanged)
{
    // The result says whether the value changed, not whether it was sent, so it is true even
    // before anything can go out.
    EXPECT_TRUE(da.setParameterNumber(1, -6.0, {0, 0}));
    EXPECT_TRUE(da.sent.empty()) << "nothing goes out before the abstraction is active";

    da.sendAllParameters();
    // Writable controls only, every element: Gain (1 x 1) and Mute.
    ASSERT_EQ(da.sent.size(), 2u);
    EXPECT_EQ(da.sent[0].id, 1u);
    EXPECT_EQ(da.sent[1].id, 3u);
    // Cleared so that the counts below cover only the single sets that follow.
    da.sent.clear();

    // Setting the same value again returns false but is still sent, marked as unchanged; it is the
    // first of the three sends counted below.
    EXPECT_FALSE(da.setParameterNumber(1, -6.0, {0, 0}));
    EXPECT_TRUE(da.setParameterText(3, "true", {0, 0}));
    EXPECT_TRUE(da.setParameterValue(1, AnyValue(2.0), {0, 0}));
    ASSERT_EQ(da.sent.size(), 3u);
    EXPECT_FALSE(da.sent[0].changed);
    EXPECT_TRUE(da.sent[1].changed);
    EXPECT_EQ(da.sent[2].id, 1u);

    // Disabling stops the sending, so the count stays at 3 after another set.
    da.setEnabled(false);
    da.setParameterNumber(1, 3.0, {0, 0});
    EXPECT_EQ(da.sent.size(), 3u);
}

TEST_F(DeviceAbstractionTest, SizesParametersFromPropertiesAndReportsReadOnlyChanges)
{
    da.setProperty("channels", AnyValue(4));
    da.setProperty("rows", AnyValue(2));
    // The properties take effect here: channels 4 and rows 2 make Gain 4 by 2, while Meter keeps a
    // height of 1 and Mute its single element.
    da.completeSetup();
    DAParameterBase& gain = da.getParameter(1);
    EXPECT_EQ(gain.getWidth(), 4u);
    EXPECT_EQ(gain.getHeight(), 2u);
    EXPECT_EQ(da.getParameter(2).getHeight(), 1u);
    EXPECT_EQ(da.getParameter(3).getCount(), 1u);
    // A flag mask selects the controls that carry it, and a mask of 0 returns all three.
    EXPECT_EQ(da.getParameters(DAParameterBase::kReadOnly).size(), 1u);
    EXPECT_EQ(da.getParameters(0).size(), 3u);

    da.onParameterChanged(da.getParameter(2), {3, 0});
    EXPECT_EQ(da.flushes, 1);
    // A read-only change leaves the element marked as well as flushed; takeChanged reads that
    // mark.
    EXPECT_TRUE(da.getParameter(2).takeChanged({3, 0}, false));
    da.onParameterChanged(gain, {0, 0});
    EXPECT_EQ(da.flushes, 1) << "a writable control is not flushed";

    // The lookup by id follows the same rule: read-only Meter is marked and flushed, writable Gain
    // is neither.
    da.onParameterChangedById(2, {1, 0});
    EXPECT_EQ(da.flushes, 2);
    EXPECT_TRUE(da.getParameter(2).takeChanged({1, 0}, false));
    da.onParameterChangedById(1, {1, 1});
    EXPECT_FALSE(gain.takeChanged({1, 1}, false)) << "a writable control is not marked from here";
    EXPECT_TRUE(da.sent.empty());
}

// Sizes are multiplied in 64 bits: one whose 32-bit product wraps to a
// small count is refused as what it is, and nothing is resized.
TEST_F(DeviceAbstractionTest, ASizeOverTheLimitIsRefusedBeforeAnythingIsMade)
{
    // 65536 x 65537 is 4295032832, which wraps to 65536 in 32 bits and would pass the limit.
    // 2147483647 x 2 does not wrap but is far too large, and 4096 x 4097 is 16781312, only 4096
    // elements over.
    const struct {
        double channels;
        double rows;
        const char* message;
    } cases[] = {
        {65536, 65537, "Device abstraction /mix (Mixer): Gain of 65536 x 65537 elements is over the limit of 16777216"},
        {2147483647, 2, "Device abstraction /mix (Mixer): Gain of 2147483647 x 2 elements is over the limit of 16777216"},
        {4096, 4097, "Device abstraction /mix (Mixer): Gain of 4096 x 4097 elements is over the limit of 16777216"},
    };
    for (const auto& c : cases) {
        // A new abstraction per case, so the sizes are checked on one that has never been resized.
        RecordingDeviceAbstraction own{*interface, "Mixer", "mix"};
        own.setProperty("channels", AnyValue(c.channels));
        own.setProperty("rows", AnyValue(c.rows));
        try {
            own.completeSetup();
            ADD_FAILURE() << c.message;
        } catch (const DASizeException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // All three are checked, not just Gain, because a refusal must come before any parameter
        // is resized.
        for (const std::uint32_t id : {1u, 2u, 3u})
            EXPECT_EQ(own.getParameter(id).getCount(), 1u) << c.message;
    }
    // 4096 x 4096 is exactly 16777216, so the limit is inclusive.
    da.setProperty("channels", AnyValue(4096));
    da.setProperty("rows", AnyValue(4096));
    da.completeSetup();
    EXPECT_EQ(da.getParameter(1).getCount(), DAParameterBase::kMaxElements) << "the limit itself is made";
}

TEST_F(DeviceAbstractionTest, RoundTripsThroughAModelStream)
{
    da.setProperty("channels", AnyValue(2));
    // Has to come before the set: element {1, 0} exists only once Gain is 2 wide.
    da.completeSetup();
    da.setParameterNumber(1, -12.5, {1, 0});
    MemoryStream stream;
    da.write(stream);

    // Starts with no name and gets no completeSetup, so the name, the width and the value checked
    // below must come from the stream.
    RecordingDeviceAbstraction back(*interface, "Mixer", "");
    stream.rewind();
    back.read(stream);
    EXPECT_EQ(back.getName(), "mix");
    EXPECT_DOUBLE_EQ(back.getParameter(1).getAsDouble({1, 0}), -12.5);
    EXPECT_EQ(back.getProperties().at("channels").toDouble(), 2.0);
}

TEST(DeviceAbstractionFactory, CreatesByTypeAndFromADefinition)
{
    DeviceAbstractionFactory factory(nullptr);
    // "Mixer" is unknown until it is registered on the next line.
    EXPECT_THROW(factory.create("Mixer", "m"), DeviceAbstractionException);
    testsupport::registerRecordingMixer(factory);

    auto plain = factory.create("Mixer", "m");
    // The cast shows that the registered creator made the object, not the plain base class.
    EXPECT_NE(dynamic_cast<RecordingDeviceAbstraction*>(plain.get()), nullptr);
    EXPECT_EQ(plain->getTypeName(), "Mixer");

    // A definition of type "Mixer", its properties and the object's settings.
    ValueMap fromClass{{"channels", AnyValue(2)}, {"rows", AnyValue(3)}};
    ValueMap fromSettings{{"channels", AnyValue(8)}};
    // The class properties go in first and the settings over them: channels 2 becomes 8, while
    // rows stays 3 because the settings do not name it.
    auto da = factory.create(fromClass, 0, "mix 1", "Mixer", nullptr, fromSettings);
    EXPECT_NE(dynamic_cast<RecordingDeviceAbstraction*>(da.get()), nullptr);
    EXPECT_EQ(da->getName(), "mix 1");
    // The object's settings win over the class.
    EXPECT_EQ(da->getProperties().at("channels").toDouble(), 8.0);
    EXPECT_EQ(da->getProperties().at("rows").toDouble(), 3.0);
}

} // namespace
} // namespace XModel
