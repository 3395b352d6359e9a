#pragma once

#include "Exceptions/XModelException.h"
#include "Types/Export.h"
#include "Variant/Variant.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace XModel {

// The processing graph the design compiler works on: named nodes with
// typed input and output ports, and arcs from an output end to an input
// end. An input end receives at most one arc, so arcs are keyed by their
// target end. All classes are plain values; copying copies everything.
//
// Thread contract: no locks; a graph is changed by one thread at a time and
// not read meanwhile.

using GraphProperties = std::map<std::string, Variant>;

// Failed look-ups of nodes and arcs.
class XMODEL_API GraphException : public XModelException {
public:
    explicit GraphException(const std::string& text) : XModelException(text) {}
};

// Names cut into pieces at '/', '-' and ':'; all-digit pieces compare as
// numbers, so ch-9 comes before ch-10. Names with equal pieces (a-01, a-1)
// are the same key. A numeric piece above 2^32-1 throws std::out_of_range.
struct XMODEL_API NodeNameLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

class XMODEL_API GraphNodePort {
public:
    static constexpr std::int32_t kAny = -1;
    static constexpr std::int32_t kAudio = 1;
    static constexpr std::int32_t kLogic = 2;
    static constexpr std::int32_t kSignalName = 4;
    static constexpr std::int32_t kResponse = 8;

    GraphNodePort() = default;
    // Types -1 to 15; others throw std::invalid_argument.
    GraphNodePort(std::string name, std::int32_t type);
    virtual ~GraphNodePort() = default;
    GraphNodePort(const GraphNodePort&) = default;
    GraphNodePort& operator=(const GraphNodePort&) = default;
    GraphNodePort(GraphNodePort&&) = default;
    GraphNodePort& operator=(GraphNodePort&&) = default;

    void setType(std::int32_t type);
    const std::string& name() const { return name_; }
    std::int32_t type() const { return type_; }

private:
    std::string name_;
    std::int32_t type_ = kAny;
};

class XMODEL_API GraphNode {
public:
    enum Class : std::int32_t { None = 0, Object = 1, DeviceAbstraction = 2, Ports = 3 };

    explicit GraphNode(std::string name = {}) : name_(std::move(name)) {}
    GraphNode(const GraphNode& other, std::string name);
    virtual ~GraphNode() = default;
    GraphNode(const GraphNode&) = default;
    GraphNode& operator=(const GraphNode&) = default;
    GraphNode(GraphNode&&) = default;
    GraphNode& operator=(GraphNode&&) = default;

    const std::string& name() const { return name_; }
    std::int32_t nodeClass() const { return class_; }
    void setNodeClass(std::int32_t nodeClass) { class_ = nodeClass; }

    // A port equal in name and type to one in the list is refused with
    // std::invalid_argument; a same-named port of another type is appended.
    void addInputPort(const GraphNodePort& port);
    void addOutputPort(const GraphNodePort& port);
    // The first port of the name; std::invalid_argument when none.
    const GraphNodePort& inputPort(const std::string& name) const;
    const GraphNodePort& outputPort(const std::string& name) const;
    const std::vector<GraphNodePort>& inputs() const { return inputs_; }
    const std::vector<GraphNodePort>& outputs() const { return outputs_; }

    void setProperty(const std::string& key, const Variant& value);
    void setStringProperty(const std::string& key, const std::string& text) { setProperty(key, Variant(text)); }
    // The stored value, or the caller's fallback (which the caller keeps
    // alive) when the key is absent.
    const Variant& property(const std::string& key, const Variant& fallback) const;
    // The text under the key, or the fallback when absent; std::invalid_argument
    // "type mismatch" when the value is not a text.
    std::string stringProperty(const std::string& key, const char* fallback) const;
    void removeProperty(const std::string& key) { properties_.erase(key); }
    const GraphProperties& properties() const { return properties_; }

    // Takes the other node's ports (those not here with the same name and
    // type), class and properties (its values win). A same-named port of
    // another type throws std::invalid_argument "Can't merge ports with
    // different type" before anything changes.
    void merge(const GraphNode& other);
    // The check merge makes first.
    void checkMerge(const GraphNode& other) const;

private:
    std::string name_;
    std::int32_t class_ = None;
    GraphProperties properties_;
    std::vector<GraphNodePort> inputs_;
    std::vector<GraphNodePort> outputs_;
};

class ModelGraph;

// One end of an arc. Ends order by node name, then port name, both as
// plain text (not the node-name order).
class XMODEL_API GraphArcEnd {
public:
    GraphArcEnd() = default;
    GraphArcEnd(std::string node, std::string port) : port_(std::move(port)), node_(std::move(node)) {}

    const std::string& port() const { return port_; }
    const std::string& nodeName() const { return node_; }
    // "node:port".
    std::string text() const;
    // The graph's node the end names; GraphException "Node not found".
    // Looked up each time, so an end copied into another graph or outliving
    // its node never answers a node that is not in the graph asked.
    GraphNode& node(ModelGraph& graph) const;

    bool operator==(const GraphArcEnd& other) const { return node_ == other.node_ && port_ == other.port_; }
    bool operator<(const GraphArcEnd& other) const
    {
        if (node_ != other.node_)
            return node_ < other.node_;
        return port_ < other.port_;
    }

private:
    std::string port_;
    std::string node_;
};

class XMODEL_API GraphArc {
public:
    GraphArc() = default;
    GraphArc(GraphArcEnd source, GraphArcEnd target) : source_(std::move(source)), target_(std::move(target)) {}

    const GraphArcEnd& source() const { return source_; }
    const GraphArcEnd& target() const { return target_; }
    void setSource(const GraphArcEnd& end) { source_ = end; }
    void setTarget(const GraphArcEnd& end) { target_ = end; }

    void setProperty(const std::string& key, const Variant& value);
    const Variant& property(const std::string& key, const Variant& fallback) const;
    void removeProperty(const std::string& key) { properties_.erase(key); }
    const GraphProperties& properties() const { return properties_; }

    // "#FEEDBACK" and "#FEEDBACKLOOP" as bool, false when absent;
    // std::invalid_argument "type mismatch" when of another type.
    bool isFeedback() const;
    bool isFeedbackLoop() const;
    // "source -> target".
    std::string text() const;

private:
    GraphArcEnd source_;
    GraphArcEnd target_;
    GraphProperties properties_;
};

// Arcs are held by target end, with an index from each source node's exact
// name to the target ends of its arcs, so that a node's input arcs are one
// range of the arc map and its output arcs are found without a scan. The
// index follows every change made through the graph; the ends of a stored
// arc are changed only by storing the arc again (updateArc), never through
// a reference the graph handed out.
class XMODEL_API ModelGraph {
public:
    using Nodes = std::map<std::string, GraphNode, NodeNameLess>;
    using Arcs = std::map<GraphArcEnd, GraphArc>;
    // A run of the arc map, for range-for. Not std::ranges::subrange: clang
    // (the fuzz build) rejects it over these iterators with libstdc++ 12.
    template <class Iterator>
    struct Range {
        Iterator first;
        Iterator last;
        Iterator begin() const { return first; }
        Iterator end() const { return last; }
        bool empty() const { return first == last; }
    };
    using ArcRange = Range<Arcs::const_iterator>;

    struct ArcError {
        enum Flag : std::int32_t { SourceNodeMissing = 1, SourcePortMissing = 2, TargetNodeMissing = 4,
                                   TargetPortMissing = 8 };
        GraphArc arc;
        std::int32_t flags = 0;
    };

    std::string name;

    void setProperty(const std::string& key, const Variant& value);
    const Variant& property(const std::string& key, const Variant& fallback) const;
    const GraphProperties& properties() const { return properties_; }

    // A name already present under the node-name order is refused with
    // std::invalid_argument "attempt to insert duplicate node: <name>".
    GraphNode& addNode(const GraphNode& node);
    GraphNode& addNode(GraphNode&& node);
    GraphNode& addNode(const std::string& name);
    // std::out_of_range "invalid map<K, T> key" when absent.
    GraphNode& node(const std::string& name);
    const GraphNode& node(const std::string& name) const;
    Nodes::iterator findNode(const std::string& name) { return nodes_.find(name); }
    // GraphException "Node not found".
    GraphNode& nodeOf(const GraphArcEnd& end);
    void addInputPort(const std::string& node, const GraphNodePort& port);
    void addOutputPort(const std::string& node, const GraphNodePort& port);
    void setNodeProperty(const std::string& node, const std::string& key, const Variant& value);
    void removeNodeProperty(const std::string& node, const std::string& key);
    void forEachNode(const std::function<bool(const GraphNode&)>& filter, const std::function<void(GraphNode&)>& action);
    // The node and every arc naming it; an absent name removes only arcs.
    void removeNode(const std::string& name);
    // The node with every arc touching it into another graph; nothing for an
    // absent name, and S unchanged when the destination has the name.
    void moveNode(const std::string& name, ModelGraph& destination);
    // Merges node `removed` into node `kept` and re-routes its arcs to
    // `kept`. GraphException "Node doesn't exist" or "Can't merge arcs at
    // node input", or the port check of GraphNode::merge, all before any
    // change. Merging a node into itself changes nothing.
    void mergeNodes(const std::string& kept, const std::string& removed);
    // Every node of the other graph (a duplicate throws after the nodes
    // before it were added), then every arc; not its name or properties.
    void merge(const ModelGraph& other);
    const Nodes& nodes() const { return nodes_; }

    // A second arc into the same target end is refused with
    // std::invalid_argument and the graph left unchanged.
    GraphArc& connect(const GraphArcEnd& source, const GraphArcEnd& target);
    // Stores the arc under its target end, replacing any there.
    void updateArc(const GraphArc& arc);
    void updateArc(GraphArc&& arc);
    void removeArc(const GraphArc& arc);
    // XModelException "Cannot find arc target end '<end>'".
    GraphArc& arc(const GraphArcEnd& target);
    // XModelException "Arc source end not found for destination end '<end>'".
    const GraphArcEnd& sourceOf(const GraphArcEnd& target) const;
    void setArcProperty(const GraphArcEnd& target, const std::string& key, const Variant& value);
    void removeArcProperty(const GraphArcEnd& target, const std::string& key);
    GraphNode& sourceNode(const GraphArc& arc);
    GraphNode& targetNode(const GraphArc& arc);
    // The source node of the arc stored under the end: GraphException "Arc
    // not found" or "Source node not found".
    GraphNode& sourceNodeOf(const GraphArcEnd& target);
    // The target ends of the node's output arcs, in arc order.
    std::vector<GraphArcEnd> outputTargets(const GraphNode& node) const;
    // The arcs into the node (by its exact name), in arc order: one range of
    // the arc map.
    ArcRange inputArcs(const std::string& node) const;
    // The same range for changing the arcs' properties (never their ends).
    Range<Arcs::iterator> inputArcs(const std::string& node);
    // The arc stored under the target end, or arcs().end().
    Arcs::iterator findArc(const GraphArcEnd& target) { return arcs_.find(target); }
    Arcs::iterator arcsEnd() { return arcs_.end(); }
    // Every arc in arc order, for changing its properties (never its ends).
    void forEachArc(const std::function<void(GraphArc&)>& action);
    // The target ends of the arcs out of the node (by its exact name), in
    // arc order.
    const std::set<GraphArcEnd>& outputArcEnds(const std::string& node) const;
    // The actions may change or remove the arc they are given and others:
    // the arcs are taken before the first call, and one removed meanwhile is
    // passed over.
    void forEachInputArc(const GraphNode& node, const std::function<void(GraphArc&)>& action);
    void forEachOutputArc(const GraphNode& node, const std::function<void(GraphArc&)>& action);
    // One record per arc whose nodes or ports are missing, in arc order.
    std::vector<ArcError> checkArcs() const;
    const Arcs& arcs() const { return arcs_; }

private:
    void indexArc(const GraphArc& arc);
    void unindexArc(const GraphArc& arc);
    // Every arc naming the node at either end, in arc order.
    std::vector<GraphArcEnd> arcsTouching(const std::string& name) const;
    void eraseArc(Arcs::iterator it);
    void forEachArcOf(const std::vector<GraphArcEnd>& targets, const std::string& name, bool asSource,
                      const std::function<void(GraphArc&)>& action);

    GraphProperties properties_;
    Nodes nodes_;
    Arcs arcs_;
    std::map<std::string, std::set<GraphArcEnd>, std::less<>> sources_;
};

} // namespace XModel
