/*
 * Prepares the graph list for packing by cutting graphs apart, marking feedback and numbering
 * nodes. splitAndCut drives the work: the manual cuts come first because they replace graphs in
 * the list, then each resulting graph has its feedback marked before it is numbered, since
 * numbering fails on a graph that keeps a cycle. Cutting passes collect their pieces in a separate
 * list and append them when the pass is over, so a pass doesn't visit its own output. Names carry
 * the cut history as number suffixes.
 */
#include "Compiler/Core/GraphCuts.h"

#include "Compiler/Core/CompilerFiles.h"
#include "Compiler/Core/CompilerLog.h"
#include "Compiler/Core/GraphCutter.h"
#include "Compiler/Core/GraphOutput.h"
#include "Compiler/Core/GraphUtilities.h"
#include "Log/Log.h"

#include <algorithm>
#include <map>

namespace XModel {

namespace {


std::string dspOf(const GraphNode& node) { return node.stringProperty("#DSP", ""); }

// The connected parts of the graph's DSP objects, in the split's order.
GraphList componentsOf(const ModelGraph& graph)
{
    GraphUtilities::GraphMap parts;
    GraphUtilities::splitComponents(graph, parts, GraphNode::DeviceAbstraction);
    GraphList list;
    for (const auto& [key, part] : parts)
        list.push_back(part);
    return list;
}

// Runs after a piece has its name. A piece that is cut again later is replaced by new ones, which
// are marked with their own names.
void markNodesWithGraphName(ModelGraph& graph)
{
    const std::string name = graph.name;
    graph.forEachNode([](const GraphNode&) { return true; },
                      [&](GraphNode& node) { node.setProperty("#GRAPH", Variant(name)); });
}

void appendNew(GraphList& graphs, GraphList& made)
{
    for (const auto& g : made) {
        markNodesWithGraphName(*g);
        graphs.push_back(g);
    }
    // Emptied so that the next pass can reuse the list without appending the same pieces twice.
    made.clear();
}

// Cuts one pinned group per round out of the graph, which shrinks in place and gains a ".0" each
// time. `graph` and `shared` must be the same object: names are read through one and the cut is
// made through the other. With one connected group each for pins A and B, graph g yields g.1 for A
// and becomes g.0, then yields g.0.1 for B and ends as g.0.0.
void cutPinnedNodes(ModelGraph& graph, const std::shared_ptr<ModelGraph>& shared, std::set<std::string>& cutNames,
                    GraphList& made)
{
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& [name, node] : graph.nodes())
        if (!dspOf(node).empty())
            groups[dspOf(node)].push_back(node.name());
    // Groups that the cuts add are visited when they sort after the one cut.
    for (auto it = groups.begin(); it != groups.end(); it = groups.upper_bound(it->first)) {
        const std::string dsp = it->first;
        const std::vector<std::string> names = it->second;
        const std::string base = graph.name;
        auto pinned = std::make_shared<ModelGraph>();
        std::vector<std::string> newHere;
        std::vector<std::string> newThere;
        GraphUtilities::cutGraph(shared, pinned, names, newHere, newThere);
        const std::set<std::string> created(newHere.begin(), newHere.end());
        // Nodes that the cut created here may carry a neighbour's pin. Adding them to that pin's
        // group lets them move with the neighbour when its turn comes.
        for (const auto& [name, node] : graph.nodes())
            if (created.count(node.name()) != 0 && !dspOf(node).empty())
                groups[dspOf(node)].push_back(node.name());
        graph.name = base + ".0";
        cutNames.insert(graph.name);
        // Starts at 1 because ".0" is the name of the remainder.
        std::size_t number = 1;
        for (const auto& part : componentsOf(*pinned)) {
            part->name = base + "." + std::to_string(number++);
            part->setProperty("#DSP", Variant(dsp));
            made.push_back(part);
        }
        it = groups.find(dsp);
    }
}

} // namespace

void applyManualCuts(GraphList& graphs, const std::vector<std::string>& largeObjectNames,
                     const std::shared_ptr<Log::Writer>& log)
{
    const std::shared_ptr<Log::Writer> writer = Log::writerOrNull(log);
    GraphList made;
    std::set<std::string> cutNames;
    for (const auto& g : graphs)
        cutPinnedNodes(*g, g, cutNames, made);
    for (const std::string& name : cutNames) {
        const auto it = std::find_if(graphs.begin(), graphs.end(), [&](const auto& g) { return g->name == name; });
        // A name such as g.0 is replaced when a later group is cut from the same graph, so no
        // graph may have it any more.
        if (it == graphs.end())
            continue;
        std::size_t number = 0;
        // The cuts may have left the remainder in several parts. Even a connected one is renamed,
        // from g.0 to g.0.0.
        for (const auto& part : componentsOf(**it)) {
            part->name = name + "." + std::to_string(number++);
            made.push_back(part);
        }
        graphs.erase(it);
    }
    // The pieces must be in the list now, because the large-object pass below examines them too.
    appendNew(graphs, made);

    for (auto it = graphs.begin(); it != graphs.end();) {
        const std::shared_ptr<ModelGraph> g = *it;
        // Whole names are compared, so a node "room/matrix/gain" does not match the large object
        // "room/matrix".
        const bool holdsLarge = std::any_of(g->nodes().begin(), g->nodes().end(), [&](const auto& entry) {
            return std::find(largeObjectNames.begin(), largeObjectNames.end(), entry.second.name()) !=
                   largeObjectNames.end();
        });
        if (!holdsLarge) {
            ++it;
            continue;
        }
        const std::vector<std::string> selection =
            GraphCutter(*g, largeObjectNames, GraphCutter::Manual).selection();
        // A graph in which the cutter selects nothing stays whole and unmarked.
        if (selection.empty()) {
            ++it;
            continue;
        }
        Log::message(writer, kCompileDetail, "").stream() << "Need to do manual cut " << g->name;
        auto large = std::make_shared<ModelGraph>();
        std::vector<std::string> newHere;
        std::vector<std::string> newThere;
        GraphUtilities::cutGraph(g, large, selection, newHere, newThere);
        GraphList pieces = componentsOf(*g);
        const GraphList largePieces = componentsOf(*large);
        pieces.insert(pieces.end(), largePieces.begin(), largePieces.end());
        std::size_t number = 0;
        for (const auto& piece : pieces) {
            piece->name = g->name + "." + std::to_string(number++);
            piece->setProperty("#LARGE", Variant(std::string(kLargeGraphMark)));
            made.push_back(piece);
        }
        // erase returns the next graph, so the iterator is not advanced again; the pieces wait in
        // `made` and are not examined by this loop.
        it = graphs.erase(it);
    }
    appendNew(graphs, made);
}

void detectFeedback(ModelGraph& graph, std::set<GraphArcEnd>& feedbackEnds, const std::shared_ptr<Log::Writer>& log)
{
    const std::shared_ptr<Log::Writer> writer = Log::writerOrNull(log);
    GraphUtilities::markFeedbackLoopArcs(graph, 0);
    GraphUtilities::markFeedbackArcs(graph, 0);
    // An empty string as the default lets get<std::string>() work on arcs without these
    // properties.
    const Variant none{std::string()};
    bool feedback = false;
    for (const auto& [target, arc] : graph.arcs()) {
        if (!arc.isFeedback())
            continue;
        feedback = true;
        const std::string parentNode = arc.property("#PARENT_NODE", none).get<std::string>();
        const std::string parentPort = arc.property("#PARENT_PORT", none).get<std::string>();
        // Both names are needed to record a container input; otherwise the arc's own target is
        // logged and feedbackEnds stays as it was.
        if (!parentNode.empty() && !parentPort.empty()) {
            Log::message(writer, Log::Warning, "Feedback").stream()
                << "Feedback detected " << parentNode << " (" << parentPort << ")";
            feedbackEnds.insert(GraphArcEnd(parentNode, parentPort));
        } else {
            Log::message(writer, Log::Warning, "Feedback").stream()
                << "Feedback detected " << target.nodeName() << " (" << target.port() << ")";
        }
    }
    if (feedback)
        graph.setProperty("#FEEDBACK", Variant(1));
}

void splitAndCut(GraphList& graphs, const std::vector<std::string>& largeObjectNames,
                 std::set<GraphArcEnd>& feedbackEnds, CompileTarget::Target& target, std::ostream& report,
                 const GraphImageRenderer& render, const std::shared_ptr<Log::Writer>& log)
{
    const std::shared_ptr<Log::Writer> writer = Log::writerOrNull(log);
    applyManualCuts(graphs, largeObjectNames, writer);
    Log::message(writer, kCompileDetail, "").stream() << "Manual cuts done";
    report << "<h2><font face='Verdana' size='3'>" << "Graphs</font></h2>" << '\n' << "<div  class='row'>";
    // Starts a new row after the fourth column, since four at 25% fill one: column runs 0, 1, 2, 3
    // and then returns to 0.
    const auto rowBreak = [&](int& column) {
        if (column == 3) {
            column = 0;
            report << "</div>" << "<div  class='row'>";
        } else {
            ++column;
        }
    };
    std::int64_t order = 1;
    int column = 0;
    for (const auto& g : graphs) {
        detectFeedback(*g, feedbackEnds, writer);
        GraphUtilities::assignRunOrder(*g, "#ORDER", order, 0);
        // Continues where this graph stopped: 3 nodes take 1 to 3, so the next graph starts at 4.
        order += static_cast<std::int64_t>(g->nodes().size());
        const std::string image = "da_graph_" + g->name;
        if (render)
            render(image, *g, 2, "");
        report << "<div class='column' style='width:25%'>" << htmlText(g->name) << '\n';
        // The image name goes through safeImageName first and is then escaped for HTML; the path
        // that the renderer returns is not used.
        report << "<img src='" << htmlText(safeImageName(image)) << "." << "svg" << "' style='max-width:100%;'/>"
               << '\n' << "</div>";
        rowBreak(column);
    }
    report << "</div>";
    report << "<div  class='row'>";
    // Device graphs have a count of their own, which starts at 1 again.
    order = 1;
    column = 0;
    for (const auto& [name, device] : target.devices) {
        const auto aec = device->resources.find("AEC Instances");
        // A DSP is numbered only with a positive "AEC Instances" entry; a missing entry works like
        // 0.
        const bool aecDsp = device->type == "dsp" && aec != device->resources.end() && aec->second > 0;
        if (!aecDsp && device->type != "cpu")
            continue;
        GraphUtilities::assignRunOrder(device->graph, "#ORDER", order, 0);
        order += static_cast<std::int64_t>(device->graph.nodes().size());
        rowBreak(column);
    }
    report << "</div>";
}

} // namespace XModel
