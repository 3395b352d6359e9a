/*
 * Gives each I/O node of the device graphs a port, has the target route the signal behind it, then
 * writes the devices section of the report and returns the merged graph. The work is two passes
 * over the devices that share one map from "#GRAPH" plus node name to the device and port path:
 * assignPorts fills it, and routeSignals only reads it once it is complete. Both passes change the
 * target in place, so the report and the merged graph built afterwards show the assigned ports. A
 * standard exception on a node in either pass leaves as an XModelException with the cause and
 * graph text, and earlier assignments stay in the target.
 */
#include "Compiler/Core/TargetGraphs.h"

#include "Compiler/Core/CompileReport.h"
#include "Compiler/Core/GraphOutput.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <map>
#include <stdexcept>
#include <vector>

namespace XModel {

namespace {

constexpr const char* kTargetGraphsSource = "Compiler/Core/TargetGraphs";

// A node without the property reads as empty text, so callers can compare types or test for a
// missing port without first asking whether the key exists.
std::string nodePropertyText(const GraphNode& node, const std::string& key)
{
    return node.property(key, Variant(std::string())).toString();
}

// The names are copied out so that the loops using them can change properties and add arcs without
// holding an iterator into the graph's nodes.
std::vector<std::string> nodeNames(const ModelGraph& graph)
{
    std::vector<std::string> names;
    for (const auto& entry : graph.nodes())
        names.push_back(entry.first);
    return names;
}

// The line comes from the caller's __LINE__, so the recorded location tells which pass failed.
[[noreturn]] void failOnNode(const CompileTarget::Device& device, const std::string& node, const std::exception& cause,
                             const NodeFilter& shown, unsigned int line)
{
    XModelException failure("Failure to set up IO on device '" + device.name + "' for node " + node);
    failure.appendLocation(kTargetGraphsSource, line);
    failure.appendCause(cause);
    failure.appendLine(graphText(device.graph, shown, {}));
    throw failure;
}

// The design's own I/O path of a node could not be routed: the path as the
// design wrote it and why first (a wrong device or port name, mostly), the
// DSP the node was packed on after, with the cause and the device's graph.
[[noreturn]] void failOnPath(const CompileTarget::Device& device, const std::string& node, const std::string& path,
                             const std::exception& cause, const NodeFilter& shown, unsigned int line)
{
    const std::string text = withoutSourceLocations(cause.what());
    // The causes are listed as "\n  * " items, five characters each, and the last one is the
    // innermost. From "a\n  * b\n  * c" the message takes "c"; text without such an item is used
    // whole.
    const std::size_t innermost = text.rfind("\n  * ");
    XModelException failure("The I/O path \"" + path + "\" of " + node + " cannot be routed: " +
                            (innermost == std::string::npos ? text : text.substr(innermost + 5)) +
                            " (the node is on device '" + device.name + "')");
    failure.appendLocation(kTargetGraphsSource, line);
    failure.appendCause(cause);
    failure.appendLine(graphText(device.graph, shown, {}));
    throw failure;
}

// Every I/O node of the device gets a port of its own, unless the design
// named one, and that port's number.
void assignPorts(CompileTarget::Device& device, std::map<std::string, std::string>& paths)
{
    for (const std::string& name : nodeNames(device.graph)) {
        // This key has the form in which a cut pair's Source half names its partner: the Sink "/x"
        // is stored under "#GRAPH/x", which is the Source's "#PROP/path".
        const std::string key = "#GRAPH" + name;
        try {
            GraphNode& node = device.graph.node(name);
            const std::string type = nodePropertyText(node, "#TYPE");
            const bool sink = type == "Sink";
            if (!sink && type != "Source")
                continue;
            std::string port = nodePropertyText(node, "#PORT");
            if (port.empty()) {
                // A Sink sends out of the device, so it takes one of its
                // sources; a Source takes a sink.
                port = sink ? device.takeFreeSource() : device.takeFreeSink();
                node.setProperty("#PORT", Variant(port));
            }
            // The lookup also checks a port the design named: "source9" on a device with only
            // source0 to source3 throws here.
            const std::int32_t number = sink ? device.sourceNumber(port) : device.sinkNumber(port);
            node.setProperty("PortID", Variant(static_cast<std::uint32_t>(number)));
            paths[key] = CompileTarget::joinPath(device.name, port);
        } catch (const std::exception& cause) {
            // This pass reports the node by its key, as in "#GRAPHs4", while routeSignals reports
            // the bare name.
            failOnNode(device, key, cause, {}, __LINE__);
        }
    }
}

// Routes always run from a device source to a device sink, so a Sink node passes its own port
// first and a Source node passes it second. A cut pair is routed once, by its Source half; the
// Sink half with a "#GRAPH" path does nothing here.
void routeSignals(CompileTarget::Target& target, CompileTarget::Device& device,
                  const std::map<std::string, std::string>& paths, const std::shared_ptr<Log::Writer>& log)
{
    auto pathOf = [&paths](const std::string& key) {
        const auto it = paths.find(key);
        return it == paths.end() ? std::string() : it->second;
    };
    for (const std::string& name : nodeNames(device.graph)) {
        const GraphNode& node = device.graph.node(name);
        const std::string type = nodePropertyText(node, "#TYPE");
        const bool sink = type == "Sink";
        if (!sink && type != "Source")
            continue;
        // Declared outside the try block because the handler chooses its message by it; it is
        // still empty if reading the property failed.
        std::string path;
        try {
            path = nodePropertyText(node, "#PROP/path");
            // Splitting belongs inside the try block, since a path without the device/port form
            // throws.
            const std::string head = CompileTarget::splitRoutePath(path).first;
            const std::string own = pathOf("#GRAPH" + name);
            if (head != "#GRAPH") {
                if (sink)
                    target.route(own, path, log);
                else
                    target.route(path, own, log);
            } else if (!sink) {
                // The cut pair's Sink half was given its port under the
                // path this half names.
                const auto from = paths.find(path);
                // No device holds a Sink with the name this half asks for. The short text becomes
                // the cause inside the message of failOnNode.
                if (from == paths.end())
                    throw std::invalid_argument("no path for I/O node");
                target.route(from->second, own, log);
            }
        } catch (const std::exception& cause) {
            const NodeFilter shown = [&name](const GraphNode& one) { return one.name() == name; };
            // A "#GRAPH" path joins two halves of a cut and is not a device path from the design,
            // so quoting it as a bad I/O path would mislead; such failures go to failOnNode.
            if (!path.empty() && path.rfind("#GRAPH", 0) != 0)
                failOnPath(device, name, path, cause, shown, __LINE__);
            failOnNode(device, name, cause, shown, __LINE__);
        }
    }
}

} // namespace

// The caller must set report.page. The two callbacks may be empty: the image name is then used as
// given and the device entry is blank.
ModelGraph buildTargetGraphs(CompileTarget::Target& target, const TargetReport& report,
                             const std::shared_ptr<Log::Writer>& log)
{
    Log::message(Log::writerOrNull(log), Log::Info, "").stream() << "Building Target...";
    auto render = [&report](const ModelGraph& graph, const std::string& image) {
        return report.render ? report.render(graph, image) : image;
    };
    std::map<std::string, std::string> paths;
    for (auto& [name, device] : target.devices) {
        // This image is made before the device's own ports are assigned, so it shows the graph as
        // it came in. The returned image name is not needed, as the page does not link to it.
        if (name == "DSP0")
            render(device->graph, "DSP Target Graph for " + name);
        assignPorts(*device, paths);
    }
    // Routing needs a loop of its own because a Source half may sit on an earlier device than its
    // Sink half. With "fromX" on DSP1 and "/x" on DSP2, a single loop would look for "#GRAPH/x"
    // before DSP2 had stored it.
    for (auto& entry : target.devices)
        routeSignals(target, *entry.second, paths, log);

    std::ostream& page = *report.page;
    reportLine(page, "<h2><font face='Verdana' size='3'>Devices</font></h2>");
    ModelGraph full;
    std::vector<std::string> empty;
    for (const auto& [name, device] : target.devices) {
        if (device->graph.nodes().empty()) {
            empty.push_back(name);
        } else {
            const std::string entry = report.deviceMapEntry ? report.deviceMapEntry(name) : std::string();
            reportLine(page, htmlText(name) + "(" + htmlText(entry) + ")<p>");
            // The link uses the name the renderer returns, which may differ from the one
            // requested.
            const std::string image = render(device->graph, "device_graph_" + name);
            reportLine(page, "<img src='" + htmlText(image + "." + report.imageType) +
                           "' style='max-width:100%;' onclick='toggleSize(this);'/><p>");
        }
        full.merge(device->graph);
    }
    // The list is written without a line end; the "<p>" line that follows closes it, and is
    // written even when no device is empty.
    if (!empty.empty()) {
        page << "Empty devices :";
        for (std::size_t i = 0; i < empty.size(); ++i)
            page << (i == 0 ? " " : ", ") << htmlText(empty[i]);
    }
    reportLine(page, "<p>");

    for (const std::string& name : nodeNames(full)) {
        GraphNode& node = full.node(name);
        const std::string type = nodePropertyText(node, "#TYPE");
        if (type == "Source") {
            node.setProperty("#COLOR", Variant(std::string("indianred1")));
            // The split drops the slash, so it is put back to get the node name: "#GRAPH/x" gives
            // the tail "x" and the Sink "/x". The arc is possible only in the merged graph, where
            // both halves are present.
            const auto [head, tail] = CompileTarget::splitRoutePath(nodePropertyText(node, "#PROP/path"));
            if (head == "#GRAPH")
                full.connect({"/" + tail, "i_sink"}, {name, "o_source"});
        } else if (type == "Sink") {
            node.setProperty("#COLOR", Variant(std::string("mediumseagreen")));
        } else if (type == "DelayCompDA") {
            node.setProperty("#COLOR", Variant(std::string("darkkhaki")));
        }
    }
    return full;
}

} // namespace XModel
