/*
 * Checks the base abstraction through a small subclass, a declaration of six differently flagged
 * controls and an owner that records what it is handed. Values travel from a setter or
 * sendAllParameters through sendParameter and a flush to the owner, while meter requests are
 * marked first and reach updateMeters only at the next poll. Most cases share one fixture, whose
 * abstraction starts enabled but inactive and with its dimension settings not yet applied. Tests
 * that need real widths therefore call resizeParameters first, and tests that expect forwarding
 * from a setter call sendAllParameters first. The last cases cover the stream layout, records that
 * break off or hold a bad type, and the absent command service.
 */
#include "DeviceAbstraction/DeviceAbstraction.h"

#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace device_abstraction_base_test {

// A processing object that records what its abstractions hand it.
struct RecordingOwner : DeviceAbstractionOwner {
    struct Value {
        std::int32_t da;
        std::uint32_t parameter;
        std::int32_t x;
        std::int32_t y;
    };
    std::string path = "/dev/po";
    // The reply given for every element; sendParameter passes it back to its own caller, so
    // setting it to false tells the owner's answer apart from a fixed true.
    bool answer = true;
    std::vector<Value> values;

    // Appends instead of assigning, because the abstraction adds "/" and its own name after the
    // owner's part.
    void appendPath(std::string& text) const override { text += path; }
    bool onDeviceAbstractionValue(std::int32_t da, std::uint32_t parameter, const DAParameterIndex& index,
                                  DAParameterBase&) override
    {
        // Recorded before answering, so an element the owner declines still counts as handed over.
        values.push_back({da, parameter, index.x, index.y});
        return answer;
    }
};

// A fixed 4 x 2 control, a meter sized by "channels", an output port, a
// control forwarded even unchanged and one never forwarded.
std::unique_ptr<DeviceAbstractionInterface> makeDeclaration()
{
    auto d = std::make_unique<DeviceAbstractionInterface>("TestDA");
    d->properties["sets"] = AnyValue(2u);
    // Names no dimension setting, so its 4 x 2 = 8 elements survive any resize.
    d->addFloatParameter({.id = 1, .name = "p_grid", .min = -10.0f, .max = 10.0f, .defaultValue = 1.0f, .width = 4,
                          .height = 2});
    d->addFloatParameter({.id = 2, .name = "p_meter", .flags = DAParameterBase::kReadOnly, .min = -100.0f, .max = 0.0f,
                          .defaultValue = -100.0f, .widthProperty = "channels"});
    d->addOutPort({.id = 3, .name = "o_out", .widthProperty = "channels"});
    d->addBoolParameter({.id = 4, .name = "p_always", .flags = DAParameterBase::kSendOnChange, .min = false,
                         .max = true, .defaultValue = false});
    d->addFloatParameter({.id = 5, .name = "p_never", .flags = DAParameterBase::kNeverSent, .min = 0.0f, .max = 1.0f,
                          .defaultValue = 0.0f});
    // The only control whose dimension setting the declaration itself supplies: one element wide
    // until resizeParameters runs, then two, from "sets" = 2.
    d->addUInt32Parameter({.id = 6, .name = "p_sets", .min = 0, .max = 10, .defaultValue = 3, .widthProperty = "sets"});
    return d;
}

// Counts the meter refreshes a poll asks for.
class MeteredDA : public DeviceAbstraction {
public:
    using DeviceAbstraction::DeviceAbstraction;
    // The base version does nothing, so recording the calls here is the only way to see which
    // elements a poll asked for, and in which order.
    void updateMeters(std::int32_t id, const DAParameterIndex& index) override { updates.push_back({id, index}); }
    // Reached through flush, so the count shows how often something was flushed, whether or not
    // the owner then accepted it.
    void sendUpdate() override { ++updatesSent; }
    std::vector<std::pair<std::int32_t, DAParameterIndex>> updates;
    int updatesSent = 0;
};

// Member order matters: the declaration must exist before the abstraction built from it. The owner
// comes last, so it can only be attached in the constructor body.
struct DeviceAbstractionBaseTest : ::testing::Test {
    std::unique_ptr<DeviceAbstractionInterface> declaration = makeDeclaration();
    MeteredDA da{7, "gate", *declaration, nullptr};
    RecordingOwner owner;
    DeviceAbstractionBaseTest() { da.setParentPO(&owner); }
};

TEST_F(DeviceAbstractionBaseTest, TakesIdNameTypeAndSettingsFromTheDeclaration)
{
    EXPECT_EQ(da.getId(), 7);
    EXPECT_EQ(da.getName(), "gate");
    EXPECT_EQ(da.getTypeName(), "TestDA");
    EXPECT_EQ(da.getProperty("sets", AnyValue(0u)).toDouble(), 2.0);
    EXPECT_EQ(da.getProperty("absent", AnyValue(5u)).toDouble(), 5.0) << "the fallback";
    EXPECT_EQ(da.polledParameters().size(), 1u);
    EXPECT_EQ(da.polledParameters().begin()->first, 2u);
    EXPECT_EQ(da.writableParameters().size(), 5u) << "the port is writable";
    EXPECT_EQ(da.getPath(), "/dev/po/gate");
    da.setParentPO(nullptr);
    // A missing parent just leaves its part of the path empty; unlike sendParameter, getPath does
    // not throw.
    EXPECT_EQ(da.getPath(), "/gate");
}

TEST_F(DeviceAbstractionBaseTest, ResizesOnlyFromTheDimensionSettingsItNames)
{
    da.resizeParameters();
    EXPECT_EQ(da.getParameter(1).getCount(), 8u) << "no dimension setting: the declared 4 x 2 stays";
    EXPECT_EQ(da.getParameter(2).getWidth(), 1u) << "\"channels\" absent: one element";
    EXPECT_EQ(da.getParameter(6).getWidth(), 2u);

    da.setProperty("channels", AnyValue(3u));
    da.setProperty("sets", AnyValue(0u));
    da.resizeParameters();
    EXPECT_EQ(da.getParameter(2).getWidth(), 3u);
    EXPECT_EQ(da.getParameter(3).getWidth(), 3u);
    EXPECT_EQ(da.getParameter(6).getWidth(), 1u) << "0 counts as 1";
    // 1e12 is more than 32 bits can hold (about 4.29e9), and the expected result is a width of
    // one, not a DASizeException. The meter was three wide before, so this also shows a resize
    // shrinking it.
    da.setProperty("channels", AnyValue(1e12));
    da.resizeParameters();
    EXPECT_EQ(da.getParameter(2).getWidth(), 1u) << "beyond an element number counts as 1";
}

TEST_F(DeviceAbstractionBaseTest, SendsEveryWritableElementButNoPortOrMeter)
{
    da.sendAllParameters();
    // The ten values are 8 + 1 + 1: nothing has been resized, so p_sets still has its single
    // element although "sets" is 2.
    EXPECT_TRUE(da.isActive());
    // p_grid 8 times, x fastest; p_always; p_sets; never p_meter, o_out or p_never.
    ASSERT_EQ(owner.values.size(), 10u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(owner.values[i].parameter, 1u);
        // With a width of 4, the sixth value (i = 5) is x = 1, y = 1.
        EXPECT_EQ(owner.values[i].x, i % 4) << i;
        EXPECT_EQ(owner.values[i].y, i / 4) << i;
        EXPECT_EQ(owner.values[i].da, 7);
    }
    EXPECT_EQ(owner.values[8].parameter, 4u);
    EXPECT_EQ(owner.values[9].parameter, 6u);
    // p_never would make it eleven if its flag were checked after the flush; the flag stops it
    // before that.
    EXPECT_EQ(da.updatesSent, 10) << "each forwarded element is flushed first";
}

TEST_F(DeviceAbstractionBaseTest, ForwardsAnUnchangedValueOnlyWhenFlaggedSo)
{
    // Both writes change their element, yet the abstraction is still inactive, so they are only
    // stored.
    da.setParameterNumber(1, 2.0, {0, 0});
    da.setParameterNumber(4, 1.0, {0, 0});
    EXPECT_TRUE(owner.values.empty()) << "stored, not sent, before activation";
    da.sendAllParameters();
    // Drops what activation sent, leaving only what the setters below forward.
    owner.values.clear();

    EXPECT_FALSE(da.setParameterNumber(1, 2.0, {0, 0}));
    EXPECT_TRUE(owner.values.empty()) << "unchanged, no 0x04";
    EXPECT_FALSE(da.setParameterNumber(4, 1.0, {0, 0}));
    ASSERT_EQ(owner.values.size(), 1u) << "0x04 forwards it unchanged";
    EXPECT_EQ(owner.values[0].parameter, 4u);

    owner.values.clear();
    // True means that the stored value changed from 0 to 1, not that anything was sent.
    EXPECT_TRUE(da.setParameterNumber(5, 1.0, {0, 0}));
    EXPECT_TRUE(owner.values.empty()) << "0x08 is never forwarded";
    // Forcing does not override the flag: the call ends early with true, without reaching the
    // owner.
    EXPECT_TRUE(da.sendParameter(da.getParameter(5), {0, 0}, true)) << "and answers true";
    // Neither forced nor flagged, so it is refused before the owner is asked.
    EXPECT_FALSE(da.sendParameter(da.getParameter(1), {0, 0}, false));
}

TEST_F(DeviceAbstractionBaseTest, AReadOnlyElementGoesToTheParentAndNeedsOne)
{
    owner.answer = false;
    EXPECT_FALSE(da.sendParameter(da.getParameter(2), {0, 0}, false)) << "the parent's answer";
    ASSERT_EQ(owner.values.size(), 1u);
    EXPECT_EQ(da.updatesSent, 0) << "a read-only element is not flushed";
    da.setParentPO(nullptr);
    EXPECT_THROW(da.sendParameter(da.getParameter(2), {0, 0}, false), ParentPoNotSetException);
    EXPECT_THROW(da.sendParameter(da.getParameter(1), {0, 0}, true), ParentPoNotSetException);
}

TEST_F(DeviceAbstractionBaseTest, PollRefreshesOnlyRequestedMeterElements)
{
    // Three channels are needed for element 2 of the meter to exist.
    da.setProperty("channels", AnyValue(3u));
    da.resizeParameters();
    da.poll(100);
    EXPECT_TRUE(da.updates.empty()) << "nothing requested";

    da.onParameterChanged(da.getParameter(2), {2, 0});
    AnyValue out;
    // Reading marks element 0 and flushes but does not wait for the device, so the value returned
    // is still the default of -100.
    da.readParameterValue(out, 2, {0, 0});
    EXPECT_EQ(out.toDouble(), -100.0);
    da.onParameterChanged(da.getParameter(1), {0, 0});
    EXPECT_EQ(da.updatesSent, 2) << "the two requests flushed; the writable one did not";
    da.poll(100);
    ASSERT_EQ(da.updates.size(), 2u);
    EXPECT_EQ(da.updates[0].first, 2);
    // Marks are visited in element order: 0 comes first although 2 was requested earlier.
    EXPECT_EQ(da.updates[0].second.x, 0);
    EXPECT_EQ(da.updates[1].second.x, 2);
    da.updates.clear();
    da.poll(100);
    EXPECT_TRUE(da.updates.empty()) << "the marks were taken";
}

TEST_F(DeviceAbstractionBaseTest, RefusesADuplicateIdAndNamesUnknownOnes)
{
    // A second parameter with id 1, which the abstraction already holds.
    auto extra = std::unique_ptr<DAParameterBase>(declaration->definitions().at(1)->createParameter());
    try {
        da.addParameter(std::move(extra));
        FAIL();
    } catch (const BadDAParameterException& e) {
        EXPECT_STREQ(e.what(), "Control not found. Control ID = 1");
    }
    // Still six: the refused parameter was not filed.
    EXPECT_EQ(da.getParameters(0).size(), 6u);
    EXPECT_THROW(da.onParameterChangedById(9, {0, 0}), BadDAParameterException);
    // Starts with a stale entry to show that the call replaces the vector's contents instead of
    // appending to them.
    std::vector<DAParameterBase*> found{nullptr};
    da.parametersWithFlags(DAParameterBase::kReadOnly, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getId(), 2u);
    EXPECT_THROW(da.setParameterAnyValue(1, AnyValue(true), {0, 0}), BadDAParameterTypeException);
    // x runs from 0 to 3 at a width of 4, so x = 4 is refused even though y = 1 is valid.
    EXPECT_THROW(da.setParameterNumber(1, 1.0, {4, 1}), BadDAParameterIndexException);
}

TEST_F(DeviceAbstractionBaseTest, RoundTripsItsStreamFormKeepingItsId)
{
    da.setProperty("channels", AnyValue(2u));
    da.resizeParameters();
    // Besides the value, this write leaves the element marked as changed, and that mark has to
    // survive the stream as well.
    da.setParameterNumber(1, -3.5, {3, 1});
    da.onParameterChanged(da.getParameter(2), {1, 0});
    MemoryStream stream;
    da.serialize(stream);

    auto other = std::make_unique<DeviceAbstractionInterface>("Other");
    // Shares no id with the streamed controls, so finding id 40 afterwards would mean old
    // parameters were kept.
    other->addBoolParameter({.id = 40, .name = "p_x", .min = false, .max = true, .defaultValue = false});
    DeviceAbstraction back(3, "x", *other, nullptr);
    back.deserialize(stream);
    EXPECT_EQ(back.getId(), 3);
    EXPECT_EQ(back.getTypeName(), "TestDA");
    EXPECT_EQ(back.getName(), "gate");
    EXPECT_THROW(back.getParameter(40), BadDAParameterException) << "the parameters were replaced";
    EXPECT_EQ(back.getParameter(1).getCount(), 8u);
    EXPECT_DOUBLE_EQ(back.getParameter(1).getAsDouble({3, 1}), -3.5);
    EXPECT_TRUE(back.getParameter(1).takeChanged({3, 1}, false));
    EXPECT_TRUE(back.getParameter(2).takeChanged({1, 0}, false));
    EXPECT_EQ(back.getParameter(2).getWidth(), 2u);
    EXPECT_EQ(back.getParameter(3).getFlags(), DAParameterBase::kOutputPort);
    EXPECT_EQ(back.polledParameters().size(), 1u);
    // "sets" from the declaration and "channels" set above.
    EXPECT_EQ(back.getProperties().size(), 2u);
    EXPECT_EQ(back.getProperty("channels", AnyValue()).toDouble(), 2.0);
}

TEST_F(DeviceAbstractionBaseTest, StreamLeadsWithTheCountTypeAndName)
{
    MemoryStream stream;
    da.serialize(stream);
    EXPECT_EQ(stream.readUInt32(), 6u);
    std::string text;
    stream.readString(text);
    EXPECT_EQ(text, "TestDA");
    stream.readString(text);
    EXPECT_EQ(text, "gate");
    // Parameters follow in id order, each led by its id and then its value type id, which the
    // reader needs before it can make sense of the record.
    EXPECT_EQ(stream.readUInt32(), 1u) << "the first id";
    EXPECT_EQ(stream.readUInt8(), 6u) << "float";
}

struct BadRecord {
    const char* what;
    std::vector<unsigned char> bytes;
};

TEST_F(DeviceAbstractionBaseTest, RefusesBrokenRecordsWithoutSizingForTheirCounts)
{
    // Each case stops at a different point of the layout serialize writes. The count is read
    // before anything can confirm it, so memory must not be reserved from it: running out of bytes
    // has to end in the read exception.
    const std::vector<BadRecord> cases = {
        {"ends after the count", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"a count far beyond the bytes",
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 'T', 0, 0, 0, 0, 0, 0, 0, 1}},
        {"a value type id beyond 14", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 15}},
    };
    for (const BadRecord& c : cases) {
        MemoryStream stream;
        for (unsigned char b : c.bytes)
            stream.writeUInt8(b);
        // The same abstraction takes all the cases in turn, so a failed read must leave it fit for
        // another.
        EXPECT_THROW(da.deserialize(stream), ModelStreamReadException) << c.what;
    }
}

TEST(DeviceAbstractionSendCommand, TheBaseHasNone)
{
    auto declaration = makeDeclaration();
    DeviceAbstraction da(0, "d", *declaration, nullptr);
    // An empty handle has no shared state, so callers must test valid() before waiting on it or
    // calling get().
    EXPECT_FALSE(da.sendCommand("EnableTestPoint", "{}").valid());
}

} // namespace device_abstraction_base_test
} // namespace XModel
