/*
 * Exercises a declaration from filling to parameters to stream and back, using one seven-parameter
 * mixer that fillMixer sets up for each test. The round trip compares bytes as well as fields, so
 * a change to the record layout that loses something on the way shows up here.
 */
#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace {

// Id 3 is added before 1 and 2, so the order checks cannot pass on insertion order alone. Its
// default of -120 lies below its minimum of -100, and its size is 0 by 0, to pin down both edge
// cases.
void fillMixer(DeviceAbstractionInterface& d)
{
    d.properties["channels"] = AnyValue(2u);
    d.addFloatParameter({.id = 3, .name = "gain", .flags = 0x4, .min = -100, .max = 20, .defaultValue = -120,
                         .width = 0, .height = 0, .widthProperty = "channels"});
    d.addInPort({.id = 1, .name = "in", .widthProperty = "channels"});
    d.addOutPort({.id = 2, .name = "out", .flags = 0x8, .widthProperty = "channels"});
    d.addBoolParameter({.id = 4, .name = "mute", .min = false, .max = true, .defaultValue = true});
    d.addIntParameter({.id = 5, .name = "mode", .flags = 1, .min = 0, .max = 3, .defaultValue = 1});
    d.addUInt32Parameter({.id = 6, .name = "delay", .min = 0, .max = 100, .defaultValue = 7});
    d.addStringParameter({.id = 7, .name = "label", .min = "", .max = "", .defaultValue = "none", .width = 2});
}

TEST(DeviceAbstractionInterface, ARepeatedIdIsRefusedWithIt)
{
    DeviceAbstractionInterface d("mixer");
    fillMixer(d);
    try {
        d.addIntParameter({.id = 3, .name = "again", .min = 0, .max = 1, .defaultValue = 0});
        FAIL();
    } catch (const DuplicateDAParameterException& e) {
        EXPECT_EQ(std::string(e.what()), "Duplicate control found. Control ID = 3");
    }
    EXPECT_EQ(d.definitions().at(3)->name, "gain") << "the first definition stays";
}

TEST(DeviceAbstractionInterface, ParametersAreMadeInIdOrderWithPortsFlagged)
{
    DeviceAbstractionInterface d("mixer");
    fillMixer(d);
    std::vector<std::unique_ptr<DAParameterBase>> made;
    // The parameters arrive with ids 1 to 7, so made[0] is "in", made[2] is "gain" and made[6] is
    // "label".
    d.createParameters([&](std::unique_ptr<DAParameterBase> p) { made.push_back(std::move(p)); });
    ASSERT_EQ(made.size(), 7u);
    EXPECT_EQ(made[0]->getName(), "in");
    EXPECT_TRUE(made[0]->isInputPort());
    EXPECT_EQ(made[0]->getWireValue(), 1u);
    EXPECT_TRUE(made[1]->isOutputPort());
    // The flag given in the declaration is kept alongside the port flag.
    EXPECT_TRUE(made[1]->isNeverSent());
    auto& gain = dynamic_cast<DAParameter<float>&>(*made[2]);
    // "channels" is 2 here, yet the count is 1: making a parameter does not apply its size
    // properties.
    EXPECT_EQ(gain.getCount(), 1u) << "0 x 0 is 1 x 1";
    EXPECT_FLOAT_EQ(gain.getValue({0, 0}), -120) << "the default is not clamped";
    EXPECT_TRUE(gain.sendsOnChange());
    // Writing the default back runs it through the limits, so -120 becomes -100.
    gain.setValue(-120, {0, 0});
    EXPECT_FLOAT_EQ(gain.getValue({0, 0}), -100) << "until the first write";
    // "label" is declared 2 wide, so its second element exists and also holds the default.
    EXPECT_EQ(made[6]->toString({1, 0}), "none");
}

TEST(DeviceAbstractionInterface, RecordRoundTripAndRefusals)
{
    DeviceAbstractionInterface d("mixer");
    fillMixer(d);
    MemoryStream s;
    d.write(s);
    DeviceAbstractionInterface back;
    // Held before the read to show both halves of the merge: "kept" is not in the record and
    // survives, "channels" is and gets replaced.
    back.properties["kept"] = AnyValue(1);
    back.properties["channels"] = AnyValue(8u);
    back.read(s);
    // The read must use up the record exactly, or whatever follows it in a stream would be
    // misread.
    EXPECT_EQ(s.readPosition(), s.size());
    EXPECT_EQ(back.getName(), "mixer");
    EXPECT_EQ(back.definitions().size(), 7u);
    EXPECT_EQ(back.properties.size(), 2u);
    EXPECT_EQ(back.properties.at("channels").as<unsigned>(), 2u) << "read over the one held";
    MemoryStream again;
    // Removed because it was never in the first record and would make the bytes differ.
    back.properties.erase("kept");
    back.write(again);
    EXPECT_EQ(s.buffer(), again.buffer());

    // The same record read into the same declaration meets ids it already holds.
    s.rewind();
    EXPECT_THROW(back.read(s), DuplicateDAParameterException);
    MemoryStream unknown;
    // A record made by hand: a count of one, a name and type byte 15. It is refused at the type
    // check, so no definition body is needed.
    unknown.writeUInt32(1);
    unknown.writeString("x");
    unknown.writeUInt8(15);
    DeviceAbstractionInterface fresh;
    EXPECT_THROW(fresh.read(unknown), ModelStreamReadException);
}

} // namespace
} // namespace XModel
