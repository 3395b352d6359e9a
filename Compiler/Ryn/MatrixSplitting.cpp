/*
 * Replaces matrix nodes that have too many ports by several smaller ones that together do the same
 * work. A node is taken out of the graph with its arcs, pieces with a window of its ports are
 * added, and the arcs are then put back on the pieces. Splitting outputs only divides them, as
 * each piece still sees all inputs. Splitting inputs leaves each piece with a partial result for
 * each output, so a summer per output adds them up.
 */
#include "Compiler/Ryn/MatrixSplitting.h"

#include "Compiler/Ryn/SummerSplitting.h"

#include <map>
#include <stdexcept>
#include <vector>

namespace XModel {

const std::string kMixerMatrixType = "MatrixDA";
const std::string kSourceMatrixType = "SourceMatrixDA";

// Returns names rather than references, so a caller can remove and add nodes while it walks the
// list.
std::vector<std::string> nodesOfType(const ModelGraph& graph, const std::string& typeName)
{
    std::vector<std::string> names;
    for (const auto& [name, node] : graph.nodes())
        if (node.stringProperty("#TYPE", "None") == typeName)
            names.push_back(node.name());
    return names;
}

// Moving the node into an empty graph brings its arcs along, which leaves exactly this node and
// its connections to sort. The result holds copies, so it stays valid when the holder is gone.
TakenNode takeNodeOut(ModelGraph& graph, const std::string& name)
{
    ModelGraph holder;
    graph.moveNode(name, holder);
    TakenNode taken{holder.nodes().begin()->second, {}, {}};
    for (const auto& [target, arc] : holder.arcs())
        (target.nodeName() == taken.node.name() ? taken.incoming : taken.outgoing).push_back(arc);
    return taken;
}

namespace {

// With a window of 0 the loop in addWindows would take no port and never advance.
void checkWindow(std::uint32_t size)
{
    if (size == 0)
        throw std::invalid_argument("a matrix split needs a window of at least 1 port");
}

// The piece inherits the whole node's properties, its "#TYPE" among them, so a later pass finds it
// as a matrix again. The offset is set after the copy so that it replaces an inherited value.
GraphNode pieceOf(const GraphNode& whole, std::size_t number, const std::string& offsetKey, std::size_t offset)
{
    GraphNode piece(whole.name() + "/" + std::to_string(number));
    piece.setNodeClass(GraphNode::DeviceAbstraction);
    for (const auto& [key, value] : whole.properties())
        piece.setProperty(key, value);
    piece.setProperty(offsetKey, Variant(static_cast<unsigned int>(offset)));
    return piece;
}

// Adds the pieces of the whole node, each with every port of the other side
// and a window of at most `size` ports of the split side, to the graph;
// `moved` learns where each of the whole node's split ports went. The names
// of the pieces, in the order made.
std::vector<std::string> addWindows(ModelGraph& graph, const GraphNode& whole, bool byOutputs, std::uint32_t size,
                                    const std::string& offsetKey, const std::string& countKey,
                                    std::map<GraphArcEnd, GraphArcEnd>& moved)
{
    const std::string offset = "#PROP/" + offsetKey;
    const std::string count = "#PROP/" + countKey;
    const std::vector<GraphNodePort>& split = byOutputs ? whole.outputs() : whole.inputs();
    const std::vector<GraphNodePort>& kept = byOutputs ? whole.inputs() : whole.outputs();
    std::vector<std::string> pieces;
    // Only the inner loop advances j. With 10 ports and a size of 4 the pieces get offsets 0, 4
    // and 8 and counts 4, 4 and 2.
    for (std::size_t j = 0; j < split.size();) {
        GraphNode piece = pieceOf(whole, pieces.size() + 1, offset, j);
        for (const GraphNodePort& port : kept)
            byOutputs ? piece.addInputPort(port) : piece.addOutputPort(port);
        std::size_t taken = 0;
        for (; j < split.size() && taken < size; ++j, ++taken) {
            byOutputs ? piece.addOutputPort(split[j]) : piece.addInputPort(split[j]);
            moved[GraphArcEnd(whole.name(), split[j].name())] = GraphArcEnd(piece.name(), split[j].name());
        }
        piece.setProperty(count, Variant(static_cast<unsigned int>(taken)));
        // The name has to be read before the piece is moved into the graph.
        pieces.push_back(piece.name());
        graph.addNode(std::move(piece));
    }
    return pieces;
}

} // namespace

void splitMatrices(ModelGraph& graph, std::uint32_t maxInputs, std::uint32_t maxOutputs, const std::string& typeName)
{
    for (const std::string& name : nodesOfType(graph, typeName))
        splitMatrixOutputs(graph, name, maxOutputs, "output_offset", "outputs");
    // The nodes are listed again because the first pass may have replaced some; its pieces keep
    // the type and all inputs, so each of them is checked here. Input piece 2 of output piece 1 of
    // "M" is named "M/1/2".
    for (const std::string& name : nodesOfType(graph, typeName))
        splitMatrixInputs(graph, name, maxInputs, "input_offset", "inputs");
}

void splitMatrixOutputs(ModelGraph& graph, const std::string& node, std::uint32_t maxOutputs,
                        const std::string& offsetKey, const std::string& countKey)
{
    checkWindow(maxOutputs);
    // A node that fits is left as it is, without offset or count properties.
    if (graph.node(node).outputs().size() <= maxOutputs)
        return;
    const TakenNode x = takeNodeOut(graph, node);
    std::map<GraphArcEnd, GraphArcEnd> moved;
    const std::vector<std::string> pieces = addWindows(graph, x.node, true, maxOutputs, offsetKey, countKey, moved);
    // Each piece needs every input, so an incoming arc is repeated once per piece with the same
    // source and properties.
    for (const GraphArc& in : x.incoming)
        for (const std::string& piece : pieces) {
            GraphArc copy = in;
            copy.setTarget({piece, in.target().port()});
            graph.updateArc(copy);
        }
    // An output port lies in exactly one window, so its arcs are moved to that piece, not copied.
    for (GraphArc out : x.outgoing) {
        const auto it = moved.find(out.source());
        if (it != moved.end())
            out.setSource(it->second);
        graph.updateArc(out);
    }
}

void splitMatrixInputs(ModelGraph& graph, const std::string& node, std::uint32_t maxInputs,
                       const std::string& offsetKey, const std::string& countKey)
{
    checkWindow(maxInputs);
    if (graph.node(node).inputs().size() <= maxInputs)
        return;
    const TakenNode x = takeNodeOut(graph, node);
    std::map<GraphArcEnd, GraphArcEnd> moved;
    const std::vector<std::string> pieces = addWindows(graph, x.node, false, maxInputs, offsetKey, countKey, moved);
    const auto object = x.node.properties().find("#OBJECT");
    // The summers are attributed to the object the matrix belongs to, or to the matrix itself when
    // it names none.
    const Variant owner = object == x.node.properties().end() ? Variant(x.node.name()) : object->second;
    std::vector<GraphArc> partials;
    std::map<GraphArcEnd, GraphArcEnd> summed;
    // Three outputs over two pieces give three summers with two inputs each and six partial arcs.
    // A summer's input ports are named after the pieces, which keeps them distinct.
    for (const GraphNodePort& out : x.node.outputs()) {
        GraphNode summer(x.node.name() + "/" + out.name() + "/Summer");
        summer.setNodeClass(GraphNode::DeviceAbstraction);
        summer.setProperty("#TYPE", Variant(kSummerType));
        summer.setProperty("#OBJECT", owner);
        summer.setProperty("#PROP/channels", Variant(static_cast<unsigned int>(pieces.size())));
        summer.addOutputPort({out.name(), GraphNodePort::kAudio});
        for (const std::string& piece : pieces) {
            summer.addInputPort({piece, GraphNodePort::kAudio});
            partials.emplace_back(GraphArcEnd(piece, out.name()), GraphArcEnd(summer.name(), piece));
        }
        summed[GraphArcEnd(x.node.name(), out.name())] = GraphArcEnd(summer.name(), out.name());
        graph.addNode(std::move(summer));
    }
    // These arcs wait until all summers are in the graph, so both of their ends exist.
    for (const GraphArc& arc : partials)
        graph.updateArc(arc);
    // Consumers now read the sum from the summer, whose output port keeps the matrix port's name.
    for (GraphArc out : x.outgoing) {
        const auto it = summed.find(out.source());
        if (it != summed.end())
            out.setSource(it->second);
        graph.updateArc(out);
    }
    // Unlike in the output split, an input belongs to a single piece, so its arc is redirected
    // once.
    for (GraphArc in : x.incoming) {
        const auto it = moved.find(in.target());
        if (it != moved.end())
            in.setTarget(it->second);
        graph.updateArc(in);
    }
}

} // namespace XModel
