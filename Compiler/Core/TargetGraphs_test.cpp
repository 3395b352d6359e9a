/*
 * Builds small targets of five devices joined by one router, runs buildTargetGraphs on them and
 * checks ports, routes, report page and merged graph. Platform holds the target together with the
 * page and image names that a build leaves behind. Each test first adds nodes to the device graphs
 * and then builds, and each failure case uses a fresh Platform because a build changes its target.
 */
#include "Compiler/Core/TargetGraphs.h"

#include "Exceptions/XModelException.h"

#include <gtest/gtest.h>

#include <sstream>

namespace TargetGraphsTest {

using namespace XModel;
using namespace XModel::CompileTarget;

// An empty port leaves "#PORT" unset, which makes the build choose one; any other text acts as a
// port preset by the design.
GraphNode& io(ModelGraph& graph, const std::string& name, const std::string& type, const std::string& path,
              const std::string& port = "")
{
    GraphNode& node = graph.addNode(name);
    node.setProperty("#TYPE", Variant(type));
    node.setProperty("#PROP/path", Variant(path));
    if (!port.empty())
        node.setProperty("#PORT", Variant(port));
    return node;
}

std::string targetsText(const GraphNode& node, const std::string& key)
{
    return node.property(key, Variant(std::string())).toString();
}

// A node without "PortID" also reads as 0, so the tests check numbers on nodes whose port is not
// the first.
std::uint32_t portId(const GraphNode& node) { return node.property("PortID", Variant(0u)).get<std::uint32_t>(); }

// Two DSPs, a platform input and output, and a device nothing runs on; the
// router reaches every port of them.
struct Platform {
    Target target;
    std::shared_ptr<Router> router = std::make_shared<Router>("Router", "FPGA", 32, 32);
    std::ostringstream page;
    std::vector<std::string> rendered;

    Platform()
    {
        // The two counters give each device a block of four router channels, in the order of the
        // list: DSP1 has 0 to 3, DSP2 4 to 7, EMPTY 8 to 11, IN 12 to 15 and OUT 16 to 19. The
        // expected routes depend on this order.
        int sinkAt = 0;
        int sourceAt = 0;
        for (const char* name : {"DSP1", "DSP2", "EMPTY", "IN", "OUT"}) {
            auto device = std::make_shared<Device>(name, "dsp", 1);
            device->addSinks("sink", 0, 4);
            device->addSources("source", 0, 4);
            target.devices[name] = device;
            router->addSinkRange({name, 4, 0, sinkAt, "sink"});
            router->addSourceRange({name, 4, 0, sourceAt, "source"});
            sinkAt += 4;
            sourceAt += 4;
        }
        target.addRouter(router);
    }
    ModelGraph& graphOf(const std::string& device) { return target.devices.at(device)->graph; }

    ModelGraph build()
    {
        TargetReport report;
        report.page = &page;
        // Keeps the requested names in order and returns them unchanged, so the page links can be
        // predicted and no image is made.
        report.render = [this](const ModelGraph&, const std::string& image) {
            rendered.push_back(image);
            return image;
        };
        report.deviceMapEntry = [](const std::string& device) { return device == "DSP1" ? "1" : "2"; };
        return buildTargetGraphs(target, report, nullptr);
    }
};

TEST(TargetGraphsTest, PortsRoutesReportAndTheJoinedFullGraph)
{
    Platform p;
    // A cut pair whose Sink half runs on DSP2 and whose Source half runs on
    // DSP1, which comes first.
    io(p.graphOf("DSP2"), "/x", "Sink", "#GRAPH/x");
    io(p.graphOf("DSP2"), "/y", "Sink", "OUT/sink1");
    io(p.graphOf("DSP1"), "fromX", "Source", "#GRAPH/x");
    io(p.graphOf("DSP1"), "in3", "Source", "IN/source3");
    io(p.graphOf("DSP1"), "out", "Sink", "OUT/sink0", "source2");
    // Not an I/O node: it gets no port or route, only a colour in the merged graph.
    p.graphOf("DSP1").addNode("delay").setProperty("#TYPE", Variant(std::string("DelayCompDA")));

    const ModelGraph full = p.build();

    const ModelGraph& dsp1 = p.graphOf("DSP1");
    const ModelGraph& dsp2 = p.graphOf("DSP2");
    // Two Sinks without a port take the device's first two sources; a preset
    // port is kept and numbered.
    EXPECT_EQ(targetsText(dsp2.node("/x"), "#PORT"), "source0");
    EXPECT_EQ(targetsText(dsp2.node("/y"), "#PORT"), "source1");
    EXPECT_EQ(portId(dsp2.node("/y")), 1u);
    EXPECT_EQ(targetsText(dsp1.node("out"), "#PORT"), "source2");
    EXPECT_EQ(portId(dsp1.node("out")), 2u);
    EXPECT_EQ(targetsText(dsp1.node("fromX"), "#PORT"), "sink0");
    EXPECT_EQ(targetsText(dsp1.node("in3"), "#PORT"), "sink1");
    EXPECT_EQ(portId(dsp1.node("in3")), 1u);

    // Router sinks take device sources, router sources feed device sinks:
    // DSP2/source0 -> DSP1/sink0 for the pair, IN/source3 -> DSP1/sink1,
    // DSP1/source2 -> OUT/sink0 and DSP2/source1 -> OUT/sink1.
    const std::map<std::int32_t, std::int32_t> routes{{0, 4}, {1, 15}, {16, 2}, {17, 5}};
    // Each entry maps a router sink channel to the source channel feeding it. IN/source3 is 12 + 3
    // = 15 and DSP1/sink1 is 1, which gives {1, 15}; OUT/sink1 is 16 + 1 = 17 and DSP2/source1 is
    // 4 + 1 = 5, which gives {17, 5}.
    EXPECT_EQ(p.router->routes, routes);

    const std::string html = p.page.str();
    EXPECT_NE(html.find("<h2><font face='Verdana' size='3'>Devices</font></h2>\nDSP1(1)<p>\n<img src='device_graph_DSP1.svg'"),
              std::string::npos)
        << html;
    EXPECT_LT(html.find("DSP1(1)"), html.find("DSP2(2)"));
    // IN and OUT carry routes but hold no nodes, and only nodes count here.
    EXPECT_NE(html.find("Empty devices : EMPTY, IN, OUT<p>\n"), std::string::npos) << html;
    // There is no DSP0 in this platform, so the additional image made for that name does not
    // appear.
    EXPECT_EQ(p.rendered, (std::vector<std::string>{"device_graph_DSP1", "device_graph_DSP2"}));

    // Four I/O nodes outside or inside the pair on DSP1 and DSP2, plus "fromX" and "delay" make
    // six; the only arc is the one that joins the cut pair.
    EXPECT_EQ(full.nodes().size(), 6u);
    EXPECT_EQ(full.sourceOf({"fromX", "o_source"}).text(), "/x:i_sink");
    EXPECT_EQ(full.arcs().size(), 1u);
    EXPECT_EQ(targetsText(full.node("fromX"), "#COLOR"), "indianred1");
    EXPECT_EQ(targetsText(full.node("/x"), "#COLOR"), "mediumseagreen");
    EXPECT_EQ(targetsText(full.node("delay"), "#COLOR"), "darkkhaki");
}

TEST(TargetGraphsTest, EveryDeviceHasNodesSoNoDeviceIsListedEmpty)
{
    Platform p;
    // The nodes have no "#TYPE", so both passes skip them, yet they are enough to make a device
    // count as used.
    for (const char* name : {"DSP1", "DSP2", "EMPTY", "IN", "OUT"})
        p.graphOf(name).addNode(std::string("n") + name);
    p.build();
    EXPECT_EQ(p.page.str().find("Empty devices"), std::string::npos);
}

// The fixed text for a build that succeeds makes the expectations fail with a readable value.
// Other exception types are not caught and fail the test directly.
std::string failure(Platform& p)
{
    try {
        p.build();
    } catch (const XModelException& e) {
        return e.what();
    }
    return "(built)";
}

TEST(TargetGraphsTest, AFailingNodeNamesItsDeviceNodeAndCause)
{
    Platform noPair;
    // The Source gets its port in the first pass; the failure comes in routing, as no device has a
    // Sink "/z".
    io(noPair.graphOf("DSP1"), "fromZ", "Source", "#GRAPH/z");
    const std::string unpaired = failure(noPair);
    EXPECT_EQ(unpaired.rfind("Failure to set up IO on device 'DSP1' for node fromZ", 0), 0u) << unpaired;
    EXPECT_NE(unpaired.find("\n  * no path for I/O node"), std::string::npos) << unpaired;

    Platform full;
    // Each device has four sinks, so s0 to s3 use them up and s4 finds none. This fails in the
    // first pass, hence the "#GRAPH" before the node name.
    for (int i = 0; i < 5; ++i)
        io(full.graphOf("DSP2"), "s" + std::to_string(i), "Source", "IN/source0");
    const std::string noSink = failure(full);
    EXPECT_EQ(noSink.rfind("Failure to set up IO on device 'DSP2' for node #GRAPHs4", 0), 0u) << noSink;
    EXPECT_NE(noSink.find("DSP2: No free sink."), std::string::npos) << noSink;

    Platform badPort;
    io(badPort.graphOf("DSP1"), "out", "Sink", "OUT/sink0", "source9");
    EXPECT_NE(failure(badPort).find("Invalid source name: source9"), std::string::npos);

    Platform badPath;
    // Without a slash the path cannot be split into device and port.
    io(badPath.graphOf("DSP1"), "in", "Source", "INsource0");
    const std::string malformed = failure(badPath);
    // A path of the design's own is named first, with why it cannot be routed.
    EXPECT_EQ(malformed.rfind("The I/O path \"INsource0\" of in cannot be routed: ", 0), 0u) << malformed;
    EXPECT_NE(malformed.find("(the node is on device 'DSP1')"), std::string::npos) << malformed;
    EXPECT_NE(malformed.find("does not have form <deviceName>/<portName>"), std::string::npos) << malformed;
}

} // namespace TargetGraphsTest
