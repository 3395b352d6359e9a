// The payload forms the host reads, byte for byte: each record is filled by
// hand and its bytes are spelled out field by field in big-endian order, so
// a writer that drops, swaps or re-encodes a field fails here.
#include "Records/PayloadWriters.h"

#include "Structure/Wiring/Wire.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace XModel::Interop {
namespace {

// The expected bytes, built with the payload's elementary encodings.
class Bytes {
public:
    Bytes& u8(unsigned v)
    {
        bytes.push_back(static_cast<unsigned char>(v & 0xFFu));
        return *this;
    }
    Bytes& u16(std::uint32_t v) { return u8(v >> 8).u8(v); }
    Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFFu); }
    Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Bytes& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v)); }
    Bytes& f64(double v) { return u64(std::bit_cast<std::uint64_t>(v)); }
    Bytes& text(std::string_view s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& texts(const std::vector<std::string>& list)
    {
        u32(static_cast<std::uint32_t>(list.size()));
        for (const std::string& s : list)
            text(s);
        return *this;
    }
    // Values: the type id, then the value.
    Bytes& floatValue(float v) { return u8(6).u32(std::bit_cast<std::uint32_t>(v)); }
    Bytes& textValue(std::string_view s) { return u8(9).text(s); }
    // What a value field no producer filled holds: the ULong64 0.
    Bytes& unfilledValue() { return u8(11).u64(0); }
    Bytes& memberAddress(std::uint16_t member, std::uint32_t object) { return u16(member).u32(object); }
    Bytes& append(const Bytes& other)
    {
        bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
        return *this;
    }

    std::vector<unsigned char> bytes;
};

template <class Write>
std::vector<unsigned char> written(Write&& write)
{
    MemoryStream stream(100);
    write(stream);
    return {stream.data(), stream.data() + stream.size()};
}

AttributeRecord gainAttribute()
{
    AttributeRecord record;
    record.name = "Gain";
    record.classId = "velmor.test.Box";
    record.min = AnyValue(-10.0f);
    record.max = AnyValue(10.0f);
    record.value = AnyValue(2.0f);
    record.properties["unit"] = AnyValue("dB");
    record.enumTexts = {"a", "b"};
    return record;
}

Bytes gainAttributeBytes()
{
    Bytes b;
    b.text("Gain").text("velmor.test.Box").floatValue(-10.0f).floatValue(10.0f).floatValue(2.0f);
    b.u32(1).text("unit").textValue("dB");
    b.texts({"a", "b"});
    return b;
}

ParameterRecord levelParameter()
{
    ParameterRecord record;
    record.name = "Level";
    record.definitionText = "velmor.common.float";
    record.path = "/Mixer/Level";
    record.valueText = "2.5 dB";
    record.number = 2.5;
    record.normalized = 0.25;
    record.min = AnyValue(0.0f);
    record.max = AnyValue(10.0f);
    record.value = AnyValue(2.5f);
    record.enumTexts = {"Low"};
    record.memberId = 3;
    record.objectId = 7;
    return record;
}

Bytes levelParameterBytes()
{
    Bytes b;
    b.text("Level").text("velmor.common.float").text("/Mixer/Level").text("2.5 dB").f64(2.5).f64(0.25);
    b.floatValue(0.0f).floatValue(10.0f).floatValue(2.5f);
    b.u32(0).texts({"Low"}).memberAddress(3, 7);
    return b;
}

TEST(PayloadWriters, AttributeAndParameterRecordsInFieldOrder)
{
    EXPECT_EQ(written([](MemoryStream& s) { writeAttributeRecord(s, gainAttribute()); }), gainAttributeBytes().bytes);
    EXPECT_EQ(written([](MemoryStream& s) { writeParameterRecord(s, levelParameter()); }),
              levelParameterBytes().bytes);
}

TEST(PayloadWriters, TheLongAndTheShortParameterAttributeNotice)
{
    ParameterAttributeRecord full;
    full.name = "Level";
    full.attributeName = "Min";
    full.flagNames = {"Readable", "Writable"};
    full.min = AnyValue(0.0f);
    full.max = AnyValue(10.0f);
    full.defaultValue = AnyValue(1.0f);
    // The step size left unfilled.
    full.path = "/Level";
    full.memberId = 1;
    full.objectId = 1;
    Bytes longForm;
    longForm.text("Level").text("Min").texts({"Readable", "Writable"});
    longForm.floatValue(0.0f).floatValue(10.0f).floatValue(1.0f).unfilledValue();
    longForm.text("/Level").memberAddress(1, 1);
    EXPECT_EQ(written([&](MemoryStream& s) { writeParameterAttributeRecord(s, full); }), longForm.bytes);

    ParameterDescriptorRecord notice;
    notice.attributeName = "Max";
    notice.name = "Level";
    notice.path = "/Level";
    notice.descriptor = R"({"_max":10})";
    notice.memberId = 0x0102;
    notice.objectId = 0x03040506;
    Bytes shortForm;
    shortForm.text("Max").text("Level").text("/Level").text(R"({"_max":10})").memberAddress(0x0102, 0x03040506);
    EXPECT_EQ(written([&](MemoryStream& s) { writeParameterAttributeNotice(s, notice); }), shortForm.bytes);
}

TEST(PayloadWriters, DefinitionsAndTheClassMapInNameOrder)
{
    ObjectDefinitionRecord amp;
    amp.className = "velmor.test.Amp";
    amp.properties["group"] = AnyValue("out");
    for (const char* name : {"Trim", "Gain"}) {
        MemberDefinitionRecord& member = amp.members[name];
        member.name = name;
        member.className = amp.className;
        member.min = AnyValue(-1.0f);
        member.max = AnyValue(1.0f);
        // The default left unfilled.
    }
    Bytes ampBytes;
    ampBytes.text("velmor.test.Amp").u32(1).text("group").textValue("out").u32(2);
    for (const char* name : {"Gain", "Trim"}) {
        ampBytes.text(name).text(name).text("velmor.test.Amp").floatValue(-1.0f).floatValue(1.0f).unfilledValue();
        ampBytes.u32(0);
    }
    EXPECT_EQ(written([&](MemoryStream& s) { writeObjectDefinition(s, amp); }), ampBytes.bytes);

    ObjectDefinitionRecord box;
    box.className = "velmor.test.Box";
    std::map<std::string, ObjectDefinitionRecord> classes{{"velmor.test.Box", box}, {"velmor.test.Amp", amp}};
    Bytes map;
    map.u32(2).text("velmor.test.Amp").append(ampBytes);
    map.text("velmor.test.Box").text("velmor.test.Box").u32(0).u32(0);
    EXPECT_EQ(written([&](MemoryStream& s) { writeClassMap(s, classes); }), map.bytes);
}

// A node with one of each collection and a leaf child: the leaf's six
// empty collections come before its id, and the parent's id comes after the
// whole child.
TEST(PayloadWriters, AnExpandedObjectWritesItsChildrenBeforeItsId)
{
    ExpandedObjectNode node;
    node.handle = -5;
    node.name = "Mixer";
    node.path = "/Mixer";
    node.classId = "velmor.test.Box";
    node.properties["color"] = AnyValue("red");
    node.attributes["Gain"] = gainAttribute();
    node.parameters["Level"] = levelParameter();
    node.inputs.push_back({"in", 0, {{"kind", AnyValue("audio")}}});
    node.outputs.push_back({"left", 0, {}});
    node.outputs.push_back({"right", 1, {}});
    for (const char* name : {"Zeta", "Bus"}) {
        auto child = std::make_unique<ExpandedObjectNode>();
        child->handle = -5;
        child->name = name;
        child->path = std::string("/Mixer/") + name;
        child->classId = "velmor.test.Leaf";
        child->objectId = name[0] == 'B' ? 3 : 4;
        node.children[name] = std::move(child);
    }
    node.objectId = 2;

    Bytes b;
    b.i32(-5).text("Mixer").text("/Mixer").text("velmor.test.Box").u32(1).text("color").textValue("red");
    b.u32(1).text("Gain").append(gainAttributeBytes());
    b.u32(1).text("Level").append(levelParameterBytes());
    b.u32(0);
    b.u32(1).text("in").u32(0).u32(1).text("kind").textValue("audio");
    b.u32(2).text("left").u32(0).u32(0).text("right").u32(1).u32(0);
    b.u32(2);
    for (const char* name : {"Bus", "Zeta"}) {
        b.text(name).i32(-5).text(name).text(std::string("/Mixer/") + name).text("velmor.test.Leaf").u32(0);
        for (int i = 0; i < 6; ++i)
            b.u32(0);
        b.u32(name[0] == 'B' ? 3 : 4);
    }
    b.u32(2);
    EXPECT_EQ(written([&](MemoryStream& s) { writeExpandedObject(s, node); }), b.bytes);
}

TEST(PayloadWriters, ListsAndWires)
{
    Bytes texts;
    texts.u32(2).text("abc").text("");
    EXPECT_EQ(written([](MemoryStream& s) { writeStringList(s, {"abc", ""}); }), texts.bytes);
    EXPECT_EQ(written([](MemoryStream& s) { writeStringList(s, {}); }), Bytes().u32(0).bytes);
    EXPECT_EQ(written([](MemoryStream& s) { writePortList(s, {}); }), Bytes().u32(0).bytes);
    EXPECT_EQ(written([](MemoryStream& s) { writeFloatList(s, {}); }), Bytes().u32(0).bytes);
    Bytes values;
    values.u32(3).u8(12).u8(1).floatValue(0.5f).textValue("dB");
    EXPECT_EQ(written([](MemoryStream& s) { writeValueList(s, {AnyValue(true), AnyValue(0.5f), AnyValue("dB")}); }),
              values.bytes);
    // The single-precision bit patterns of 1.5 and -2.
    EXPECT_EQ(written([](MemoryStream& s) { writeFloatList(s, {1.5f, -2.0f}); }),
              Bytes().u32(2).u32(0x3FC00000).u32(0xC0000000).bytes);

    // A source end at an output port and a target end at an input port;
    // the device-abstraction name is empty between objects.
    Wire wire(WireEnd("/Audio/A", "Out", -1, false), WireEnd("/Audio/B", "In", 2, true));
    wire.source.index = 0;
    wire.target.index = 3;
    Bytes wires;
    wires.u32(1);
    wires.i32(1).text("/Audio/A").text("").i32(0).text("Out").i32(-1);
    wires.i32(0).text("/Audio/B").text("").i32(3).text("In").i32(2);
    EXPECT_EQ(written([&](MemoryStream& s) { writeWireList(s, {wire}); }), wires.bytes);
}

} // namespace
} // namespace XModel::Interop
