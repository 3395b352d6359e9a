/*
 * Keeps a graph of named nodes joined by arcs: it edits ports and properties, merges and moves
 * nodes, and reports arcs whose ends do not exist. Two ways of matching names meet here: nodes are
 * found through NodeNameLess, which takes a-01 and a-1 as one key, while arcs and their index
 * compare node names as plain text. The arc map gains and loses entries in connect, updateArc and
 * eraseArc, which keep sources_ in step with arcs_ through indexArc and unindexArc. Operations
 * that re-route or remove several arcs first copy the target ends and then look each one up,
 * because the edits alter the containers they would otherwise be walking. An arc may be stored
 * while its nodes or ports are absent; checkArcs is what finds that.
 */
#include "Graph/ModelGraph.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace XModel {

namespace {

// Which separator was used is not compared later, so a/b and a-b cut into the same pieces and are
// one node key.
bool isSeparator(char c) { return c == '/' || c == '-' || c == ':'; }

// The next piece of a name at pos, moving pos past it and its separator; a
// separator at the very end adds no empty piece.
std::string_view nextPiece(std::string_view name, std::size_t& pos)
{
    std::size_t end = pos;
    while (end < name.size() && !isSeparator(name[end]))
        ++end;
    const std::string_view piece = name.substr(pos, end - pos);
    // Only the end of the name is special: a leading or doubled separator does give an empty
    // piece, so a//b is cut into a, an empty piece and b.
    pos = end < name.size() ? end + 1 : end;
    return piece;
}

bool allDigits(std::string_view piece)
{
    // Without this an empty piece would pass for a number, and its value 0 would make it equal to
    // the piece 0.
    if (piece.empty())
        return false;
    for (char c : piece)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The piece must be all digits; other characters are not looked for here.
std::uint32_t pieceValue(std::string_view piece)
{
    std::uint64_t value = 0;
    for (char c : piece) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so value stays at or below 4294967295 * 10 + 9 and cannot
        // overflow its 64 bits however long the piece is. Leading zeros do no harm: 0000000000007
        // is 7.
        if (value > 0xFFFFFFFFull)
            throw std::out_of_range("stoul argument out of range");
    }
    return static_cast<std::uint32_t>(value);
}

// Throws as pieceValue does for an all-digit piece whose value is too
// large; a piece of nine digits or fewer always fits.
void checkPieceValue(std::string_view piece)
{
    if (piece.size() >= 10 && allDigits(piece))
        pieceValue(piece);
}

// -1, 0 or 1.
int comparePieces(std::string_view a, std::string_view b)
{
    // Numbers are compared by value only when both pieces are all digits, so 9 comes before 10. A
    // mixed pair is compared as text: 10 comes before 9a, because the character 1 sorts before 9.
    if (allDigits(a) && allDigits(b)) {
        const std::uint32_t x = pieceValue(a);
        const std::uint32_t y = pieceValue(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void checkPortType(std::int32_t type, const char* message)
{
    if (type < -1 || type > 15)
        throw std::invalid_argument(message + std::to_string(type));
}

void addPort(std::vector<GraphNodePort>& ports, const GraphNodePort& port, const char* message,
             const std::string& node)
{
    for (const GraphNodePort& p : ports)
        if (p.name() == port.name() && p.type() == port.type())
            throw std::invalid_argument(message + node + ":" + port.name());
    ports.push_back(port);
}

// The reference points into the port vector, so adding a port to the same list later can
// invalidate it. Where several types share one name, the later ports are reached only by walking
// the list.
const GraphNodePort& findPort(const std::vector<GraphNodePort>& ports, const std::string& name, const char* message,
                              const std::string& node)
{
    for (const GraphNodePort& p : ports)
        if (p.name() == name)
            return p;
    throw std::invalid_argument(node + message + name);
}

// A stored value is returned by reference: a later store under the same key shows through it, and
// removing the key ends its life.
const Variant& lookup(const GraphProperties& properties, const std::string& key, const Variant& fallback)
{
    auto it = properties.find(key);
    return it == properties.end() ? fallback : it->second;
}

void store(GraphProperties& properties, const std::string& key, const Variant& value)
{
    auto it = properties.find(key);
    if (it == properties.end())
        properties.emplace(key, value);
    else
        it->second = value;
}

bool boolProperty(const GraphProperties& properties, const std::string& key)
{
    auto it = properties.find(key);
    return it == properties.end() ? false : it->second.get<bool>();
}

} // namespace

bool NodeNameLess::operator()(std::string_view a, std::string_view b) const
{
    // The pieces both names open with, byte for byte, compare equal: the
    // piece by piece comparison starts at the piece holding the first byte
    // that differs. Names in a graph share long paths, so most of a lookup's
    // comparisons skip most of their pieces. A shared all-digit piece too
    // long for its value still throws, as it would compared.
    const std::size_t shared = std::min(a.size(), b.size());
    // For a/ch-9 and a/ch-10 the bytes agree through the second separator, so start becomes 5 and
    // only the pieces 9 and 10 are compared, which puts ch-9 first.
    std::size_t start = 0;
    for (std::size_t i = 0; i < shared && a[i] == b[i]; ++i)
        if (isSeparator(a[i])) {
            checkPieceValue(a.substr(start, i - start));
            start = i + 1;
        }
    // Both restart at the head of the piece, not at the differing byte. ch-19 and ch-1005 part
    // after the 1: the rests 9 and 005 would put ch-1005 first, while the whole pieces 19 and 1005
    // put it last.
    std::size_t pa = start;
    std::size_t pb = start;
    // When both names run out together neither is less than the other, and the map treats them as
    // one key. That happens for a and a/ as well, since the closing separator adds no piece.
    while (pa < a.size() && pb < b.size()) {
        const int c = comparePieces(nextPiece(a, pa), nextPiece(b, pb));
        if (c != 0)
            return c < 0;
    }
    // Equal so far: the name with pieces left over comes later.
    return pa >= a.size() && pb < b.size();
}

GraphNodePort::GraphNodePort(std::string name, std::int32_t type) : name_(std::move(name)), type_(type)
{
    checkPortType(type, "attempting to create a port with invalid type: ");
}

void GraphNodePort::setType(std::int32_t type)
{
    // Checked before the assignment, so a refused type leaves the port as it was.
    checkPortType(type, "attempting to set invalid type: ");
    type_ = type;
}

GraphNode::GraphNode(const GraphNode& other, std::string name) : GraphNode(other) { name_ = std::move(name); }

void GraphNode::addInputPort(const GraphNodePort& port)
{
    addPort(inputs_, port, "attempting to add duplicate input port to node: ", name_);
}

void GraphNode::addOutputPort(const GraphNodePort& port)
{
    addPort(outputs_, port, "attempting to add duplicate output port to node: ", name_);
}

const GraphNodePort& GraphNode::inputPort(const std::string& name) const
{
    return findPort(inputs_, name, ": Input port not found: ", name_);
}

const GraphNodePort& GraphNode::outputPort(const std::string& name) const
{
    return findPort(outputs_, name, ": Output port not found: ", name_);
}

void GraphNode::setProperty(const std::string& key, const Variant& value) { store(properties_, key, value); }

const Variant& GraphNode::property(const std::string& key, const Variant& fallback) const
{
    return lookup(properties_, key, fallback);
}

std::string GraphNode::stringProperty(const std::string& key, const char* fallback) const
{
    auto it = properties_.find(key);
    // A null fallback counts as empty text, because a std::string must not be built from a null
    // pointer.
    return it == properties_.end() ? std::string(fallback ? fallback : "") : it->second.get<std::string>();
}

void GraphNode::checkMerge(const GraphNode& other) const
{
    // Every pair of ports is compared, not just the first of a name. If this node has the port in
    // with types 1 and 2, another node that has in with type 1 is refused because of the 2.
    const auto check = [](const std::vector<GraphNodePort>& theirs, const std::vector<GraphNodePort>& ours) {
        for (const GraphNodePort& p : theirs)
            for (const GraphNodePort& q : ours)
                if (p.name() == q.name() && p.type() != q.type())
                    throw std::invalid_argument("Can't merge ports with different type");
    };
    check(other.inputs_, inputs_);
    check(other.outputs_, outputs_);
}

void GraphNode::merge(const GraphNode& other)
{
    checkMerge(other);
    const auto take = [](const std::vector<GraphNodePort>& theirs, std::vector<GraphNodePort>& ours) {
        // Only the ports present at the start are searched. The other list holds no two ports
        // equal in name and type, since addPort refuses them, so the ports appended here need no
        // second look.
        const std::size_t existing = ours.size();
        for (const GraphNodePort& p : theirs) {
            bool present = false;
            for (std::size_t i = 0; i < existing && !present; ++i)
                present = ours[i].name() == p.name() && ours[i].type() == p.type();
            if (!present)
                ours.push_back(p);
        }
    };
    take(other.inputs_, inputs_);
    take(other.outputs_, outputs_);
    // The other node's class wins even when it is None.
    class_ = other.class_;
    for (const auto& [key, value] : other.properties_)
        setProperty(key, value);
}

std::string GraphArcEnd::text() const { return node_ + ":" + port_; }

GraphNode& GraphArcEnd::node(ModelGraph& graph) const { return graph.nodeOf(*this); }

void GraphArc::setProperty(const std::string& key, const Variant& value) { store(properties_, key, value); }

const Variant& GraphArc::property(const std::string& key, const Variant& fallback) const
{
    return lookup(properties_, key, fallback);
}

// The keys are made once: a lookup by a literal would build one per call.
bool GraphArc::isFeedback() const
{
    static const std::string key = "#FEEDBACK";
    return boolProperty(properties_, key);
}

bool GraphArc::isFeedbackLoop() const
{
    static const std::string key = "#FEEDBACKLOOP";
    return boolProperty(properties_, key);
}

std::string GraphArc::text() const { return source_.text() + " -> " + target_.text(); }

void ModelGraph::setProperty(const std::string& key, const Variant& value) { store(properties_, key, value); }

const Variant& ModelGraph::property(const std::string& key, const Variant& fallback) const
{
    return lookup(properties_, key, fallback);
}

GraphNode& ModelGraph::addNode(const GraphNode& node)
{
    // emplace does not overwrite: when the key is taken, the node already there stays as it is and
    // the copy is dropped.
    auto [it, added] = nodes_.emplace(node.name(), node);
    if (!added)
        throw std::invalid_argument("attempt to insert duplicate node: " + node.name());
    return it->second;
}

GraphNode& ModelGraph::addNode(GraphNode&& node)
{
    // The name is looked at before the node is taken: a refused node stays
    // with the caller.
    auto at = nodes_.lower_bound(node.name());
    // lower_bound gives the first node that is not less than the name, so the name is taken
    // exactly when it is not less than that node either. Otherwise the same position serves as the
    // insertion hint.
    if (at != nodes_.end() && !nodes_.key_comp()(node.name(), at->first))
        throw std::invalid_argument("attempt to insert duplicate node: " + node.name());
    // The key is copied while the node still has its name; the next line moves the node away.
    std::string key = node.name();
    return nodes_.emplace_hint(at, std::move(key), std::move(node))->second;
}

GraphNode& ModelGraph::addNode(const std::string& name) { return addNode(GraphNode(name)); }

GraphNode& ModelGraph::node(const std::string& name)
{
    // The lookup goes by the node order, so a-1 also finds a node named a-01. The comparison can
    // itself throw std::out_of_range, when a numeric piece of a name is too large.
    auto it = nodes_.find(name);
    if (it == nodes_.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

const GraphNode& ModelGraph::node(const std::string& name) const
{
    auto it = nodes_.find(name);
    if (it == nodes_.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

GraphNode& ModelGraph::nodeOf(const GraphArcEnd& end)
{
    auto it = nodes_.find(end.nodeName());
    if (it == nodes_.end())
        throw GraphException("Node not found");
    return it->second;
}

void ModelGraph::addInputPort(const std::string& name, const GraphNodePort& port) { node(name).addInputPort(port); }

void ModelGraph::addOutputPort(const std::string& name, const GraphNodePort& port)
{
    node(name).addOutputPort(port);
}

void ModelGraph::setNodeProperty(const std::string& name, const std::string& key, const Variant& value)
{
    auto it = nodes_.find(name);
    if (it == nodes_.end())
        throw GraphException("Node not found");
    it->second.setProperty(key, value);
}

void ModelGraph::removeNodeProperty(const std::string& name, const std::string& key)
{
    auto it = nodes_.find(name);
    if (it == nodes_.end())
        throw GraphException("Node not found");
    // Only a missing node is an error; a key the node does not have is passed over.
    it->second.removeProperty(key);
}

void ModelGraph::forEachNode(const std::function<bool(const GraphNode&)>& filter,
                             const std::function<void(GraphNode&)>& action)
{
    // The loop steps on from the current node after the action returns, so an action must not
    // remove the node it is given.
    for (auto& [name, node] : nodes_)
        if (filter(node))
            action(node);
}

void ModelGraph::removeNode(const std::string& name)
{
    // Pass the node's own name: arcs are matched by its exact text, whereas the node below is
    // found by the node order. The ends are a copied list, so erasing arcs does not disturb this
    // loop.
    for (const GraphArcEnd& target : arcsTouching(name))
        eraseArc(arcs_.find(target));
    auto it = nodes_.find(name);
    if (it != nodes_.end())
        nodes_.erase(it);
}

void ModelGraph::moveNode(const std::string& name, ModelGraph& destination)
{
    auto it = nodes_.find(name);
    if (it == nodes_.end())
        return;
    // Copies the node first, because a name already taken throws here, before this graph has
    // changed. Moving a node into the graph it is already in ends the same way.
    destination.addNode(it->second);
    // The node's own name: the arcs name it exactly, the node map only up to
    // its order.
    const std::string own = it->second.name();
    for (const GraphArcEnd& target : arcsTouching(own)) {
        auto arc = arcs_.find(target);
        // The arc is copied over before it is erased, and it replaces any arc the destination
        // holds for that target end. An arc goes along even if the node at its other end stays
        // behind; the destination then holds an arc naming a node it may not have.
        destination.updateArc(arc->second);
        eraseArc(arc);
    }
    nodes_.erase(it);
}

void ModelGraph::mergeNodes(const std::string& kept, const std::string& removed)
{
    auto keptNode = nodes_.find(kept);
    auto removedNode = nodes_.find(removed);
    if (keptNode == nodes_.end() || removedNode == nodes_.end())
        throw GraphException("Node doesn't exist");
    // Compares the nodes found, not the texts, so kept a-1 and removed a-01 count as one node.
    // Going on would end with that node being removed.
    if (keptNode == removedNode)
        return;
    // Arcs are re-routed by the nodes' own names, since the arguments may be other spellings of
    // the same keys. They are copies because the removed node is gone before the call ends.
    const std::string keptName = keptNode->second.name();
    const std::string removedName = removedNode->second.name();
    std::vector<GraphArcEnd> into;
    for (const auto& [target, arc] : arcs_) {
        if (target.nodeName() != removedName)
            continue;
        // Moving an arc keeps its port name, so two arcs would meet in one input end. With x:out
        // -> kept:in and y:out -> removed:in, both would need the key kept:in, and the merge is
        // refused while nothing has changed.
        if (arcs_.count(GraphArcEnd(keptName, target.port())) != 0)
            throw GraphException("Can't merge arcs at node input");
        into.push_back(target);
    }
    keptNode->second.merge(removedNode->second);
    for (const GraphArcEnd& target : into) {
        auto found = arcs_.find(target);
        GraphArc arc = found->second;
        // The arc is stored under its target end, so a new target means a new key: the old entry
        // is erased and the copy, with its properties, is stored afresh. The check above ensures
        // that this replaces no other arc.
        eraseArc(found);
        arc.setTarget(GraphArcEnd(keptName, target.port()));
        updateArc(arc);
    }
    // Looked up only after the targets were re-routed, because an arc from the removed node to
    // itself has a new end by now. removed:out -> removed:in has become removed:out -> kept:in,
    // and this step makes it kept:out -> kept:in.
    auto from = sources_.find(removedName);
    if (from != sources_.end()) {
        // A copy, since each updateArc below takes an end out of this very set and the last one
        // erases the set itself.
        const std::set<GraphArcEnd> targets = from->second;
        for (const GraphArcEnd& target : targets) {
            GraphArc arc = arcs_.at(target);
            arc.setSource(GraphArcEnd(keptName, arc.source().port()));
            updateArc(arc);
        }
    }
    // No arc names the removed node any more, so this takes away only the node.
    removeNode(removedName);
}

void ModelGraph::merge(const ModelGraph& other)
{
    for (const auto& [name, node] : other.nodes_)
        addNode(node);
    // An arc of the other graph replaces one held here for the same target end. That can happen
    // even with no node in common, because arcs may name nodes their graph does not have.
    for (const auto& [target, arc] : other.arcs_)
        updateArc(arc);
}

GraphArc& ModelGraph::connect(const GraphArcEnd& source, const GraphArcEnd& target)
{
    // Neither node nor port is looked up here. On a duplicate the stored arc stays and the throw
    // comes before the index is touched.
    auto [it, added] = arcs_.emplace(target, GraphArc(source, target));
    if (!added)
        throw std::invalid_argument("duplicate connection to same input port: " + target.text());
    indexArc(it->second);
    return it->second;
}

void ModelGraph::updateArc(const GraphArc& arc)
{
    auto it = arcs_.find(arc.target());
    if (it == arcs_.end()) {
        indexArc(arcs_.emplace(arc.target(), arc).first->second);
        return;
    }
    // The old arc must leave the index before it is overwritten, as its source name is the key to
    // its entry. If m:in was fed by a and is now fed by b, m:in goes from the set of a to the set
    // of b; otherwise a would still list it.
    unindexArc(it->second);
    it->second = arc;
    indexArc(it->second);
}

void ModelGraph::updateArc(GraphArc&& arc)
{
    auto it = arcs_.lower_bound(arc.target());
    // Neither end being less than the other means the arc is already stored. If it is not, the
    // position found is reused as the insertion hint.
    if (it == arcs_.end() || arc.target() < it->first) {
        // The key is copied before the arc is moved from.
        GraphArcEnd key = arc.target();
        indexArc(arcs_.emplace_hint(it, std::move(key), std::move(arc))->second);
        return;
    }
    unindexArc(it->second);
    it->second = std::move(arc);
    indexArc(it->second);
}

void ModelGraph::removeArc(const GraphArc& arc)
{
    // Only the target end of the argument counts: the arc stored there goes even if its source or
    // properties differ.
    auto it = arcs_.find(arc.target());
    if (it != arcs_.end())
        eraseArc(it);
}

void ModelGraph::indexArc(const GraphArc& arc) { sources_[arc.source().nodeName()].insert(arc.target()); }

void ModelGraph::unindexArc(const GraphArc& arc)
{
    auto it = sources_.find(arc.source().nodeName());
    if (it == sources_.end())
        return;
    it->second.erase(arc.target());
    // Empty sets are dropped, so sources_ has an entry only for names that are the source of some
    // stored arc.
    if (it->second.empty())
        sources_.erase(it);
}

void ModelGraph::eraseArc(Arcs::iterator it)
{
    // The index entry goes first because finding it reads the arc. The iterator must point at a
    // stored arc, not at the end of the map.
    unindexArc(it->second);
    arcs_.erase(it);
}

std::vector<GraphArcEnd> ModelGraph::arcsTouching(const std::string& name) const
{
    // A set, so that an arc from the node to itself, found both as input and as output, is listed
    // once. Callers that erase each listed arc would otherwise look for it a second time.
    std::set<GraphArcEnd> ends;
    for (const auto& [target, arc] : inputArcs(name))
        ends.insert(target);
    const std::set<GraphArcEnd>& out = outputArcEnds(name);
    ends.insert(out.begin(), out.end());
    return {ends.begin(), ends.end()};
}

GraphArc& ModelGraph::arc(const GraphArcEnd& target)
{
    auto it = arcs_.find(target);
    if (it == arcs_.end())
        throw XModelException("Cannot find arc target end '" + target.text() + "'");
    return it->second;
}

const GraphArcEnd& ModelGraph::sourceOf(const GraphArcEnd& target) const
{
    auto it = arcs_.find(target);
    if (it == arcs_.end())
        throw XModelException("Arc source end not found for destination end '" + target.text() + "'");
    // The reference points into the stored arc and shows a new source once the arc is replaced; it
    // must not be used after the arc is removed.
    return it->second.source();
}

void ModelGraph::setArcProperty(const GraphArcEnd& target, const std::string& key, const Variant& value)
{
    auto it = arcs_.find(target);
    if (it == arcs_.end())
        throw GraphException("Arc not found");
    it->second.setProperty(key, value);
}

void ModelGraph::removeArcProperty(const GraphArcEnd& target, const std::string& key)
{
    // Unlike setArcProperty, a missing arc is no error here: there is nothing to remove.
    auto it = arcs_.find(target);
    if (it != arcs_.end())
        it->second.removeProperty(key);
}

GraphNode& ModelGraph::sourceNode(const GraphArc& arc)
{
    // The names are read from the arc passed in, which need not be stored in this graph.
    auto it = nodes_.find(arc.source().nodeName());
    if (it == nodes_.end())
        throw GraphException("Source node not found");
    return it->second;
}

GraphNode& ModelGraph::targetNode(const GraphArc& arc)
{
    auto it = nodes_.find(arc.target().nodeName());
    if (it == nodes_.end())
        throw GraphException("Target node not found");
    return it->second;
}

GraphNode& ModelGraph::sourceNodeOf(const GraphArcEnd& target)
{
    auto it = arcs_.find(target);
    if (it == arcs_.end())
        throw GraphException("Arc not found");
    return sourceNode(it->second);
}

std::vector<GraphArcEnd> ModelGraph::outputTargets(const GraphNode& node) const
{
    const std::set<GraphArcEnd>& targets = outputArcEnds(node.name());
    return {targets.begin(), targets.end()};
}

ModelGraph::ArcRange ModelGraph::inputArcs(const std::string& node) const
{
    // The empty port name is the first end of the node in the arc order.
    auto range = const_cast<ModelGraph*>(this)->inputArcs(node);
    // Converts the changeable range to a read-only one; the call above only searches the map, so
    // casting const away changes nothing.
    return {Arcs::const_iterator(range.begin()), Arcs::const_iterator(range.end())};
}

ModelGraph::Range<ModelGraph::Arcs::iterator> ModelGraph::inputArcs(const std::string& node)
{
    const auto first = arcs_.lower_bound(GraphArcEnd(node, ""));
    // The node's ends lie side by side in the map. With a:x, b:in1, b:in2 and c:in, the range for
    // b starts at b:in1 and stops at c:in. A node with no input arcs gets an empty range.
    auto last = first;
    while (last != arcs_.end() && last->first.nodeName() == node)
        ++last;
    return {first, last};
}

void ModelGraph::forEachArc(const std::function<void(GraphArc&)>& action)
{
    // As in forEachNode, the action must not remove the arc it is given, because the loop steps on
    // from it.
    for (auto& [target, arc] : arcs_)
        action(arc);
}

const std::set<GraphArcEnd>& ModelGraph::outputArcEnds(const std::string& node) const
{
    // One shared empty set lets a name without output arcs be answered by reference too. A set
    // from the index changes, or is destroyed, when arcs of that node change, so copy it before
    // editing them, as mergeNodes does.
    static const std::set<GraphArcEnd> none;
    auto it = sources_.find(node);
    return it == sources_.end() ? none : it->second;
}

void ModelGraph::forEachArcOf(const std::vector<GraphArcEnd>& targets, const std::string& name, bool asSource,
                              const std::function<void(GraphArc&)>& action)
{
    for (const GraphArcEnd& target : targets) {
        // Each end is looked up afresh because an action may have erased its arc. Arcs added by an
        // action are not visited, as the list is fixed beforehand.
        auto it = arcs_.find(target);
        if (it == arcs_.end())
            continue;
        // An earlier action may have stored another arc under this end.
        const std::string& end = asSource ? it->second.source().nodeName() : it->first.nodeName();
        // The name is read again for each arc found, and it belongs to the caller's node, so that
        // node must stay alive until the last action is done.
        if (end == name)
            action(it->second);
    }
}

void ModelGraph::forEachInputArc(const GraphNode& node, const std::function<void(GraphArc&)>& action)
{
    std::vector<GraphArcEnd> targets;
    for (const auto& [target, arc] : inputArcs(node.name()))
        targets.push_back(target);
    forEachArcOf(targets, node.name(), false, action);
}

void ModelGraph::forEachOutputArc(const GraphNode& node, const std::function<void(GraphArc&)>& action)
{
    forEachArcOf(outputTargets(node), node.name(), true, action);
}

std::vector<ModelGraph::ArcError> ModelGraph::checkArcs() const
{
    std::vector<ArcError> errors;
    const auto portMissing = [](const GraphNode& node, const std::string& port, bool input) {
        const auto& ports = input ? node.inputs() : node.outputs();
        for (const GraphNodePort& p : ports)
            if (p.name() == port)
                return false;
        return true;
    };
    // Arcs name their nodes exactly as a rule, so the nodes are found by
    // their exact names first; a name found so only up to the node order
    // falls back to the node map.
    std::unordered_map<std::string_view, const GraphNode*> exact;
    exact.reserve(nodes_.size());
    // The views point at the names inside the stored nodes, which stay in place because nothing is
    // changed during the check.
    for (const auto& [key, node] : nodes_)
        exact.emplace(node.name(), &node);
    const auto find = [&](const std::string& name) -> const GraphNode* {
        if (const auto it = exact.find(name); it != exact.end())
            return it->second;
        const auto it = nodes_.find(name);
        return it == nodes_.end() ? nullptr : &it->second;
    };
    for (const auto& [target, arc] : arcs_) {
        // Each side sets at most one flag, since ports are not searched when their node is
        // missing. An arc from an absent node into a missing port of a present node gets 1 + 8 =
        // 9.
        std::int32_t flags = 0;
        const GraphNode* source = find(arc.source().nodeName());
        if (source == nullptr)
            flags |= ArcError::SourceNodeMissing;
        else if (portMissing(*source, arc.source().port(), false))
            flags |= ArcError::SourcePortMissing;
        const GraphNode* into = find(target.nodeName());
        if (into == nullptr)
            flags |= ArcError::TargetNodeMissing;
        else if (portMissing(*into, target.port(), true))
            flags |= ArcError::TargetPortMissing;
        // The record holds a copy of the arc, so it stays usable after the graph changes.
        if (flags != 0)
            errors.push_back({arc, flags});
    }
    return errors;
}

} // namespace XModel
