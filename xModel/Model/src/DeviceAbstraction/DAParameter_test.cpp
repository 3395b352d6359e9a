/*
 * Tests the typed parameters, their definitions and the index record. The cases cover flat
 * indexing, clamping with change marks and listener calls, resizing, lifetime, and the exact bytes
 * of the records. A small listener records what it is told, and longParameter() supplies the int
 * control that many cases start from. Damaged and shortened records are read into parameters with
 * known contents, which must come through unchanged.
 */
#include "Attributes/testsupport/Samples.h"
#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DAParameterDefinition.h"
#include "DeviceAbstraction/DAParameterIndexRecord.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace da_parameter_test {

using namespace testsupport;
using Bytes = std::vector<unsigned char>;

// One listener call, with the index already reduced to its flat position.
struct Heard {
    std::uint32_t position;
    bool changed;
};

class Listener : public DAParameterListener {
public:
    void parameterWritten(DAParameterBase& parameter, const DAParameterIndex& index, bool changed) override
    {
        heard.push_back({parameter.bitIndex(index), changed});
    }
    // Keeps just the address: the parameter is on its way out, so later checks may compare the
    // pointer but not follow it.
    void parameterDestroyed(DAParameterBase& parameter) override { gone.push_back(&parameter); }

    std::vector<Heard> heard;
    std::vector<const DAParameterBase*> gone;
};

// An int control with id 7, range 0 to 100 and default 5. The id shows up in the exception texts
// checked below, and a 5 read back means an untouched element.
DAParameter<int> longParameter(std::uint32_t width, std::uint32_t height, std::uint32_t flags = 0)
{
    return DAParameter<int>(7, "gain", flags, 0, 0, 100, 5, width, height, "channels", "");
}

// For a valid index, position is the element it must reach; for a refused one it is not looked at.
// On the 4 x 2 parameter {-1, 1} gives 1 * 4 - 1 = 3 and is accepted, while {0, 2} gives 8, one
// past the last element.
struct IndexCase {
    DAParameterIndex index;
    bool valid;
    std::uint32_t position;
};

// Only the flat number width * y + x (wrapping) is checked.
const IndexCase kIndexes[] = {{{4, 0}, true, 4}, {{5, 0}, true, 5}, {{-1, 1}, true, 3}, {{0, 2}, false, 8},
                              {{7, 0}, true, 7}, {{8, 0}, false, 8}, {{-1, 0}, false, 0}};

TEST(DAParameterIndexing, OnlyTheFlatElementNumberIsChecked)
{
    auto p = longParameter(4, 2);
    for (const IndexCase& c : kIndexes) {
        if (c.valid) {
            // Writes through the index under test and reads back through the plain flat one. For
            // {-1, 1} that stores 13 and expects it at {3, 0}. The stored numbers, 13 to 17, lie
            // inside the range, so clamping does not disturb them.
            p.setValue(static_cast<int>(c.position) + 10, c.index);
            EXPECT_EQ(p.getValue(DAParameterIndex{static_cast<std::int32_t>(c.position), 0}),
                      static_cast<int>(c.position) + 10)
                << c.index.x << "," << c.index.y;
        } else {
            EXPECT_THROW(p.getValue(c.index), BadDAParameterIndexException) << c.index.x << "," << c.index.y;
            EXPECT_THROW(p.setValue(1, c.index), BadDAParameterIndexException);
        }
    }
    EXPECT_EQ(p.getValue({4, 0}), p.getValue({0, 1}));
    try {
        longParameter(4, 1).setValue(1, {-1, 0});
        FAIL();
    } catch (const BadDAParameterIndexException& e) {
        // The text prints x as unsigned 32 bits, so -1 appears as 4294967295.
        EXPECT_EQ(std::string(e.what()), "Control index out of bounds. Control ID = 7 Index = 4294967295, 0");
    }
    Listener listener;
    auto q = longParameter(2, 1);
    q.addBinding(&listener);
    EXPECT_THROW(q.setFromDouble(1, {2, 0}), BadDAParameterIndexException);
    EXPECT_FALSE(q.hasChanges()) << "a refused index marks nothing";
    EXPECT_TRUE(listener.heard.empty());
    q.removeBinding(&listener);
}

TEST(DAParameterSetters, ClampMarkAndTell)
{
    auto p = longParameter(2, 1);
    Listener listener;
    p.addBinding(&listener);
    // 150 is clamped to the maximum 100, which differs from the default 5 and so counts as a
    // change.
    EXPECT_TRUE(p.setValue(150, {0, 0}));
    EXPECT_EQ(p.getValue({0, 0}), 100);
    // Clamping comes before the comparison: 150 becomes 100 again and equals the stored value. The
    // listener is still called, with changed false.
    EXPECT_FALSE(p.setValue(150, {0, 0})) << "the same stored value";
    EXPECT_EQ(p.changedCount(), 1u) << "a mark already set counts once";
    ASSERT_EQ(listener.heard.size(), 2u);
    EXPECT_FALSE(listener.heard[1].changed);
    // 2.5 is stored as 3, so a fraction is neither cut off nor rounded to the even neighbour.
    EXPECT_TRUE(p.setFromDouble(2.5, {1, 0}));
    EXPECT_EQ(p.getValue({1, 0}), 3);
    p.setFromDouble(-0.5, {1, 0});
    EXPECT_EQ(p.getValue({1, 0}), 0);
    p.setFromString("no digits", {1, 0});
    EXPECT_EQ(p.getValue({1, 0}), 0);
    EXPECT_EQ(p.changedCount(), 2u);
    // With true as second argument, takeChanged() returns the mark and clears it, so the same call
    // again returns false.
    EXPECT_TRUE(p.takeChanged({1, 0}, true));
    EXPECT_FALSE(p.takeChanged({1, 0}, true));
    EXPECT_EQ(p.changedCount(), 1u) << "clearing a clear mark does not wrap the count";
    EXPECT_TRUE(p.takeChanged({0, 0}, true));
    EXPECT_FALSE(p.hasChanges());
    // setAnyValue() converts nothing: a double and an unsigned int are both refused by an int
    // control, even though 2 is in range.
    EXPECT_THROW(p.setAnyValue(AnyValue(2.0), {0, 0}), BadDAParameterTypeException);
    try {
        p.setAnyValue(AnyValue(2u), {0, 0});
    } catch (const BadDAParameterTypeException& e) {
        EXPECT_EQ(std::string(e.what()), "Incorrect control type. Control ID = 7");
    }
    EXPECT_TRUE(p.setAnyValue(AnyValue(9), {0, 0}));
    // The listener is declared after the parameter and so is destroyed first. Without this call
    // the parameter's destructor would notify a listener that no longer exists.
    p.removeBinding(&listener);
}

TEST(DAParameterSetters, ReadOnlyControlsAreNotMarkedAndPortsTellNoOne)
{
    auto meter = longParameter(1, 1, DAParameterBase::kReadOnly);
    Listener listener;
    meter.addBinding(&listener);
    meter.setValue(3, {0, 0});
    // A write to a read-only control tells its listener but sets no mark; marks on such controls
    // come from markChanged().
    EXPECT_FALSE(meter.hasChanges());
    EXPECT_EQ(listener.heard.size(), 1u);
    meter.removeBinding(&listener);

    DAInPortDefinition in(3, "in", "channels", "", 0);
    std::unique_ptr<DAParameterBase> port(in.createParameter());
    auto& text = dynamic_cast<DAParameter<MString>&>(*port);
    EXPECT_EQ(text.getFlags(), DAParameterBase::kInputPort);
    EXPECT_EQ(text.getWireValue(), 1u);
    EXPECT_EQ(text.getValue({0, 0}), "-");
    text.addBinding(&listener);
    // A port is the reverse of the meter above: the write sets a mark and reaches no listener, so
    // the count of 1 still comes from the meter.
    EXPECT_TRUE(text.setValue(MString("wire"), {0, 0}));
    EXPECT_TRUE(text.hasChanges());
    EXPECT_EQ(listener.heard.size(), 1u) << "a port tells no listener";
    text.removeBinding(&listener);
    // The flag 1 given by the caller must survive beside the port flag the constructor adds.
    DAOutPortDefinition out(4, "out", "", "", 1);
    std::unique_ptr<DAParameterBase> outPort(out.createParameter());
    EXPECT_EQ(outPort->getFlags(), DAParameterBase::kOutputPort | DAParameterBase::kReadOnly);
}

TEST(DAParameterSetters, ChangeFlagsPerType)
{
    DAParameter<float> f(1, "f", 0, 0, -1, 1, 0, 1, 1, "", "");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false with both bounds, so clamping lets it through, and as it never equals
    // itself the second write counts as a change too.
    EXPECT_TRUE(f.setValue(nan, {0, 0}));
    EXPECT_TRUE(f.setValue(nan, {0, 0})) << "a NaN over a NaN is a change";
    EXPECT_EQ(f.toString({0, 0}), "nan");
    f.setValue(0.5f, {0, 0});
    EXPECT_EQ(f.toString({0, 0}), "0.5");
    DAParameter<MDString> list(1, "l", 0, 0, {}, {}, {}, 1, 1, "", "");
    Listener listener;
    list.addBinding(&listener);
    // For a list the return value says nothing about storing: the new list is in place, yet both
    // the result and the listener's flag are false.
    EXPECT_FALSE(list.setValue(MDString{"a"}, {0, 0}));
    EXPECT_EQ(list.getValue({0, 0}), MDString{"a"});
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_FALSE(listener.heard[0].changed);
    list.removeBinding(&listener);
    // Range and default disagree on purpose. Writing false is raised to the minimum, so the
    // element reads true.
    DAParameter<bool> b(1, "b", 0, 0, true, true, false, 1, 1, "", "");
    b.setValue(false, {0, 0});
    EXPECT_TRUE(b.getValue({0, 0})) << "minimum true";
    EXPECT_EQ(b.toString({0, 0}), "true");
    DAParameter<unsigned long long> big(1, "u", 0, 0, 0, ~0ull, ~0ull, 1, 1, "", "");
    // The largest 64-bit number is about 1.84e19; a conversion through a signed type would give -1
    // instead.
    EXPECT_GT(big.getAsDouble({0, 0}), 1.8e19);
    DAParameter<MString> s(1, "s", 0, 0, "", "", "x", 1, 1, "", "");
    EXPECT_EQ(s.getAsDouble({0, 0}), 0.0);
    // Text reads as 0.0 when taken as a number, but the index is checked all the same.
    EXPECT_THROW(s.getAsDouble({1, 0}), BadDAParameterIndexException);
    EXPECT_TRUE(s.setFromDouble(3, {0, 0}));
    EXPECT_EQ(s.getValue({0, 0}), "");
    DAParameter<MNull> n;
    EXPECT_EQ(n.toString({0, 0}), "null");
    // There is nothing to change in a Null element, so the write returns false, yet it leaves a
    // mark.
    EXPECT_FALSE(n.setFromDouble(1, {0, 0}));
    EXPECT_TRUE(n.hasChanges()) << "Null elements are still marked";
}

TEST(DAParameterDimensions, ResizeKeepsFlatPositionsAndTheCount)
{
    DAParameter<int> p(1, "p", 0, 0, 0, 100, 5, 2, 1, "", "");
    p.setValue(9, {1, 0});
    // Growing from 2 to 3 elements keeps position 1 with its 9 and adds position 2 with the
    // default 5 and no mark.
    p.setDimensions(3, 1);
    EXPECT_EQ(p.getCount(), 3u);
    EXPECT_EQ(p.getValue({1, 0}), 9);
    EXPECT_EQ(p.getValue({2, 0}), 5) << "the default";
    EXPECT_FALSE(p.takeChanged({2, 0}, false));
    // Both zeros become 1, leaving a single element. The marked element at position 1 is dropped,
    // and the count of marks has to fall with it.
    p.setDimensions(0, 0);
    EXPECT_EQ(p.getWidth(), 1u);
    EXPECT_EQ(p.getCount(), 1u);
    EXPECT_FALSE(p.hasChanges()) << "the dropped mark is no longer counted";
    auto q = longParameter(4, 2);
    for (std::int32_t i = 0; i < 8; ++i)
        q.setValue(i, {i, 0});
    // The shape changes from 4 x 2 to 2 x 4 while the flat order stays: {1, 3} is 3 * 2 + 1 = 7,
    // the last element. All 8 marks are there, including the one for i = 5, where the write
    // equalled the default.
    q.setDimensions(2, 4);
    EXPECT_EQ(q.getValue({1, 3}), 7);
    EXPECT_EQ(q.changedCount(), 8u);
    DAParameter<int> zero(1, "z", 0, 0, 0, 1, 1, 0, 3, "", "");
    EXPECT_EQ(zero.getWidth(), 1u);
    EXPECT_EQ(zero.getCount(), 3u);
}

TEST(DAParameterLifetime, ListenersAreToldWhenTheParameterGoes)
{
    Listener a;
    Listener b;
    const DAParameterBase* address = nullptr;
    {
        DAParameter<int> q(1, "q", 0, 0, 0, 1, 0, 1, 1, "", "");
        address = &q;
        q.addBinding(&a);
        q.addBinding(&b);
        // Adding the same listener twice binds it once: the write below is heard a single time,
        // and so is the destruction.
        q.addBinding(&a);
        q.setValue(1, {0, 0});
        ASSERT_EQ(a.heard.size(), 1u);
        q.removeBinding(&b);
    }
    ASSERT_EQ(a.gone.size(), 1u);
    EXPECT_EQ(a.gone[0], address);
    EXPECT_TRUE(b.gone.empty()) << "a removed listener is not told";
}

TEST(DAParameterRecord, GoldenBytesAndTheIndexRecord)
{
    // Each field has its own recognisable number, so a swapped order shows in the bytes. The
    // second element is set to 7, which gives the marks 0, 1 and the values 3, 7.
    DAParameter<unsigned char> p(2, "ab", 4, 1, 0, 9, 3, 2, 1, "w", "");
    p.setValue(7, {1, 0});
    MemoryStream s;
    p.write(s);
    EXPECT_EQ(s.buffer(), (Bytes{0, 0, 0, 2, 'a', 'b', 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, // name..height
                                 0, 0, 0, 2, 0, 1,                                                   // marks
                                 0, 0, 0, 4, 0, 0, 0, 1, 'w', 0, 0, 0, 0, 0, 0, 0, 1,                // flags..wire
                                 0, 9, 3, 0, 0, 0, 2, 3, 7}));
    MemoryStream v;
    p.writeValue(v, {1, 0});
    // A single value is written as one type byte followed by the value itself.
    EXPECT_EQ(v.buffer(), (Bytes{TypeUByte, 7}));
    MemoryStream i;
    writeIndex(i, DAParameterIndex{3, 2});
    writeIndex(i, DAParameterIndex{-1, 0});
    // Numbers are big-endian, and x = -1 is written as its bit pattern FF FF FF FF.
    EXPECT_EQ(i.buffer(), (Bytes{0, 0, 0, 3, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
    DAParameterIndex back;
    readIndex(i, back);
    EXPECT_EQ(back.x, 3);
    readIndex(i, back);
    EXPECT_EQ(back.x, -1);
    EXPECT_THROW(p.writeValue(v, {2, 0}), BadDAParameterIndexException);
    MemoryStream wrong;
    AnyValue(5u).write(wrong);
    DAParameter<int> q = longParameter(1, 1);
    // The stream holds an unsigned value while the control is int, so the type byte alone makes
    // the read fail.
    EXPECT_THROW(q.readValue(wrong, {0, 0}), AnyValueTypeException);
    EXPECT_EQ(q.getValue({0, 0}), 5);
}

// A record of a 2 x 1 Long parameter with its counts at the offsets below.
Bytes longRecord()
{
    // Empty strings keep the offsets fixed. Five 4-byte words take 20 bytes, the marks 4 + 2,
    // flags, property names and wire value 16, the range and default 12, which puts the value
    // count at 54; with two 4-byte values the record ends at 66.
    DAParameter<int> p(1, "", 0, 0, 0, 9, 1, 2, 1, "", "");
    p.setValue(4, {1, 0});
    MemoryStream s;
    p.write(s);
    return s.buffer();
}

// One overwrite of a good record: the bytes replace those starting at offset.
struct Corruption {
    const char* what;
    std::size_t offset;
    Bytes bytes;
};

// The name is empty: count at 8, width at 12, height at 16, mark count at
// 20, value count at 54.
const Corruption kCorruptions[] = {
    {"count beyond width x height", 8, {0, 0, 0, 3}},
    {"width x height beyond count", 12, {0, 0, 0, 3}},
    {"height 0", 16, {0, 0, 0, 0}},
    {"fewer marks", 20, {0, 0, 0, 1}},
    {"a huge mark count", 20, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"fewer values", 54, {0, 0, 0, 1}},
    {"more values", 54, {0, 0, 0, 3}},
    {"a huge value count", 54, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"wrapping width x height", 8, {0, 0, 0, 0}},
};

TEST(DAParameterRecord, RecordsWhoseCountsDisagreeAreRefusedAndChangeNothing)
{
    const Bytes good = longRecord();
    ASSERT_EQ(good.size(), 66u);
    for (const Corruption& c : kCorruptions) {
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<long>(c.offset));
        // This case needs count, width and height changed together, more than one table row can
        // say. The row sets the count to 0, and the eight bytes written here replace width and
        // height, so a 32-bit product would agree with the count.
        if (std::string(c.what) == "wrapping width x height") {
            // 65536 x 65536 wraps to 0 in 32 bits.
            const Bytes wide{0, 1, 0, 0, 0, 1, 0, 0};
            std::copy(wide.begin(), wide.end(), bad.begin() + 12);
        }
        MemoryStream s;
        s.writeRaw(bad.data(), static_cast<std::uint32_t>(bad.size()));
        // The target has 3 elements where the record has 2, plus a value and a mark of its own, so
        // a read that stored anything before failing would show up in one of the checks.
        DAParameter<int> p = longParameter(3, 1);
        p.setValue(50, {2, 0});
        EXPECT_THROW(p.read(s), ModelStreamReadException) << c.what;
        EXPECT_EQ(p.getCount(), 3u) << c.what;
        EXPECT_EQ(p.getValue({2, 0}), 50) << c.what;
        EXPECT_EQ(p.changedCount(), 1u) << c.what;
    }
    // Cuts the good record at each length from 0 to 65 bytes. All of them must be refused,
    // wherever the cut falls, with the element still at its default.
    for (std::size_t n = 0; n < good.size(); ++n) {
        MemoryStream cut;
        cut.writeRaw(good.data(), static_cast<std::uint32_t>(n));
        DAParameter<int> p = longParameter(1, 1);
        EXPECT_THROW(p.read(cut), ModelStreamReadException) << n;
        EXPECT_EQ(p.getValue({0, 0}), 5);
    }
}

template <class T>
class DAParameterRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(DAParameterRoundTrip, AllValueTypes);

TYPED_TEST(DAParameterRoundTrip, ParameterAndDefinitionWriteReadWriteTheSameBytes)
{
    using T = TypeParam;
    // Low and high are the bounds and mid the default, so the writes of low and high further down
    // are not altered by clamping.
    DAParameterDefinition<T> d(5, "ctl", 0x4, Samples<T>::low(), Samples<T>::high(), Samples<T>::mid(), 2, 3,
                               "channels", "sets");
    MemoryStream defs;
    d.write(defs);
    std::unique_ptr<DAParameterDefinitionBase> readDef(
        createDAParameterDefinition(valueTypeId<T>));
    readDef->read(defs);
    // The reader must stop exactly at the end of the record; leftover bytes would be taken as the
    // start of whatever follows in a longer stream.
    EXPECT_EQ(defs.readPosition(), defs.size());
    MemoryStream defsAgain;
    readDef->write(defsAgain);
    EXPECT_EQ(defs.buffer(), defsAgain.buffer());

    // The parameter comes from the definition that was read, not from the one built above, so a
    // field lost in the stream shows here as well.
    std::unique_ptr<DAParameterBase> p(readDef->createParameter());
    EXPECT_EQ(p->getCount(), 6u);
    EXPECT_EQ(p->getAnyValue({1, 2}), AnyValue(Samples<T>::mid()));
    // With a width of 2, {1, 2} is the last of the 6 elements and {0, 1} is the third. These two
    // writes account for the two marks expected at the end.
    p->setAnyValue(AnyValue(Samples<T>::low()), {1, 2});
    p->setAnyValue(AnyValue(Samples<T>::high()), {0, 1});
    MemoryStream first;
    p->write(first);
    std::unique_ptr<DAParameterBase> q(createDAParameter(valueTypeId<T>));
    // A fresh parameter has one element; read() has to replace its size along with its contents.
    EXPECT_EQ(q->getCount(), 1u);
    q->read(first);
    EXPECT_EQ(first.readPosition(), first.size());
    MemoryStream second;
    q->write(second);
    EXPECT_EQ(first.buffer(), second.buffer());
    EXPECT_EQ(q->getName(), "ctl");
    EXPECT_EQ(q->getWidthProperty(), "channels");
    EXPECT_EQ(q->changedCount(), 2u);
    EXPECT_EQ(q->getAnyValue({1, 2}), AnyValue(Samples<T>::low()));
}

} // namespace da_parameter_test
} // namespace XModel
