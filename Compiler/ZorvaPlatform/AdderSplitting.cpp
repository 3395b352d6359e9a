/*
 * Rewrites adders and summers in a model graph so that what remains is adders within an input
 * limit. Both entry points list the nodes of one type and rework them one at a time: the node is
 * taken out with its arcs, adders built by adderNode are put in its place, and the arcs are tied
 * to them. An oversized adder is cut by channel number, while a summer becomes a queue-driven tree
 * of two-input adders. Callers who want both should turn the summers into adders first, so that
 * the size limit is applied to the final set.
 */
#include "Compiler/ZorvaPlatform/AdderSplitting.h"

#include "Compiler/Ryn/MatrixSplitting.h"

#include <algorithm>
#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

namespace zorva {

using namespace XModel;

const std::string kAdderType = "KelZorvaAdderDA";

namespace {

// The channel a port of a channel group serves: the number after its last
// '/'; ports without one belong to the first piece.
std::size_t channelOf(const std::string& port)
{
    // "ia_in/20" gives 20; "o", "ia_in/" and "ia_in/x" all give 0.
    const std::size_t slash = port.rfind('/');
    std::size_t channel = 0;
    if (slash == std::string::npos)
        return 0;
    for (std::size_t i = slash + 1; i < port.size(); ++i) {
        // The cap stops the number growing before the multiplication could overflow; a port past
        // it falls back to channel 0 as well.
        if (port[i] < '0' || port[i] > '9' || channel > 1000000)
            return 0;
        channel = channel * 10 + static_cast<std::size_t>(port[i] - '0');
    }
    return channel;
}

GraphNode adderNode(const std::string& name, const GraphNode& from)
{
    GraphNode adder(name);
    adder.setNodeClass(GraphNode::DeviceAbstraction);
    for (const auto& [key, value] : from.properties())
        adder.setProperty(key, value);
    // Set after the copy, which would otherwise put the replaced node's own type back.
    adder.setProperty("#TYPE", Variant(kAdderType));
    return adder;
}

void splitAdder(ModelGraph& graph, const std::string& name, std::uint32_t maxInputs)
{
    if (graph.node(name).inputs().size() <= maxInputs)
        return;
    const TakenNode x = takeNodeOut(graph, name);
    // A channel takes two inputs, so a limit of 32 gives windows of 16: channel 20 has k = 1 and
    // lands in "X/2".
    const std::size_t window = maxInputs / 2;
    // Piece k (from 0) serves the channels from k * window on; each keeps
    // the ports of its channels in the adder's port order, so its inputs
    // are still its "ia_in" group, then its "ib_in" group.
    std::map<std::size_t, GraphNode> pieces;
    const auto pieceFor = [&](std::size_t channel) -> GraphNode& {
        const std::size_t k = channel / window;
        auto it = pieces.find(k);
        if (it == pieces.end())
            it = pieces.emplace(k, adderNode(x.node.name() + "/" + std::to_string(k + 1), x.node)).first;
        return it->second;
    };
    // Owners are kept by name because the pieces themselves are moved into the graph before the
    // arcs are tied again.
    std::map<std::string, std::string> inputOwner;
    std::map<std::string, std::string> outputOwner;
    for (const GraphNodePort& port : x.node.inputs()) {
        GraphNode& piece = pieceFor(channelOf(port.name()));
        piece.addInputPort(port);
        inputOwner[port.name()] = piece.name();
    }
    for (const GraphNodePort& port : x.node.outputs()) {
        GraphNode& piece = pieceFor(channelOf(port.name()));
        piece.addOutputPort(port);
        outputOwner[port.name()] = piece.name();
    }
    for (auto& [k, piece] : pieces) {
        // The larger count wins, and an odd number of inputs rounds up: 5 inputs and 2 outputs
        // make 3 channels.
        const std::size_t channels = std::max(piece.outputs().size(), (piece.inputs().size() + 1) / 2);
        piece.setProperty("#PROP/channels", Variant(static_cast<unsigned int>(channels)));
        graph.addNode(std::move(piece));
    }
    for (GraphArc in : x.incoming) {
        in.setTarget({inputOwner.at(in.target().port()), in.target().port()});
        graph.updateArc(in);
    }
    for (GraphArc out : x.outgoing) {
        if (out.source().nodeName() == x.node.name())
            out.setSource({outputOwner.at(out.source().port()), out.source().port()});
        graph.updateArc(out);
    }
}

void replaceSummer(ModelGraph& graph, const std::string& name)
{
    const TakenNode s = takeNodeOut(graph, name);
    std::deque<GraphArcEnd> pending;
    for (const GraphArc& in : s.incoming)
        pending.push_back(in.source());
    // Each round takes two ends off the front and appends one, so n sources need n - 1 adders and
    // the tree stays shallow. With a, b, c: Adder1 adds a and b, then Adder2 adds c and Adder1.
    for (std::size_t n = 1; pending.size() > 1; ++n) {
        GraphNode adder = adderNode(s.node.name() + "/Adder" + std::to_string(n), s.node);
        adder.setProperty("#PROP/channels", Variant(1u));
        adder.addInputPort({"ia_in/0", GraphNodePort::kAudio});
        adder.addInputPort({"ib_in/0", GraphNodePort::kAudio});
        adder.addOutputPort({"o_out/0", GraphNodePort::kAudio});
        // The name is saved first, since the adder is moved from on the next line.
        const std::string made = adder.name();
        graph.addNode(std::move(adder));
        graph.connect(pending[0], {made, "ia_in/0"});
        graph.connect(pending[1], {made, "ib_in/0"});
        pending.pop_front();
        pending.pop_front();
        pending.emplace_back(made, "o_out/0");
    }
    if (pending.empty())
        return;
    // With a single source no adder was made, and the front of the queue is that source itself.
    for (GraphArc out : s.outgoing) {
        out.setSource(pending.front());
        graph.updateArc(out);
    }
}

} // namespace

void splitAdders(ModelGraph& graph, std::uint32_t maxInputs)
{
    // A limit below 2 would make the window 0, and splitAdder divides by it.
    if (maxInputs < 2)
        throw std::invalid_argument("an adder split needs room for at least 2 inputs, not " +
                                    std::to_string(maxInputs));
    for (const std::string& name : nodesOfType(graph, kAdderType))
        splitAdder(graph, name, maxInputs);
}

void summersToAdders(ModelGraph& graph, const std::string& summerType)
{
    for (const std::string& name : nodesOfType(graph, summerType))
        replaceSummer(graph, name);
}

} // namespace zorva
