#include "Compiler/Ryn/RynDeviceBin.h"

#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Ryn/RynDspFramework.h"
#include "Compiler/Ryn/SummerSplitting.h"
#include "Exceptions/XModelException.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

namespace XModel {

namespace {

const std::string kPath = "#PROP/path";
const std::string kOrder = "#ORDER";
constexpr long long kLastOrder = std::numeric_limits<long long>::max();

ResourceSet sumOf(const RequirementsPair& pair) { return pair.first + pair.second; }

double smallestAmount(const ResourceSet& set)
{
    double least = 0;
    bool any = false;
    for (const auto& [name, amount] : set.amounts) {
        least = any ? std::min(least, amount) : amount;
        any = true;
    }
    return least;
}

void refuseDeficit(const CompileTarget::Device& device, const char* step, const ResourceSet& available,
                   unsigned int line)
{
    ResourceSet deficits;
    deficits.units = available.units;
    for (const auto& [name, amount] : available.amounts)
        deficits.amounts[name] = std::max(0.0, -amount);
    XModelException e("Device " + device.name + " cannot accomodate " + step +
                      "--that requires additional: " + deficits.text(0));
    e.appendLocation("Compiler/RYN/RynDeviceBin", line);
    throw e;
}

// The objects whose share stays wherever the item goes.
bool staysWherever(const GraphNode& node) { return !mayMergeAway(node); }

bool hasType(const GraphNode& node, const char* type) { return GraphUtilities::nodeType(node) == type; }

// What the device graph's summers and buffers take: amounts a merge may
// give back.
ResourceSet looseShare(const ModelGraph& graph, const NodePrices& prices, DspSettings settings)
{
    DspCostRecord share = prices.sum([](const GraphNode& node) { return hasType(node, kSummerType.c_str()); });
    share.wiringMemory = wiringMemory(DelayCompensation::checkBufferIds(graph), settings);
    return sumOf(requirementsOf(share));
}

int orderOf(const std::vector<int>& criteria)
{
    const bool smaller = std::find(criteria.begin(), criteria.end(), kSmaller) != criteria.end();
    const bool larger = std::find(criteria.begin(), criteria.end(), kLarger) != criteria.end();
    if (!smaller && !larger)
        return kEqual;
    if (smaller != larger)
        return smaller ? kSmaller : kLarger;
    for (const int c : criteria)
        if (c != kEqual)
            return c;
    return kEqual;
}

int compareValues(std::uint64_t mine, std::uint64_t theirs)
{
    return mine < theirs ? kSmaller : mine > theirs ? kLarger : kEqual;
}

} // namespace

GraphEnds GraphEnds::of(const ModelGraph& graph, const NodePrices& prices)
{
    std::vector<const GraphNode*> ends;
    for (const auto& [name, node] : graph.nodes()) {
        const std::string& type = GraphUtilities::nodeType(node);
        if (type == "Source" || type == "Sink")
            ends.push_back(&node);
    }
    return ofEnds(ends, prices);
}

GraphEnds GraphEnds::ofEnds(const std::vector<const GraphNode*>& ends, const NodePrices& prices)
{
    GraphEnds result;
    for (const GraphNode* one : ends) {
        const GraphNode& node = *one;
        const bool source = GraphUtilities::nodeType(node) == "Source";
        End end;
        end.name = node.name();
        end.source = source;
        end.path = node.stringProperty(kPath, "");
        if (const DspCostRecord* price = prices.find(node))
            end.need = requirementsOf(*price).first;
        if (source) {
            end.target = end.path;
            GraphUtilities::stripLinkPathPrefix(end.target);
            if (!end.path.empty())
                ++result.sourcePaths[end.path];
            result.targets.insert(end.target);
        }
        result.ends.push_back(std::move(end));
    }
    return result;
}

DeviceBin::DeviceBin(std::shared_ptr<CompileTarget::Device> device) : device_(std::move(device))
{
    if (!device_)
        throw std::invalid_argument("a device bin needs a device");
}

CompilerRynGraphItem::CompilerRynGraphItem(std::shared_ptr<ModelGraph> graph, const DspCostRecord& cost,
                                           NodePrices prices, const std::vector<const GraphNode*>* ends)
    : GraphItem(std::move(graph)), cost_(cost), prices_(std::move(prices))
{
    if (!graph_)
        throw std::invalid_argument("a graph item needs a graph");
    // The sum follows the prices when they pass to the item of a cut's
    // piece, which then needs no walk of them all.
    DspCostRecord objects = prices_.keptSum(&staysWherever);
    objects.wiringMemory = 0;
    leastNeed_ = requirementsOf(objects).first;
    ends_ = ends != nullptr ? GraphEnds::ofEnds(*ends, prices_) : GraphEnds::of(*graph_, prices_);
    // What a bin's early refusal asks of the item's graph alone, for every
    // bin it tries.
    for (GraphEnds::End& end : ends_.ends)
        end.goesWithin = end.source ? !end.path.empty() && (ends_.sourcePaths.at(end.path) > 1 ||
                                                             graph_->nodes().count(end.target) != 0)
                                    : ends_.targets.count(end.name) != 0;
}

std::optional<RequirementsPair> CompilerRynGraphItem::knownRequirements() const { return requirementsOf(cost_); }

bool CompilerRynGraphItem::takeGraphMark(const std::string& mark)
{
    graphMark_ = Variant(mark);
    return true;
}

int CompilerRynGraphItem::compare(const IGraphItem& other) const
{
    const auto* theirs = dynamic_cast<const CompilerRynGraphItem*>(&other);
    if (theirs == nullptr || other.type() != type())
        return kUnordered;
    const DspCostRecord& a = cost_;
    const DspCostRecord& b = theirs->cost_;
    const auto internal = [](const DspCostRecord& c) {
        return c.parameterMemory + c.coefficientMemory + c.stateMemory + c.scratchMemory;
    };
    return orderOf({compareValues(a.inputs, b.inputs), compareValues(a.outputs, b.outputs),
                    compareValues(a.cycles, b.cycles), compareValues(internal(a), internal(b)),
                    compareValues(a.externalMemory, b.externalMemory)});
}

CompilerRynDeviceBin::CompilerRynDeviceBin(std::shared_ptr<CompileTarget::Device> device, IDspFramework& framework,
                                           ResourceSet reservation, DspSettings settings, NodePrices known)
    : DeviceBin(std::move(device)), framework_(&framework), reservation_(std::move(reservation)),
      settings_(settings), prices_(std::move(known))
{
    available_ = device_->capacity();
    available_ += -(sumOf(framework_->frameworkRequirements(settings_)));
    if (smallestAmount(available_) < 0)
        refuseDeficit(*device_, "framework requirements", available_, __LINE__);
    available_ += -(reservation_);
    if (smallestAmount(available_) < 0)
        refuseDeficit(*device_, "resource reservation", available_, __LINE__);
    // The known prices are the bin's own: a node's that still holds is kept
    // as it is, and those of nodes the graph no longer has go.
    available_ += -(
        sumOf(requirementsOf(priceGraph(device_->graph, *framework_, settings_, true, {&prices_}, &prices_))));
    prices_.keepOnly(device_->graph);
    noteAvailable();
    noteDeviceGraph();
}

void CompilerRynDeviceBin::noteAvailable()
{
    availableNames_.clear();
    availableAmounts_.clear();
    for (const auto& [name, amount] : available_.amounts) {
        const std::size_t size = name.size();
        availableNames_.append(reinterpret_cast<const char*>(&size), sizeof size);
        availableNames_ += name;
        availableAmounts_.push_back(amount);
    }
}

void CompilerRynDeviceBin::noteDeviceGraph()
{
    looseAvailable_ = available_ + looseShare(device_->graph, prices_, settings_);
    ends_ = GraphEnds::of(device_->graph, prices_);
    loosestAvailable_ = looseAvailable_;
    for (const GraphEnds::End& end : ends_.ends)
        loosestAvailable_ += end.need;
}

int CompilerRynDeviceBin::compare(const IDeviceBin& other) const
{
    if (other.type() != type())
        return kUnordered;
    // Packing sorts the bins before every placement: no copies here.
    const auto& theirs = static_cast<const CompilerRynDeviceBin&>(other);
    const ResourceSet& a = available_;
    const ResourceSet& b = theirs.available_;
    bool bCoversA = true;
    bool aCoversB = true;
    if (availableNames_ == theirs.availableNames_) {
        // The same names in the same order: what fitsWithin finds, amount
        // by amount, without walking the names again.
        for (std::size_t i = 0; i < availableAmounts_.size(); ++i) {
            const double x = availableAmounts_[i];
            const double y = theirs.availableAmounts_[i];
            if (x > y)
                bCoversA = false;
            if (y > x)
                aCoversB = false;
        }
    } else {
        bCoversA = a.fitsWithin(b);
        aCoversB = b.fitsWithin(a);
    }
    if (bCoversA && aCoversB)
        return kEqual;
    if (bCoversA)
        return kSmaller;
    if (aCoversB)
        return kLarger;
    const ResourceSet mine = capacity();
    for (const char* name : {"inputs", "outputs", "Cycles Per Second", "Internal Ram", "External Ram"}) {
        const double x = mine.amount(name);
        const double y = b.amount(name);
        if (y > x)
            return kSmaller;
        if (x > y)
            return kLarger;
    }
    return kUnordered;
}

bool CompilerRynDeviceBin::surelyRefuses(const CompilerRynGraphItem& item) const
{
    // Most bins a packing tries are full: with every end of the device
    // given back, they still do not cover the item's objects.
    if (!item.leastNeed().fitsWithin(loosestAvailable_))
        return true;
    const ModelGraph& mine = device_->graph;
    const ModelGraph& theirs = *item.graph();
    const GraphEnds& other = item.ends();
    // An end may go when a Source of the same path can absorb it, when it
    // names a node it would be resolved into, or when it is a Sink that a
    // Source names; what the item's graph tells of that alone is known.
    ResourceSet need = item.leastNeed();
    for (const GraphEnds::End& end : other.ends) {
        const bool mayGo =
            end.goesWithin ||
            (end.source ? !end.path.empty() &&
                              (ends_.sourcePaths.count(end.path) != 0 || mine.nodes().count(end.target) != 0)
                        : ends_.targets.count(end.name) != 0);
        if (!mayGo)
            need += end.need;
    }
    // What the bin frees grows with the ends it gives back, which need
    // nothing below 0: a need that does not fit with every end given back
    // fits with none of their subsets. The ends' walk below asks the item's
    // graph, which a large graph's remainder makes large, for every end.
    if (!need.fitsWithin(loosestAvailable_))
        return true;
    ResourceSet free = looseAvailable_;
    for (const GraphEnds::End& end : ends_.ends) {
        const bool mayGo = end.source ? !end.path.empty() && (other.sourcePaths.count(end.path) != 0 ||
                                                              theirs.nodes().count(end.target) != 0)
                                      : other.targets.count(end.name) != 0;
        if (mayGo)
            free += end.need;
    }
    return !need.fitsWithin(free);
}

bool CompilerRynDeviceBin::fitTest(const CompilerRynGraphItem& item, ResourceSet& remaining, ModelGraph& merged,
                                   NodePrices* prices, bool marked) const
{
    merged = device_->graph;
    merged.merge(*item.graph());
    // Marked as the item's graph would have been before the merge: a merge
    // of link ends below takes the mark of the node it folds in.
    if (marked && item.graphMark())
        for (const auto& [name, node] : item.graph()->nodes())
            merged.node(node.name()).setProperty(kGraphMark, *item.graphMark());
    mergeLinkSources(merged);
    resolveLinks(merged);
    consolidateSummers(merged);
    DelayCompensation::allocateBuffers(merged);
    // Priced as graphRequirements prices it, asking the framework only for
    // the nodes the merge changed.
    const DspCostRecord cost = priceGraph(merged, *framework_, settings_, true, {&prices_, &item.prices()}, prices);
    const ResourceSet total =
        sumOf(requirementsOf(cost)) + reservation_ + sumOf(framework_->frameworkRequirements(settings_));
    const ResourceSet capacity = device_->capacity();
    remaining = capacity - total;
    return total.fitsWithin(capacity);
}

bool CompilerRynDeviceBin::fits(const IGraphItem& item, ResourceSet* remaining) const
{
    const auto* ryn = dynamic_cast<const CompilerRynGraphItem*>(&item);
    if (ryn == nullptr) {
        if (remaining != nullptr)
            *remaining = ResourceSet{};
        return false;
    }
    if (remaining == nullptr && surelyRefuses(*ryn))
        return false;
    ResourceSet left;
    ModelGraph merged;
    const bool ok = fitTest(*ryn, left, merged, nullptr);
    if (remaining != nullptr)
        *remaining = left;
    return ok;
}

bool CompilerRynDeviceBin::add(const IGraphItem& item)
{
    const auto* ryn = dynamic_cast<const CompilerRynGraphItem*>(&item);
    if (closed_ || ryn == nullptr || surelyRefuses(*ryn))
        return false;
    ResourceSet left;
    ModelGraph merged;
    NodePrices prices;
    if (!fitTest(*ryn, left, merged, &prices, true))
        return false;
    // The item's own graph is marked too, once, as it is taken.
    if (const std::optional<Variant>& mark = ryn->graphMark())
        ryn->graph()->forEachNode([](const GraphNode&) { return true; },
                                  [&mark](GraphNode& node) { node.setProperty(kGraphMark, *mark); });
    available_ = std::move(left);
    noteAvailable();
    itemNames_.push_back(item.name());
    device_->graph = std::move(merged);
    prices_ = std::move(prices);
    noteDeviceGraph();
    return true;
}

void CompilerRynDeviceBin::close()
{
    closed_ = true;
    device_->graph.setProperty("#LARGE", Variant(std::string("YES")));
}

void CompilerRynDeviceBin::finish()
{
    ModelGraph& graph = device_->graph;
    GraphUtilities::assignRunOrder(graph, kOrder, 1, 0);
    long long last = 0;
    for (const auto& [name, node] : graph.nodes()) {
        const long long order = node.property(kOrder, Variant(0LL)).get<long long>();
        if (order != kLastOrder)
            last = std::max(last, order);
    }
    for (const auto& [name, node] : graph.nodes()) {
        if (hasType(node, "Sink"))
            graph.setNodeProperty(name, kOrder, Variant(last + 1));
        else if (hasType(node, "Source"))
            graph.setNodeProperty(name, kOrder, Variant(0LL));
    }
    DelayCompensation::allocateBuffers(graph);
}

void mergeLinkSources(ModelGraph& graph)
{
    // Groups in the order of their first member.
    std::vector<std::vector<std::string>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (const auto& [name, node] : graph.nodes()) {
        if (!hasType(node, "Source"))
            continue;
        const std::string path = node.stringProperty(kPath, "");
        if (path.empty())
            continue;
        const auto [it, fresh] = groupOf.emplace(path, groups.size());
        if (fresh)
            groups.emplace_back();
        groups[it->second].push_back(name);
    }
    for (const auto& group : groups)
        for (std::size_t i = 1; i < group.size(); ++i)
            graph.mergeNodes(group.front(), group[i]);
}

void resolveLinks(ModelGraph& graph)
{
    std::vector<std::string> removed;
    for (const auto& [name, node] : graph.nodes()) {
        if (!hasType(node, "Source"))
            continue;
        std::string path = node.stringProperty(kPath, "");
        GraphUtilities::stripLinkPathPrefix(path);
        const auto found = graph.findNode(path);
        if (found == graph.nodes().end())
            continue;
        GraphNode& linked = found->second;
        // A named node without inputs has no feed to hand on: the link
        // stays as it is.
        if (linked.inputs().empty())
            continue;
        removed.push_back(name);
        const GraphArcEnd feed = graph.sourceOf(GraphArcEnd(linked.name(), linked.inputs().front().name()));
        for (const GraphArcEnd& target : graph.outputTargets(node)) {
            GraphArc arc = graph.arc(target);
            graph.removeArc(arc);
            arc.setSource(feed);
            graph.updateArc(std::move(arc));
        }
        std::string list = linked.stringProperty(kPath, "");
        GraphUtilities::removeLinkPath(list, name);
        linked.setProperty(kPath, Variant(list));
        if (list.empty())
            removed.push_back(linked.name());
    }
    for (const std::string& name : removed)
        graph.removeNode(name);
}

} // namespace XModel
