/*
 * Exercises the expansion steps on small hand-built graphs, with a recording log to check what is
 * reported. nestedDesign supplies one container with a DSP object inside and one on each side; the
 * wiring and expansion tests use it whole or break one piece of it to reach a failure path. The
 * remaining tests build their own graphs for the port limit, the fan-out split, the component
 * split, the extraction by type and the preview filter. Ends are written as node and port name
 * pairs, and an arc is looked up by the end it arrives at.
 */
#include "Compiler/Core/DesignExpansion.h"

#include "Log/testsupport/RecordingLog.h"
#include "Exceptions/testsupport/ThrownText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::RecordingLog;
using Names = std::vector<std::string>;

// The class is given as a plain number: 1 is a container, 2 a DSP object, 3 a ports node, and 0
// serves as a node that is merely passed through. Every port made here is audio; a test that needs
// another kind adds it itself.
GraphNode designNode(const std::string& name, std::int32_t nodeClass, const Names& inputs, const Names& outputs)
{
    GraphNode n(name);
    n.setNodeClass(nodeClass);
    for (const std::string& p : inputs)
        n.addInputPort({p, GraphNodePort::kAudio});
    for (const std::string& p : outputs)
        n.addOutputPort({p, GraphNodePort::kAudio});
    return n;
}

// Tells a missing arc, "(no arc)", from an arc without the property, which gives an empty text, so
// a dropped arc cannot pass for one without a parent.
std::string parentOf(const ModelGraph& g, const GraphArcEnd& end, const char* key)
{
    const auto it = g.arcs().find(end);
    return it == g.arcs().end() ? "(no arc)" : it->second.property(key, Variant(std::string())).toString();
}

// X (DSP) -> container C input p; inside C, ports node C/ports (#OBJECT C)
// feeds D; D feeds C's output q through the pseudo node; C:q feeds Y.
ModelGraph nestedDesign()
{
    ModelGraph g;
    g.name = "design";
    g.addNode(designNode("X", 2, {}, {"o"}));
    g.addNode(designNode("C", 1, {"p"}, {"q"}));
    g.addNode(designNode("C/ports", 3, {}, {"p"})).setProperty("#OBJECT", Variant(std::string("C")));
    g.addNode(designNode("C/D", 2, {"i"}, {"o"}));
    g.addNode(designNode("Y", 2, {"i", "j"}, {}));
    g.connect({"X", "o"}, {"C", "p"});
    g.connect({"C/ports", "p"}, {"C/D", "i"});
    // No node "/#OUTC" is added; the end exists only as the target of this arc, which is how
    // walkBack looks for it.
    g.connect({"C/D", "o"}, {"/#OUTC", "q"});
    g.connect({"C", "q"}, {"Y", "i"});
    // A second, direct way from X to Y, to show that an arc which crosses no container keeps its
    // source.
    g.connect({"X", "o"}, {"Y", "j"});
    return g;
}

TEST(DesignWiringTest, ArcsResolveThroughContainerInputsAndOutputs)
{
    const ModelGraph design = nestedDesign();
    ModelGraph flat;
    auto log = std::make_shared<RecordingLog>();
    resolveWiring(design, flat, log);
    // Resolving alone removes no node; that is left to expandDesign.
    EXPECT_EQ(flat.nodes().size(), design.nodes().size());
    // Through C's input: the outside producer, with the container input.
    EXPECT_EQ(flat.sourceOf({"C/D", "i"}), GraphArcEnd("X", "o"));
    EXPECT_EQ(parentOf(flat, {"C/D", "i"}, "#PARENT_NODE"), "C");
    EXPECT_EQ(parentOf(flat, {"C/D", "i"}, "#PARENT_PORT"), "p");
    // Through C's output: the object inside C, no parent.
    EXPECT_EQ(flat.sourceOf({"Y", "i"}), GraphArcEnd("C/D", "o"));
    // The walk from C:q goes to "/#OUTC:q" and on to C/D:o without crossing a ports node, so no
    // parent is set.
    EXPECT_EQ(parentOf(flat, {"Y", "i"}, "#PARENT_NODE"), "");
    // Direct, and arcs ending at a container or a pseudo node, unchanged.
    EXPECT_EQ(flat.sourceOf({"Y", "j"}), GraphArcEnd("X", "o"));
    EXPECT_EQ(flat.sourceOf({"C", "p"}), GraphArcEnd("X", "o"));
    EXPECT_EQ(flat.sourceOf({"/#OUTC", "q"}), GraphArcEnd("C/D", "o"));
    EXPECT_TRUE(log->starting("Unwired input").empty());
}

TEST(DesignWiringTest, OnlyTheFirstUnwiredInputIsLogged)
{
    ModelGraph design = nestedDesign();
    design.removeArc(design.arc({"C", "p"}));                           // C/D:i now unwired
    // The walk for C/D:i now looks for an arc into nobody:p and finds none.
    design.setNodeProperty("C/ports", "#OBJECT", Variant(std::string("nobody")));
    // Without the property the walk looks under the fallback name, where no arc arrives either, so
    // this input ends the same way.
    design.addNode(designNode("Z/ports", 3, {}, {"r"}));               // no "#OBJECT"
    design.addNode(designNode("Z/E", 2, {"i"}, {}));
    design.connect({"Z/ports", "r"}, {"Z/E", "i"});
    ModelGraph flat;
    auto log = std::make_shared<RecordingLog>();
    resolveWiring(design, flat, log);
    EXPECT_EQ(flat.arcs().count({"C/D", "i"}), 0u);
    EXPECT_EQ(flat.arcs().count({"Z/E", "i"}), 0u);
    const auto lines = log->starting("Unwired input");
    // Two inputs are dropped but one line is logged; it names C/D:i because that arc comes before
    // Z/E:i in arc order.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Unwired input C/ports:p -> C/D:i");
    EXPECT_EQ(lines[0].channel, "Wiring");
    EXPECT_EQ(lines[0].level, Log::Info);
}

TEST(DesignWiringTest, ALoopOfPassThroughNodesLeavesTheInputUnwired)
{
    ModelGraph design;
    design.addNode(designNode("P", 0, {"a"}, {"a"}));
    design.addNode(designNode("Q", 0, {"a"}, {"a"}));
    design.addNode(designNode("D", 2, {"i"}, {}));
    design.connect({"P", "a"}, {"Q", "a"});
    design.connect({"Q", "a"}, {"P", "a"});
    // The walk for D:i starts at P:a, goes to Q:a and comes back to P:a, which it has already
    // passed. Only this arc is walked; the two between P and Q end at class 0 nodes and are
    // copied.
    design.connect({"P", "a"}, {"D", "i"});
    ModelGraph flat;
    auto log = std::make_shared<RecordingLog>();
    resolveWiring(design, flat, log);
    EXPECT_EQ(flat.arcs().count({"D", "i"}), 0u);
    const auto loops = log->starting("Wiring loop");
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].level, Log::Warning);
    // The loop warning does not replace the unwired message: the same input gets both.
    EXPECT_EQ(log->starting("Unwired input P:a -> D:i").size(), 1u);
}

TEST(DesignExpansionTest, ContainersGoAndTheirOutputsAreRecorded)
{
    ModelGraph design = nestedDesign();
    design.addNode(designNode("L", 1, {}, {}));                               // no outputs: no entry
    GraphNode logic = designNode("K", 1, {}, {});
    // The one output is not audio, so K must appear in `outputs` with an empty map, unlike L,
    // which must not appear at all.
    logic.addOutputPort({"ctl", GraphNodePort::kLogic});                      // no audio output
    design.addNode(logic);
    ModelGraph expanded;
    ContainerOutputs outputs;
    auto log = std::make_shared<RecordingLog>();
    expandDesign(design, expanded, outputs, log);
    for (const char* gone : {"C", "C/ports", "L", "K"})
        EXPECT_EQ(expanded.findNode(gone), expanded.nodes().end()) << gone;
    ASSERT_EQ(outputs.count("C"), 1u);
    EXPECT_EQ(outputs["C"].at("q"), GraphArcEnd("C/D", "o"));
    ASSERT_EQ(outputs.count("K"), 1u);
    EXPECT_TRUE(outputs["K"].empty());
    EXPECT_EQ(outputs.count("L"), 0u);
    // Holds only if the arc into "/#OUTC:q" went as well, as its target has no node.
    EXPECT_TRUE(expanded.checkArcs().empty());
    EXPECT_EQ(log->starting("Design name: design").size(), 1u);
    EXPECT_EQ(log->starting("Expanding design...").size(), 1u);

    std::vector<std::shared_ptr<ModelGraph>> graphs;
    buildDaGraphs(expanded, graphs);
    ASSERT_EQ(graphs.size(), 1u);
    // X, C/D and Y remain, joined by X:o -> C/D:i, C/D:o -> Y:i and X:o -> Y:j, hence a single
    // connected graph.
    EXPECT_EQ(graphs[0]->nodes().size(), 3u);
}

TEST(DesignExpansionTest, AnUnfedContainerOutputFailsTheExpansion)
{
    ModelGraph design = nestedDesign();
    // Output q of C is still declared but nothing arrives at its pseudo end, so asking for its
    // source throws.
    design.removeArc(design.arc({"/#OUTC", "q"}));
    ModelGraph expanded;
    ContainerOutputs outputs;
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the message and leaves the rest open. The call also runs with an empty log
    // pointer.
    EXPECT_EQ(testsupport::thrownText<XModelException>([&] { expandDesign(design, expanded, outputs, {}); })
                  .rfind("Arc source end not found for destination end '/#OUTC:q'", 0),
              0u);
}

TEST(DesignExpansionTest, TheLargeObjectLimitComesFromTheFirstDspDevice)
{
    CompileTarget::Target target;
    auto io = std::make_shared<CompileTarget::Device>("IO 1", "io", 1);
    io->addSinks("s", 0, 4);
    io->addSources("o", 0, 4);
    target.devices["IO 1"] = io;
    // The I/O device has ports, but its name lacks "DSP", so the value passed in comes back.
    EXPECT_EQ(largeObjectPortLimit(target, 128), 128u);
    auto dsp = std::make_shared<CompileTarget::Device>("DSP 2", "dsp", 2);
    dsp->addSinks("s", 0, 32);
    dsp->addSources("o", 0, 16);
    target.devices["DSP 2"] = dsp;
    auto later = std::make_shared<CompileTarget::Device>("DSP 10", "dsp", 3);
    later->addSinks("s", 0, 2);
    later->addSources("o", 0, 2);
    target.devices["DSP 10"] = later;
    const std::uint32_t limit = largeObjectPortLimit(target, 128);
    // The smaller of 32 sinks and 16 sources of "DSP 2". "DSP 10" would have given 2, so this also
    // fixes that "DSP 2" comes first in the target's order, which plain text order would reverse.
    EXPECT_EQ(limit, 16u);
    EXPECT_EQ(deviceTypes(target).at("DSP 2"), "dsp");

    ModelGraph model;
    Names wide;
    Names narrow;
    for (int i = 0; i < 17; ++i)
        wide.push_back("o" + std::to_string(i));
    // Exactly 16 outputs, equal to the limit and so not over it; `wide` has 17.
    narrow.assign(wide.begin(), wide.begin() + 16);
    model.addNode(designNode("room/matrix big", 1, {}, wide));
    model.addNode(designNode("room/matrix small", 1, {}, narrow));
    model.addNode(designNode("room/mixer", 1, {}, wide));
    model.addNode(designNode("room/matrix da", 2, {}, wide));
    // The others each miss one condition: "small" is at the limit, "mixer" lacks "matrix" in its
    // name, and "da" is a DSP object rather than a container.
    EXPECT_EQ(largeObjectNodes(model, limit), Names{"room/matrix big"});
    EXPECT_TRUE(largeObjectNodes(model, 128).empty());
}

TEST(DesignExpansionTest, ASourceFeedingThreeInputsGetsTwoCopies)
{
    ModelGraph g;
    g.addNode(designNode("node", 2, {}, {"p"})).setProperty("#TYPE", Variant(std::string("Source")));
    for (const char* d : {"a", "b", "c"}) {
        g.addNode(designNode(d, 2, {"i"}, {}));
        g.connect({"node", "p"}, {d, "i"});
    }
    pruneSourceFanOut(g);
    // The first input keeps the original node. The copies are named from node, port and a running
    // number, and their port is still called p.
    EXPECT_EQ(g.sourceOf({"a", "i"}), GraphArcEnd("node", "p"));
    EXPECT_EQ(g.sourceOf({"b", "i"}), GraphArcEnd("node_p_1", "p"));
    EXPECT_EQ(g.sourceOf({"c", "i"}), GraphArcEnd("node_p_2", "p"));
}

TEST(DesignExpansionTest, TwoChainsMakeTwoGraphsAndABrokenArcMakesNone)
{
    ModelGraph g;
    // All four share one "#OBJECT" value, yet the split gives two graphs: only arcs join nodes,
    // not a common object.
    for (const char* n : {"a1", "a2", "b1", "b2"})
        g.addNode(designNode(n, 2, {"i"}, {"o"})).setProperty("#OBJECT", Variant(std::string("obj")));
    g.connect({"a1", "o"}, {"a2", "i"});
    g.connect({"b1", "o"}, {"b2", "i"});
    std::vector<std::shared_ptr<ModelGraph>> graphs;
    buildDaGraphs(g, graphs);
    ASSERT_EQ(graphs.size(), 2u);
    EXPECT_NE(graphs[0]->name, graphs[1]->name);
    for (const auto& part : graphs) {
        EXPECT_EQ(part->nodes().size(), 2u);
        for (const auto& [name, node] : part->nodes())
            EXPECT_EQ(node.properties().count("#GRAPH"), 0u);
    }
    stripObjectProperties(g);
    for (const auto& [name, node] : g.nodes())
        EXPECT_EQ(node.properties().count("#OBJECT"), 0u);

    // Breaks only the b chain. The a chain is still intact, but no graph may be appended for it
    // either.
    g.connect({"gone", "o"}, {"b1", "i"});
    std::vector<std::shared_ptr<ModelGraph>> none;
    EXPECT_THROW(buildDaGraphs(g, none), GraphException);
    EXPECT_TRUE(none.empty());
}

TEST(DesignExpansionTest, TypeExtractionTakesTheObjectsWithTheirIONodes)
{
    auto g = std::make_shared<ModelGraph>();
    g->addNode(designNode("in", 2, {}, {"o_source"})).setProperty("#TYPE", Variant(std::string("Source")));
    g->addNode(designNode("voip", 2, {"i", "j"}, {"o"})).setProperty("#TYPE", Variant(std::string("KelZorvaVoipDA")));
    g->addNode(designNode("gain", 2, {"i"}, {"o"})).setProperty("#TYPE", Variant(std::string("GainDA")));
    g->addNode(designNode("out", 2, {"i_sink"}, {})).setProperty("#TYPE", Variant(std::string("Sink")));
    g->connect({"in", "o_source"}, {"voip", "i"});
    g->connect({"gain", "o"}, {"voip", "j"});
    g->connect({"voip", "o"}, {"out", "i_sink"});
    Names io;
    adjacentIONodes(*g, "voip", io);
    // The order follows the arcs, which are sorted by target: out:i_sink comes before voip:i, so
    // the sink is listed ahead of the source.
    EXPECT_EQ(io, (Names{"out", "in"}));
    Names none;
    adjacentIONodes(*g, "gain", none);
    // The only neighbour of gain is voip, which is neither a source nor a sink.
    EXPECT_TRUE(none.empty());

    const std::size_t before = g->nodes().size();
    // No node has this type, so the result is empty and, as the count below shows, nothing was
    // taken out of g.
    EXPECT_TRUE(extractTypeGraph(g, "KelZorvaAecDA")->nodes().empty());
    EXPECT_EQ(g->nodes().size(), before);

    auto voip = extractTypeGraph(g, "KelZorvaVoipDA");
    for (const char* n : {"voip", "in", "out"})
        EXPECT_NE(voip->findNode(n), voip->nodes().end()) << n;
    EXPECT_EQ(g->findNode("voip"), g->nodes().end());
    EXPECT_NE(g->findNode("gain"), g->nodes().end());
    // The cut arc from gain became a link pair.
    EXPECT_EQ(voip->sourceNodeOf({"voip", "j"}).stringProperty("#TYPE", ""), "Source");
    // Both sides of the cut must stand alone: no arc in either graph may still name a node that
    // went to the other.
    EXPECT_TRUE(g->checkArcs().empty());
    EXPECT_TRUE(voip->checkArcs().empty());

    g->connect({"missing", "o"}, {"gain", "i"});
    Names any;
    EXPECT_EQ(testsupport::thrownText<GraphException>([&] { adjacentIONodes(*g, "gain", any); }),
              "Source node not found");
}

TEST(DesignExpansionTest, ThePreviewShowsTheFirstFiveLongNamedWiredNodes)
{
    ModelGraph g;
    // Seven nodes qualify, two more than are shown. "object-1" has exactly 8 characters, the
    // shortest name accepted.
    for (int i = 1; i <= 7; ++i)
        g.addNode(designNode("object-" + std::to_string(i), 2, {"i"}, {}));
    // This node and the next three each fail one condition only: name length, "#" in the name, no
    // ports, and a "#PROP/path" property.
    g.addNode(designNode("short", 2, {"i"}, {}));
    g.addNode(designNode("object-#hidden", 2, {"i"}, {}));
    g.addNode(designNode("object-0-portless", 2, {}, {}));
    g.addNode(designNode("object-0-routed", 2, {"i"}, {})).setProperty("#PROP/path", Variant(std::string("a/b")));
    const NodeFilter filter = modelPreviewFilter();
    Names shown;
    for (const auto& [name, node] : g.nodes())
        if (filter(node))
            shown.push_back(node.name());
    EXPECT_EQ(shown, (Names{"object-1", "object-2", "object-3", "object-4", "object-5"}));
    // A new filter counts afresh.
    EXPECT_TRUE(modelPreviewFilter()(g.node("object-7")));
}

} // namespace
} // namespace XModel
