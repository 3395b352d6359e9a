/*
 * Exports an object to a graph and compares the arcs that a layout adds, written as source and
 * target text. The first test applies the layout by hand after the export; the second stores it in
 * the object's wiring and leaves the export to apply it.
 */
#include "GraphExport/GraphExport.h"

#include "Graph/ModelGraph.h"
#include "Structure/testsupport/LayoutTesting.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace XModel {
namespace {

// The layouts of an object applied to the nodes the export makes of it.
class LayoutExport : public testsupport::LayoutApply {};

TEST_F(LayoutExport, ApplyAddsArcsBetweenTheNodesTheGraphExportNames)
{
    ModelGraph graph;
    exportToGraph(object, graph, true, -1);
    DALayout layout(DALayout::SinglePath);
    layout.addElement("in", fromInput(), {});
    // The 1 in {1, 0} comes back as the last part of both mix ports in the expected arcs, i_in/1
    // and o_out/1.
    layout.addElement("mix", atDA<LayoutDADefinition>("i_in", "o_out"), {1, 0});
    layout.addElement("out", toOutput(), {});
    layout.apply(object, graph);

    std::vector<std::string> arcs;
    for (const auto& [target, arc] : graph.arcs()) {
        arcs.push_back(arc.source().text() + " > " + arc.target().text());
        // Every end is a port of a node the export made.
        EXPECT_NO_THROW(graph.node(arc.source().nodeName()).outputPort(arc.source().port())) << arcs.back();
        EXPECT_NO_THROW(graph.node(arc.target().nodeName()).inputPort(arc.target().port())) << arcs.back();
    }
    EXPECT_EQ(arcs, (std::vector<std::string>{"/#IN/#MDL/a:in > /#MDL/a/mix:i_in/1",
                                              "/#MDL/a/mix:o_out/1 > /#OUT/#MDL/a:out"}));

    // The same layout again meets the arcs it made: the first repeated
    // target refuses, and what was there stays.
    try {
        layout.apply(object, graph);
        // FAIL returns from the test at once, so the arc count below is checked only after the
        // expected exception.
        FAIL() << "applied twice";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "duplicate connection to same input port: /#MDL/a/mix:i_in/1");
    }
    EXPECT_EQ(graph.arcs().size(), 2u);
}

TEST_F(LayoutExport, TheExportAppliesTheObjectsLayouts)
{
    DeviceAbstraction& mix = object.deviceAbstractions().named("mix");
    // The layout below uses channel 3, the last of four channels counted from 0.
    mix.setProperty("channels", AnyValue(4));
    mix.resizeParameters();
    DALayout layout(DALayout::SinglePath);
    layout.addElement("in", fromInput(), {});
    layout.addElement("mix", atDA<LayoutDADefinition>("i_in", "o_out"), {3, 0});
    layout.addElement("out", toOutput(), {});
    object.editWiring().addLayout(layout);

    ModelGraph graph;
    exportToGraph(object, graph, true, -1);
    // Nothing here calls apply, so arcs found in the graph can come only from the export itself.
    std::vector<std::string> arcs;
    for (const auto& [target, arc] : graph.arcs())
        arcs.push_back(arc.source().text() + " > " + arc.target().text());
    EXPECT_EQ(arcs, (std::vector<std::string>{"/#IN/#MDL/a:in > /#MDL/a/mix:i_in/3",
                                              "/#MDL/a/mix:o_out/3 > /#OUT/#MDL/a:out"}));
}

} // namespace
} // namespace XModel
