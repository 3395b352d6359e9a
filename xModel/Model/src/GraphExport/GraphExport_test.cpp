/*
 * Builds small object trees with a model fixture, exports them and inspects the resulting graph.
 * The tests go from a lone top object to ports, DSP indices, wires and device abstractions, and
 * end with the error for exporting the same object twice. Expected node names are spelled out in
 * full, so they also fix the naming scheme that other code has to use to find a node.
 */
#include "GraphExport/GraphExport.h"

#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Structure/testsupport/ModelFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace graph_export_test {

using testsupport::ModelFixture;

std::string exportText(const GraphNode& node, const char* key)
{
    // The fallback is a readable text, so a missing property fails or passes as an ordinary string
    // comparison and needs no separate lookup.
    static const Variant absent(std::string("(absent)"));
    return node.property(key, absent).toString();
}

class GraphExportTest : public ::testing::Test {
protected:
    // The device is made by the fixture, and members are initialised in the order they are
    // declared, so the fixture has to stay first. GoogleTest creates a new object for each test,
    // which gives each an empty graph.
    ModelFixture fixture;
    ModelFixture::TestDevice device = fixture.makeDevice();
    ModelGraph graph;
};

TEST_F(GraphExportTest, EveryObjectGivesModelInputAndOutputNodes)
{
    exportToGraph(device.top(), graph, true, -1);
    ASSERT_EQ(graph.nodes().size(), 3u);
    // The top object's path is "/", so its node name ends in a slash.
    const GraphNode& model = graph.node("/#MDL/");
    EXPECT_EQ(model.nodeClass(), GraphNode::Object);
    EXPECT_EQ(exportText(model, "#TYPE"), "velmor.test.Box");
    EXPECT_EQ(exportText(model, "#COLOR"), "cadetblue1");
    EXPECT_EQ(exportText(model, "#DSP"), "(absent)");
    EXPECT_TRUE(model.inputs().empty());
    const GraphNode& in = graph.node("/#IN/#MDL/");
    EXPECT_EQ(in.nodeClass(), GraphNode::Ports);
    EXPECT_EQ(exportText(in, "#OBJECT"), "/#MDL/");
    EXPECT_EQ(exportText(in, "#COLOR"), "palegreen");
    EXPECT_EQ(exportText(graph.node("/#OUT/#MDL/"), "#COLOR"), "gold");
    EXPECT_TRUE(graph.arcs().empty());
}

TEST_F(GraphExportTest, PortsAppearOnTheModelNodeAndMirroredOnItsPortNodes)
{
    fixture.add(device.top(), "Gain", "g1");
    exportToGraph(device.top(), graph, true, -1);
    const GraphNode& model = graph.node("/#MDL/g1");
    ASSERT_EQ(model.inputs().size(), 1u);
    EXPECT_EQ(model.inputs()[0].name(), "In");
    EXPECT_EQ(model.inputs()[0].type(), GraphNodePort::kAudio);
    // The gain's input "In" shows up as an output of the "/#IN" node, and its output "Out" as an
    // input of the "/#OUT" node.
    EXPECT_EQ(graph.node("/#IN/#MDL/g1").outputs().at(0).name(), "In");
    EXPECT_EQ(graph.node("/#OUT/#MDL/g1").inputs().at(0).name(), "Out");
}

TEST_F(GraphExportTest, GroupNumberGivesTheChildsDspAndIsNotInherited)
{
    ModelObject& box = fixture.add(device.top(), "velmor.test.Box", "box");
    // Group number 1 becomes index 0, hence "DSP0" below. The 3 passed to the export reaches the
    // top object only, and "inner" has no group number of its own, so it gets no DSP although its
    // parent has one.
    box.setProperty("XWire.GroupNumber", AnyValue(1));
    fixture.add(box, "Gain", "inner");
    exportToGraph(device.top(), graph, true, 3);
    EXPECT_EQ(exportText(graph.node("/#MDL/"), "#DSP"), "DSP3");
    EXPECT_EQ(exportText(graph.node("/#MDL/box"), "#DSP"), "DSP0");
    EXPECT_EQ(exportText(graph.node("/#IN/#MDL/box"), "#DSP"), "DSP0");
    EXPECT_EQ(exportText(graph.node("/#MDL/box/inner"), "#DSP"), "(absent)");
}

TEST_F(GraphExportTest, WiresBecomeArcsBetweenModelNodes)
{
    ModelObject& box = fixture.add(device.top(), "velmor.test.Box", "box");
    fixture.add(box, "Gain", "a");
    fixture.add(box, "Gain", "b");
    box.addWire(Wire(WireEnd("a", "Out", 1, false), WireEnd("b", "In", 1, true)));
    // This wire names ports "x" and "y" that the box lacks. The first export skips it and
    // succeeds, while the second tries to resolve it and throws.
    device.top().addWire(Wire(WireEnd("box", "x", 1, false), WireEnd("box", "y", 1, true)));

    // The top object's own wires are left out when asked; a descendant's
    // wires never are.
    exportToGraph(device.top(), graph, false, -1);
    ASSERT_EQ(graph.arcs().size(), 1u);
    EXPECT_EQ(graph.arcs().begin()->second.text(), "/#MDL/box/a:Out -> /#MDL/box/b:In");

    // With them, the top's wire names ports its child does not have.
    ModelGraph whole;
    // A fresh graph is needed here, as exporting into the first one again would already stop at a
    // duplicate node.
    try {
        exportToGraph(device.top(), whole, true, -1);
        FAIL() << "a wire to a missing port was exported";
    } catch (const XModelException& e) {
        // Finding the text at position 0 means the message starts with it. The rest of the message
        // is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Port not found: ", 0), 0u) << e.what();
    }
}

TEST_F(GraphExportTest, AnOwnedAbstractionGivesANodeWithAPortPerElement)
{
    // The three parameters cover the three outcomes: an input of width 3 gives three ports, an
    // output with no width stated gives one, and "Trim" has no port flag and gives none.
    DeviceAbstractionInterface interface("Mixer");
    interface.addFloatParameter({.id = 1, .name = "Gain", .flags = DAParameterBase::kInputPort, .min = -100.0f,
                                 .max = 10.0f, .defaultValue = 0.0f, .width = 3});
    interface.addFloatParameter({.id = 2, .name = "Meter", .flags = DAParameterBase::kOutputPort, .min = -100.0f,
                                 .max = 10.0f, .defaultValue = 0.0f});
    interface.addFloatParameter({.id = 3, .name = "Trim", .min = -1.0f, .max = 1.0f, .defaultValue = 0.0f});
    ModelObject& owner = fixture.add(device.top(), "velmor.test.Box", "owner");
    ModelObject& user = fixture.add(device.top(), "velmor.test.Box", "user");
    auto* da = new testsupport::RecordingDeviceAbstraction(interface, "mixer.type", "mix");
    da->setProperty("channels", AnyValue(3));
    owner.bindDeviceAbstraction(0, "mix", da, true);
    // The same abstraction is bound to both objects, but the last argument marks only the first as
    // its owner. Exporting it for the owner alone keeps it to one node.
    user.bindDeviceAbstraction(0, "mix", da, false);

    exportToGraph(device.top(), graph, true, -1);
    const GraphNode& node = graph.node("/#MDL/owner/mix");
    EXPECT_EQ(node.nodeClass(), GraphNode::DeviceAbstraction);
    EXPECT_EQ(exportText(node, "#TYPE"), "mixer.type");
    EXPECT_EQ(exportText(node, "#OBJECT"), "/#MDL/owner");
    // The property was set as the number 3 and is compared here through its text form.
    EXPECT_EQ(exportText(node, "#PROP/channels"), "3");
    std::vector<std::string> inputs;
    for (const GraphNodePort& port : node.inputs()) {
        inputs.push_back(port.name());
        EXPECT_EQ(port.type(), GraphNodePort::kAny);
    }
    EXPECT_EQ(inputs, (std::vector<std::string>{"Gain/0", "Gain/1", "Gain/2"}));
    ASSERT_EQ(node.outputs().size(), 1u);
    EXPECT_EQ(node.outputs()[0].name(), "Meter/0");
    // Bound but owned elsewhere: no node at the user.
    EXPECT_EQ(graph.findNode("/#MDL/user/mix"), graph.nodes().end());
}

TEST_F(GraphExportTest, ExportingAnObjectTwiceIsADuplicateNode)
{
    exportToGraph(device.top(), graph, true, -1);
    try {
        // The second export fails on its very first node, the top's model node, so that is the
        // name in the message.
        exportToGraph(device.top(), graph, true, -1);
        FAIL() << "a duplicate node was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "attempt to insert duplicate node: /#MDL/");
    }
}

} // namespace graph_export_test
} // namespace XModel
