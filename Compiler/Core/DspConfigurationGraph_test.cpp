/*
 * Checks port naming and the choice of source for a read buffer, on small configurations whose
 * objects differ only in name and buffers. List order is run order, so placing a reader ahead of
 * its writers is enough to test the feedback case.
 */
#include "Compiler/Core/DspConfigurationGraph.h"

#include <gtest/gtest.h>

namespace {

XModel::DspObjectConfig drawnObject(const std::string& name, std::vector<std::int32_t> in, std::vector<std::int32_t> out)
{
    XModel::DspObjectConfig object;
    object.InstanceName = name;
    object.TypeId = "4006";
    object.InputBuffers = std::move(in);
    object.OutputBuffers = std::move(out);
    return object;
}

TEST(DspConfigurationGraph, PortNamesCarryPositionAndBuffer)
{
    EXPECT_EQ(XModel::dspPortName(0, 12), "0{12}");
    EXPECT_EQ(XModel::dspPortName(2, -1), "2{-1}");
}

TEST(DspConfigurationGraph, ReadersAreFedByTheLastWriterBeforeThem)
{
    XModel::DspConfiguration configuration;
    configuration.Objects = {drawnObject("A", {}, {5}), drawnObject("B", {5, -1}, {6})};
    // Set as an int and expected back as the text "3", since the drawing stores properties as
    // text.
    configuration.Objects[1].Properties["Mode"] = XModel::Variant(3);
    const XModel::ModelGraph graph = XModel::dspConfigurationGraph(configuration);
    EXPECT_EQ(graph.sourceOf({"B", "0{5}"}), XModel::GraphArcEnd("A", "0{5}"));
    EXPECT_EQ(graph.arcs().size(), 1u) << "the input of buffer -1 has a port and no arc";
    EXPECT_EQ(graph.node("B").inputs().size(), 2u);
    // The default of -1 can't be a run order, so a missing property doesn't pass for 0.
    EXPECT_EQ(graph.node("A").property("RunOrder", XModel::Variant(-1)).get<int>(), 0);
    EXPECT_EQ(graph.node("B").property("RunOrder", XModel::Variant(-1)).get<int>(), 1);
    EXPECT_EQ(graph.node("B").stringProperty("Type", ""), "4006");
    EXPECT_EQ(graph.node("B").stringProperty("Mode", ""), "3");
}

TEST(DspConfigurationGraph, AReaderBeforeEveryWriterIsFedByTheLastWriter)
{
    XModel::DspConfiguration configuration;
    configuration.Objects = {drawnObject("B", {5}, {}), drawnObject("A", {}, {5}), drawnObject("C", {}, {5})};
    const XModel::ModelGraph graph = XModel::dspConfigurationGraph(configuration);
    // When B is reached the map still holds the first pass's result, in which C has replaced A as
    // the writer of 5.
    EXPECT_EQ(graph.sourceOf({"B", "0{5}"}), XModel::GraphArcEnd("C", "0{5}"));
}

} // namespace
