#include "Compiler/Ryn/RynDspFramework.h"

#include "Compiler/Core/BufferCounter.h"
#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/Core/GraphUtilities.h"
#include "Compiler/Ryn/NodePrices.h"
#include "Compiler/Ryn/RynDeviceBin.h"
#include "Compiler/Ryn/SummerSplitting.h"

#include <cstdint>
#include <limits>
#include <unordered_set>
#include <optional>

namespace XModel {

namespace {

const std::string kCycles = "Cycles Per Second";
const std::string kInternalRam = "Internal Ram";
const std::string kExternalRam = "External Ram";

void setUnits(ResourceSet& set)
{
    set.units[kExternalRam] = "bytes";
    set.units[kInternalRam] = "bytes";
    set.units[kCycles] = "cycles";
}

} // namespace

bool mayMergeAway(const GraphNode& node)
{
    const std::string& type = GraphUtilities::nodeType(node);
    return type == "Source" || type == "Sink" || type == kSummerType;
}

RequirementsPair requirementsOf(const DspCostRecord& cost)
{
    RequirementsPair pair;
    auto& sum = pair.first.amounts;
    sum[kExternalRam] = static_cast<double>(cost.externalMemory);
    sum[kInternalRam] = static_cast<double>(cost.parameterMemory + cost.coefficientMemory + cost.stateMemory +
                                            cost.meterMemory + cost.wiringMemory);
    sum[kCycles] = static_cast<double>(cost.cycles);
    sum["inputs"] = static_cast<double>(cost.inputs);
    sum["outputs"] = static_cast<double>(cost.outputs);
    pair.second.amounts[kInternalRam] = static_cast<double>(cost.scratchMemory);
    setUnits(pair.first);
    setUnits(pair.second);
    return pair;
}

RequirementsPair RegistryDspFramework::graphRequirements(const ModelGraph& graph, DspSettings settings,
                                                         bool buffersIncluded)
{
    return requirementsOf(graphCost(graph, settings, buffersIncluded));
}

RequirementsPair RegistryDspFramework::frameworkRequirements(DspSettings settings)
{
    return requirementsOf(frameworkCost(settings));
}

namespace {

// A node's run order, which a part's copy of it carries and which moves as
// cuts take the nodes before it; no creator reads it.
const std::string kPartOrder = "#ORDER";

class KeptPartPricing : public IPartPricing {
public:
    KeptPartPricing(IDspFramework& framework, DspSettings settings) : framework_(framework), settings_(settings) {}
    // As graphCost prices the part without buffers: the sum of its objects'
    // prices, which reads the nodes alone and comes out the same in any
    // order (capped sums and maxima). The part's graph is never built.
    RequirementsPair requirements(const std::vector<const GraphNode*>& nodes,
                                  const std::function<ModelGraph()>&) override
    {
        DspCostRecord cost;
        for (const GraphNode* node : nodes) {
            if (const DspCostRecord* price = prices_.findExcept(*node, kPartOrder)) {
                cost += *price;
                continue;
            }
            const DspCostRecord price =
                framework_.objectCost(settings_, framework_.createObjectConfig(*node, settings_));
            cost += price;
            prices_.store(*node, price);
        }
        return requirementsOf(cost);
    }

private:
    IDspFramework& framework_;
    DspSettings settings_;
    NodePrices prices_;
};

} // namespace

std::unique_ptr<IPartPricing> RegistryDspFramework::partPricing(DspSettings settings)
{
    return std::make_unique<KeptPartPricing>(*this, settings);
}

bool RegistryDspFramework::validateDevice(const CompileTarget::Device& device, std::string& message)
{
    std::string text;
    int findings = 0;
    auto finding = [&](const std::string& what) {
        if (findings != 0)
            text += "; ";
        text += what;
        ++findings;
    };
    if (device.type != "dsp")
        finding("Type must be 'dsp'");
    const ResourceSet capacity = device.capacity();
    for (const std::string& name : {kCycles, kInternalRam, kExternalRam})
        if (capacity.amounts.count(name) == 0)
            finding("Missing property '" + name + "'");
    if (findings == 0)
        return true;
    message = text;
    return false;
}

bool RegistryDspFramework::canCreateObject(const GraphNode& node) { return creators_.canCreate(node); }

DspObjectConfig RegistryDspFramework::createObjectConfig(const GraphNode& node, const DspSettings& settings)
{
    return creators_.create(node, settings);
}

DspCostRecord RegistryDspFramework::frameworkCost(DspSettings settings)
{
    DspCostRecord cost;
    const float ratio = static_cast<float>(settings.sampleRate) / 48000.0f;
    cost.cycles = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(ratio * 2000.0f)));
    cost.stateMemory = 2000;
    cost.externalMemory = static_cast<std::uint64_t>(
        static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<float>(settings.blockSize / 4) * 500.0f)));
    cost.version = DspCostRecord::kCap;
    return cost;
}

DspCostRecord RegistryDspFramework::graphCost(const ModelGraph& graph, DspSettings settings, bool buffersIncluded)
{
    return priceGraph(graph, *this, settings, buffersIncluded);
}

void RegistryDspFramework::registerCreator(const std::string& typeName, DspObjectCreator creator)
{
    creators_.registerCreator(typeName, std::move(creator));
}

namespace {

// The run order of a "Sink" or "Source" node, as `last` or `first`; false
// for a node that is no end.
bool orderEnd(GraphNode& node, const Variant& first, const Variant& last)
{
    const std::string& type = GraphUtilities::nodeType(node);
    if (type == "Sink")
        node.setProperty("#ORDER", last);
    else if (type == "Source")
        node.setProperty("#ORDER", first);
    else
        return false;
    return true;
}

// Sources first and sinks last in run order: the graph as an item prices
// it, once its buffers are numbered. Returns those ends in node order, for
// the item, so that nothing walks the graph again to find them. When the
// graph's ends are known in node order (`known`), only they are visited.
std::vector<const GraphNode*> orderItemEnds(ModelGraph& graph, const std::vector<const GraphNode*>* known = nullptr)
{
    const Variant last(std::numeric_limits<long long>::max());
    const Variant first(0LL);
    if (known != nullptr) {
        // The ends are the graph's own nodes, which the caller may change.
        for (const GraphNode* end : *known)
            orderEnd(const_cast<GraphNode&>(*end), first, last);
        return *known;
    }
    // Each node's type read once, and the node set in place rather than
    // found again by its name.
    std::vector<const GraphNode*> ends;
    graph.forEachNode([](const GraphNode&) { return true; },
                      [&](GraphNode& node) {
                          if (orderEnd(node, first, last))
                              ends.push_back(&node);
                      });
    return ends;
}

} // namespace

std::unique_ptr<IGraphItem> RYNDspFramework::createGraphItem(std::shared_ptr<ModelGraph> graph, DspSettings settings)
{
    const std::vector<const GraphNode*> ends = orderItemEnds(*graph);
    DelayCompensation::allocateBuffers(*graph);
    // The item keeps its nodes' prices for the bins' fit tests.
    NodePrices prices;
    const DspCostRecord cost = priceGraph(*graph, *this, settings, true, {}, &prices);
    return std::make_unique<CompilerRynGraphItem>(std::move(graph), cost, std::move(prices), &ends);
}

std::unique_ptr<IGraphItem> RYNDspFramework::createCutItem(std::shared_ptr<ModelGraph> graph, DspSettings settings,
                                                           IGraphItem& whole, CutNodes nodes,
                                                           const BufferCounter* carried)
{
    auto* ryn = dynamic_cast<CompilerRynGraphItem*>(&whole);
    if (ryn == nullptr)
        return createGraphItem(std::move(graph), settings);
    // The remainder of a large graph has its ends carried with its count,
    // rather than found again among all its nodes.
    const bool follows = carried != nullptr && carried->describes(*graph);
    const std::vector<const GraphNode*> carriedEnds = follows ? carried->ends() : std::vector<const GraphNode*>{};
    const std::vector<const GraphNode*> ends = orderItemEnds(*graph, follows ? &carriedEnds : nullptr);
    // A piece is packing's own, and a bin numbers the buffers of whatever it
    // takes: the piece's count is enough, and counting writes nothing over
    // a remainder that every cut of a large graph prices again. A graph
    // with an arc that would get no number is numbered, so that pricing
    // refuses it as before. The remainder of a large graph, cut again and
    // again, has its count carried from cut to cut.
    std::optional<std::int32_t> buffers = carried != nullptr ? carried->count(*graph) : std::nullopt;
    if (!buffers)
        buffers = DelayCompensation::countBuffers(*graph);
    if (!buffers)
        DelayCompensation::allocateBuffers(*graph);
    NodePrices& known = ryn->movablePrices();
    NodePrices prices;
    const std::string mark = "#GRAPH";
    // A piece with as many nodes as the whole has prices left (the
    // remainder of a large graph, once the cut's few nodes have gone) takes
    // them all rather than moving them over one by one, and drops what is
    // not its own: a piece made after it prices its nodes afresh.
    const bool takesAll = known.size() <= graph->nodes().size();
    if (takesAll)
        prices.takeAll(known);
    // Objects as the whole priced them need no comparison with their
    // prices, which were stored from these very nodes; only the ends a cut
    // may have added or extended are compared. Every price found is then
    // these prices' own, found, kept or moved here under the node's name.
    const bool objectsAsPriced = takesAll && nodes == CutNodes::ObjectsAsWhole;
    // Their every object has its price here, then: once the ends are
    // priced, as many prices as nodes are the nodes' own, and their total
    // is the graph's cost, followed from cut to cut rather than summed
    // node by node. Otherwise every node is priced in turn.
    if (objectsAsPriced && buffers) {
        for (const GraphNode* end : ends)
            if (prices.remarkExcept(*end, mark) == nullptr)
                prices.store(*end, objectCost(settings, createObjectConfig(*end, settings)));
        if (prices.size() == graph->nodes().size()) {
            DspCostRecord cost = prices.total();
            cost.wiringMemory = wiringMemory(*buffers, settings);
            return std::make_unique<CompilerRynGraphItem>(std::move(graph), cost, std::move(prices), &ends);
        }
    }
    std::unordered_set<const GraphNode*> endSet;
    if (objectsAsPriced)
        endSet.insert(ends.begin(), ends.end());
    DspCostRecord cost = priceGraphKnowing(
        *graph, *this, settings, !buffers,
        [&](const GraphNode& node) {
            if (objectsAsPriced && endSet.count(&node) == 0)
                return prices.findUnchanged(node);
            return takesAll ? prices.remarkExcept(node, mark) : prices.moveExcept(known, node, mark);
        },
        &prices, true);
    if (takesAll)
        prices.keepOnly(*graph);
    if (buffers)
        cost.wiringMemory = wiringMemory(*buffers, settings);
    return std::make_unique<CompilerRynGraphItem>(std::move(graph), cost, std::move(prices), &ends);
}

std::unique_ptr<IDeviceBin> RYNDspFramework::createDeviceBin(std::shared_ptr<CompileTarget::Device> device,
                                                             ResourceSet reservation, DspSettings settings)
{
    return std::make_unique<CompilerRynDeviceBin>(std::move(device), *this, std::move(reservation), settings);
}

std::unique_ptr<IDeviceBin> RYNDspFramework::createDeviceBinAfter(std::shared_ptr<CompileTarget::Device> device,
                                                                  ResourceSet reservation, DspSettings settings,
                                                                  IDeviceBin& earlier)
{
    auto* known = dynamic_cast<CompilerRynDeviceBin*>(&earlier);
    if (known == nullptr)
        return createDeviceBin(std::move(device), std::move(reservation), settings);
    return std::make_unique<CompilerRynDeviceBin>(std::move(device), *this, std::move(reservation), settings,
                                                  known->releasePrices());
}

} // namespace XModel
