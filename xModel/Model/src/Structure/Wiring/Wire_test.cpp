/*
 * Pins the stream bytes of wire ends and layouts, and the rules for ports, settings and the
 * collecting of subtree wires. The byte tests write to a MemoryStream, compare its buffer with a
 * literal and read the same stream back, so a change of field order or width fails even if write
 * and read still agree with each other. The tests that need real objects build them under top()
 * from the TreeTesting fixture.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/TreeTesting.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

std::vector<unsigned char> wireBytesOf(const std::string& text)
{
    // Built from the string's own range, so zero bytes inside the text are kept.
    return std::vector<unsigned char>(text.begin(), text.end());
}

TEST(WireEnds, GoldenBytes)
{
    WireEnd end("gain1", "out", -1, false);
    MemoryStream s(0);
    end.write(s);
    // The length is passed because the literal holds zero bytes, at which a plain C string would
    // end. It adds up as kind 4, path 4 + 5, empty daName 4, index 4, name 4 + 3 and type 4, which
    // makes 32.
    const std::string golden("\x00\x00\x00\x01"
                             "\x00\x00\x00\x05gain1"
                             "\x00\x00\x00\x00"
                             "\xFF\xFF\xFF\xFF"
                             "\x00\x00\x00\x03out"
                             "\xFF\xFF\xFF\xFF",
                             32);
    EXPECT_EQ(s.buffer(), wireBytesOf(golden));
    WireEnd back;
    back.read(s);
    EXPECT_EQ(back, end);
    EXPECT_EQ(back.getKind(), WireEnd::OutputPort);
}

TEST(WireEnds, EqualityAndNodePaths)
{
    WireEnd a;
    a.kind = WireEnd::DAElement;
    a.path = "/dev/eq";
    a.daName = "peq";
    a.name = "gain";
    a.index = 2;
    WireEnd b = a;
    // A different daName alone leaves the ends equal; the index set to 3 below does not.
    b.daName = "other";
    EXPECT_EQ(a, b);
    b.index = 3;
    EXPECT_FALSE(a == b);
    EXPECT_EQ(a.nodePath(), "/dev/eq/peq");
    EXPECT_EQ(WireEnd("", "in", -1, true).nodePath(), "");
    // A kind outside the enum has no node, so the path "x" must not show up in the answer.
    WireEnd odd;
    odd.kind = 7;
    odd.path = "x";
    EXPECT_EQ(odd.nodePath(), "");
}

TEST(WireEnds, WireRoundTripAndShortStreams)
{
    const Wire wire(WireEnd("x", "out", -1, false), WireEnd("y", "in", 1, true));
    MemoryStream s(0);
    s << wire;
    Wire back;
    s >> back;
    EXPECT_EQ(back, wire);
    MemoryStream cut(0);
    // Two bytes less cut into the last field, the target's type. The source has been read whole by
    // then, so it is still in place after the exception.
    cut.writeRaw(s.buffer().data(), static_cast<std::uint32_t>(s.buffer().size() - 2));
    Wire partial;
    EXPECT_THROW(cut >> partial, XModelException);
    EXPECT_EQ(partial.source, wire.source);
}

class Ports : public ::testing::Test, public testsupport::TreeTesting {};

TEST_F(Ports, LookupsAndRefusals)
{
    ModelObject& g = child(top(), "g");
    EXPECT_TRUE(g.getPorts().empty());
    EXPECT_FALSE(g.wiring().hasInput("x"));
    ModelObjectPort first("in", ModelObjectPort::kAudio);
    first.setProperty("n", AnyValue(1));
    g.addInputPort(first);
    g.addInputPort(ModelObjectPort("in", ModelObjectPort::kLogic));
    g.addOutputPort(ModelObjectPort("out", ModelObjectPort::kAudio));
    EXPECT_EQ(g.getInputPortIndex("in"), 0u);
    EXPECT_EQ(g.getInputPort("in").types, ModelObjectPort::kAudio);
    EXPECT_EQ(g.getInputPort("in").label, "in");
    EXPECT_EQ(g.getOutputPortIndex("out"), 0u);
    try {
        g.getInputPortIndex("x");
        ADD_FAILURE();
    } catch (const XModelException& e) {
        const std::string text = e.what();
        // Searching backwards from position 0 makes this a test of the prefix, so the source line
        // number after the colon is left open.
        EXPECT_EQ(text.rfind("Port not found: \"g\":\"x\"\n[ xModel\\Model\\src\\ModelObject.cpp:", 0), 0u) << text;
    }
    ModelObjectPort port("p", 0);
    port.addParameter(3, "gain");
    try {
        // The name decides, not the id: "gain" exists under 3, so adding it under 9 is refused.
        // The message gives the refused id, and the look-up below still finds 3.
        port.addParameter(9, "gain");
        ADD_FAILURE();
    } catch (const DuplicateParameterException& e) {
        EXPECT_STREQ(e.what(), "Parameter already exists. Parameter id = 9");
    }
    EXPECT_EQ(port.findParameterId("gain"), (std::pair<bool, std::uint16_t>{true, 3}));
    EXPECT_EQ(port.findParameterId("none"), (std::pair<bool, std::uint16_t>{false, 0}));
}

// A settings parent that knows one child, "kid", and throws for other names, which shows whether a
// question was passed on to it.
struct ChildSettings : ModelObjectSettingsParent {
    bool hasChildSettings(const std::string& name) const override { return name == "kid"; }
    const ModelObjectSettings& getChildSettings(const std::string& name) const override
    {
        if (name != "kid")
            throw BadObjectException(name);
        return kid;
    }
    ModelObjectSettings kid;
};

TEST(Settings, ValuesFieldsAndMerge)
{
    ModelObjectSettings s;
    // A field alone creates the parameter's entry. It then counts as present, yet reading its
    // value fails, clears the type and leaves the caller's value at 5.
    s.setParameterField("gain", "Min", AnyValue(1));
    AnyValue value(5);
    std::string type = "before";
    EXPECT_TRUE(s.hasParameterValue("gain"));
    EXPECT_FALSE(s.getParameterValue("gain", value, type));
    EXPECT_EQ(type, "");
    EXPECT_EQ(value.as<int>(), 5);
    s.setParameterValue("gain", AnyValue(2), "float");
    EXPECT_TRUE(s.getParameterValue("gain", value, type));
    EXPECT_EQ(type, "float");
    EXPECT_TRUE(s.getParameterField("gain", "Min", value));
    EXPECT_EQ(value.as<int>(), 1);

    s.setProperty("p", AnyValue(1));
    s.setProperty("p", AnyValue(2));
    // setProperty replaces, so p went from 1 to 2; addProperties fills gaps, so p stays 2 and just
    // q is added.
    s.addProperties({{"p", AnyValue(3)}, {"q", AnyValue(4)}});
    EXPECT_EQ(s.getProperties().at("p").as<int>(), 2);
    EXPECT_EQ(s.getProperties().at("q").as<int>(), 4);
    EXPECT_TRUE(s.getDASettings("none").empty());

    ModelObjectSettings other;
    other.setParameterValue("gain", AnyValue(9), "int");
    other.setAttributeValue("a", AnyValue(1));
    other.setUserRights("guest", {0, 1, 0});
    // Values already held win: gain stays 2 and does not become 9. The missing attribute is taken
    // over, the user rights are not.
    s.merge(other);
    EXPECT_TRUE(s.getParameterValue("gain", value, type));
    EXPECT_EQ(value.as<int>(), 2);
    EXPECT_TRUE(s.getAttributeValue("a", value));
    EXPECT_TRUE(s.getUserRights().empty());

    EXPECT_FALSE(s.hasChildSettings("kid"));
    EXPECT_THROW(s.getChildSettings("kid"), XModelException);
    ChildSettings parent;
    // Child settings are answered by the parent: the same question that failed above without one
    // now reaches the parent's own kid, and its exception for an unknown name passes through.
    s.setParent(&parent);
    EXPECT_TRUE(s.hasChildSettings("kid"));
    EXPECT_EQ(&s.getChildSettings("kid"), &parent.kid);
    EXPECT_THROW(s.getChildSettings("other"), BadObjectException);
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

// A definition with a fixed kind and ordinal. The ordinal goes into the stream, the kind is what
// an element reports once its definition is found.
struct Member : LayoutElementDefinition {
    Member(std::int32_t kind, std::uint32_t number) : kind(kind), number(number) {}
    std::int32_t memberKind() const override { return kind; }
    std::uint32_t ordinal() const override { return number; }
    std::int32_t kind;
    std::uint32_t number;
};

TEST(Layouts, StreamFormAndDefinitionsByOrdinal)
{
    const Member input(11, 4);
    const Member da(13, 6);
    DALayout layout(DALayout::MultiPath);
    layout.addElement("in", &input, {0, 0});
    layout.addElement("peq", &da, {2, 1});
    MemoryStream s(0);
    layout.write(s);
    // Type and element count take 8 bytes, then each element is ordinal, path and two index
    // numbers: 18 bytes for "in" and 19 for "peq", 45 in all.
    const std::string golden("\x00\x00\x00\x01\x00\x00\x00\x02"
                             "\x00\x00\x00\x04\x00\x00\x00\x02in\x00\x00\x00\x00\x00\x00\x00\x00"
                             "\x00\x00\x00\x06\x00\x00\x00\x03peq\x00\x00\x00\x02\x00\x00\x00\x01",
                             45);
    EXPECT_EQ(s.buffer(), wireBytesOf(golden));
    DALayout back;
    // The resolver knows ordinal 6 alone, so the element with ordinal 4 comes back without a
    // definition.
    back.read(s, [&](std::uint32_t ordinal) -> const LayoutElementDefinition* {
        return ordinal == 6 ? &da : nullptr;
    });
    ASSERT_EQ(back.elements.size(), 2u);
    EXPECT_EQ(back.type, DALayout::MultiPath);
    EXPECT_EQ(back.elements[0].memberKind(), DALayoutElement::kNoDefinition);
    EXPECT_EQ(back.elements[1].memberKind(), 13);
    EXPECT_EQ(back.elements[1].index.x, 2);
    // The ordinal of an element whose member was not found is kept.
    MemoryStream again(0);
    back.write(again);
    EXPECT_EQ(again.buffer(), s.buffer());
}

TEST_F(Ports, LayoutElementsExtendTheLastLayout)
{
    ModelObject& g = child(top(), "g");
    EXPECT_TRUE(g.wiring().layouts().empty());
    EXPECT_THROW(g.editWiring().addLayoutElement("x", nullptr, {}), XModelException);
    g.editWiring().addLayout(DALayout(DALayout::SinglePath));
    g.editWiring().addLayout(DALayout(DALayout::Auto));
    // Goes to the second layout, the last one added; the first must stay empty.
    g.editWiring().addLayoutElement("x", nullptr, {});
    EXPECT_TRUE(g.wiring().layouts()[0].elements.empty());
    EXPECT_EQ(g.wiring().layouts()[1].elements.size(), 1u);
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

TEST_F(Ports, CollectSubtreeWires)
{
    ModelObject& a = child(top(), "a");
    ModelObject& x = child(a, "x");
    child(a, "y");
    ModelObject& inner = child(x, "inner");
    (void)inner;
    // The first two wires of a touch x and are collected. The third runs from y to a itself and
    // has to stay.
    a.addWire(Wire(WireEnd("x", "out", -1, false), WireEnd("y", "in", -1, true)));
    a.addWire(Wire(WireEnd("", "in", -1, true), WireEnd("x", "in", -1, true)));
    a.addWire(Wire(WireEnd("y", "out", -1, false), WireEnd("", "out", -1, false)));
    x.addWire(Wire(WireEnd("inner", "out", 2, false), WireEnd("", "out", -1, false)));
    std::vector<Wire> out;
    collectSubtreeWires(out, a, x);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], Wire(WireEnd("/a\\x", "out", -1, false), WireEnd("y", "in", -1, true)));
    // The source was a's own input with an empty path, so the new path ends at the backslash and
    // the end is rebuilt as an output.
    EXPECT_EQ(out[1], Wire(WireEnd("/a\\", "in", -1, false), WireEnd("x", "in", -1, true)));
    // Comes from the recursive step with x as parent, hence the longer prefix; the target, x's own
    // output, is turned into an input.
    EXPECT_EQ(out[2], Wire(WireEnd("/a/x\\inner", "out", 2, false), WireEnd("", "out", -1, true)));
    ASSERT_EQ(a.getWires().size(), 1u);
    EXPECT_EQ(a.getWires()[0].source.path, "y");
    EXPECT_TRUE(x.getWires().empty());
}

} // namespace
} // namespace XModel
