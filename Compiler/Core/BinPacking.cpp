#include "Compiler/Core/BinPacking.h"

#include "Compiler/Core/BufferCounter.h"
#include "Compiler/Core/CompilerLog.h"
#include "Compiler/Core/GraphCutter.h"
#include "Compiler/Core/GraphUtilities.h"
#include "Log/Log.h"

#include <algorithm>
#include <cfloat>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <typeindex>
#include <unordered_set>

namespace XModel {

namespace {

const char* const kTooLarge = "Design is too large to fit on available hardware.";

// The refusal with the figures that decided it, on its one line: what did
// not fit, and the most there was room for.
std::string tooLarge(const std::string& figures) { return std::string(kTooLarge) + " " + figures; }


std::string label(const ModelGraph& graph) { return "graph '" + graph.name + "'"; }

std::string graphPropertyText(const ModelGraph& graph, const char* key)
{
    const auto it = graph.properties().find(key);
    return it == graph.properties().end() ? std::string() : it->second.get<std::string>();
}

// Every figure of a set, zero ones too, as a refusal gives them: a user
// reads which resource is short from them. The detail lines leave out the
// zero ones ("...").
constexpr double kEveryFigure = -DBL_MAX;
std::string figuresText(const ResourceSet& set) { return set.text(kEveryFigure); }

// What the item's graph needs, priced only when the item does not know.
std::string requirementText(IDspFramework& framework, const IGraphItem& item, DspSettings settings,
                            double threshold = 0)
{
    const std::optional<RequirementsPair> known = item.knownRequirements();
    const RequirementsPair pair = known ? *known : framework.graphRequirements(*item.graph(), settings, true);
    return (pair.first + pair.second).text(threshold);
}

std::string availableText(const IDeviceBin& bin, double threshold = DBL_MIN) { return bin.available().text(threshold); }

// The objects a graph holds, as a user knows them from the design: the
// first few names and how many there are.
std::string objectsText(const ModelGraph& graph)
{
    constexpr std::size_t kNamed = 4;
    const std::size_t count = graph.nodes().size();
    std::string out = std::to_string(count) + (count == 1 ? " object: " : " objects: ");
    std::size_t named = 0;
    for (const auto& [name, node] : graph.nodes()) {
        if (named == kNamed)
            break;
        out += (named++ == 0 ? "" : ", ") + name;
    }
    if (count > kNamed)
        out += ", and " + std::to_string(count - kNamed) + " more";
    return out;
}

std::shared_ptr<IGraphItem> makeItem(IDspFramework& framework, const std::shared_ptr<ModelGraph>& graph,
                                     DspSettings settings, IGraphItem* whole = nullptr,
                                     CutNodes nodes = CutNodes::Any, const BufferCounter* buffers = nullptr)
{
    std::shared_ptr<IGraphItem> item = whole != nullptr
                                           ? framework.createCutItem(graph, settings, *whole, nodes, buffers)
                                                        : framework.createGraphItem(graph, settings);
    if (!item)
        throw std::invalid_argument("DSP framework '" + framework.name() + "' made no item for " + label(*graph));
    return item;
}

// How far a search for the parts a cut left may go: a few nodes for each
// moved one, as the parts of a remainder meet close to the cut.
constexpr std::size_t kSearchBase = 256;
constexpr std::size_t kSearchPerMoved = 16;

// The nodes outside `moved` that a node of `moved` has an arc with, once
// each, in name order.
std::vector<std::string> nodesTouched(const ModelGraph& graph, const std::vector<std::string>& moved)
{
    const std::unordered_set<std::string_view> inside(moved.begin(), moved.end());
    std::set<std::string_view> touched;
    for (const std::string& name : moved) {
        for (const auto& [target, arc] : graph.inputArcs(name))
            if (inside.count(arc.source().nodeName()) == 0)
                touched.insert(arc.source().nodeName());
        for (const GraphArcEnd& target : graph.outputArcEnds(name))
            if (inside.count(target.nodeName()) == 0)
                touched.insert(target.nodeName());
    }
    return {touched.begin(), touched.end()};
}

// The first bin of the order that takes the item.
bool placeFirst(const IGraphItem& item, BinPacking::Bins& bins, BinPacking::BinOrder& order)
{
    order.sort(bins);
    for (const auto& bin : bins)
        if (bin->add(item)) {
            order.changed(*bin);
            return true;
        }
    return false;
}

class Packing {
public:
    Packing(IDspFramework& framework, DspSettings settings, const PackStatistics& statistics,
            const std::shared_ptr<Log::Writer>& log, std::string channel)
        : framework_(framework), settings_(settings), statistics_(statistics), log_(log),
          channel_(std::move(channel))
    {
    }

    bool run(const std::vector<std::shared_ptr<ModelGraph>>& graphs,
             const std::vector<std::shared_ptr<CompileTarget::Device>>& devices,
             const std::vector<ResourceSet>& reservations);

private:
    void log(int level, const std::string& text) const { writeCompileLog(log_, level, channel_, text); }
    bool placeReserved(const std::shared_ptr<ModelGraph>& graph, const std::string& dsp);
    // false when no cut was found.
    bool cutFirstItem();

    IDspFramework& framework_;
    DspSettings settings_;
    const PackStatistics& statistics_;
    std::shared_ptr<Log::Writer> log_;
    std::string channel_;
    BinPacking::Bins bins_;
    BinPacking::BinOrder order_;
    BinPacking::Items large_;
    BinPacking::Items others_;
    // The graphs of the items the cuts made and no cut has cut again: only
    // their items hold them. A graph of the caller's is never among them,
    // and the caller's outlive the packing, so no address here is one of
    // theirs.
    std::set<const ModelGraph*> pieces_;
    // The fit's view of the piece last cut in place, kept from cut to cut
    // of a large graph's remainder; the graph it describes is held here, so
    // that no other graph takes its address while the view stands.
    std::shared_ptr<ModelGraph> viewed_;
    FitView fitView_;
    // The buffer count of the same piece, carried the same way: its item
    // would otherwise count every node and arc of the remainder again.
    BufferCounter buffers_;
    // The sides of the last cut that came out of it whole, one part each:
    // a later cut of one of them in place tells its split from the nodes
    // the cut touched rather than a check of every node and arc.
    std::vector<std::shared_ptr<ModelGraph>> wholeSides_;
};

bool Packing::run(const std::vector<std::shared_ptr<ModelGraph>>& graphs,
                  const std::vector<std::shared_ptr<CompileTarget::Device>>& devices,
                  const std::vector<ResourceSet>& reservations)
{
    if (reservations.size() != devices.size())
        throw std::invalid_argument("bin packing got " + std::to_string(reservations.size()) +
                                    " reservations for " + std::to_string(devices.size()) + " devices");
    ResourceSet capacity;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        std::shared_ptr<IDeviceBin> bin = framework_.createDeviceBin(devices[i], reservations[i], settings_);
        if (!bin)
            throw std::invalid_argument("DSP framework '" + framework_.name() + "' made no bin for device " +
                                        (devices[i] ? devices[i]->name : std::string("(none)")));
        capacity += bin->capacity();
        bins_.push_back(std::move(bin));
    }
    if (bins_.empty()) {
        log(Log::Warning, "No devices to pack");
        return false;
    }

    RequirementsPair need;
    for (std::size_t i = 0; i < graphs.size(); ++i) {
        const std::shared_ptr<ModelGraph>& graph = graphs[i];
        if (!graph)
            throw std::invalid_argument("bin packing got no graph at position " + std::to_string(i));
        BinPacking::addRequirements(need, framework_.graphRequirements(*graph, settings_, false));
        const std::string dsp = graphPropertyText(*graph, "#DSP");
        const std::string largeMark = graphPropertyText(*graph, "#LARGE");
        if (!dsp.empty()) {
            if (!placeReserved(graph, dsp))
                return false;
        } else if (isLargeGraph(*graph)) {
            large_.push_back(makeItem(framework_, graph, settings_));
        } else {
            if (!largeMark.empty())
                log(Log::Warning, label(*graph) + " has \"#LARGE\" '" + largeMark + "', not \"" +
                                      kLargeGraphMark + "\": packed as an ordinary graph");
            others_.push_back(makeItem(framework_, graph, settings_));
        }
    }

    if (!(need.first + need.second).fitsWithin(capacity)) {
        const std::string refusal = tooLarge("The design needs " + figuresText(need.first + need.second) +
                                             "; all devices together have " + figuresText(capacity) + ".");
        log(Log::Warning, refusal);
        throw std::runtime_error(refusal);
    }

    if (!BinPacking::placeLargeItems(large_, bins_)) {
        const IGraphItem& item = *large_.front();
        log(kCompileDetail, "Failed to Assign large matrix " + label(*item.graph()) + " which may need " +
                                requirementText(framework_, item, settings_));
        log(Log::Debug, "Least constrained device has remaining " + availableText(*bins_.back()));
        return false;
    }

    while (!BinPacking::placeItems(others_, bins_, order_))
        if (!cutFirstItem())
            break;

    if (!others_.empty()) {
        log(kCompileDetail, "Could not fit all graphs on the available devices.");
        std::vector<std::string> names;
        for (const auto& item : others_)
            names.push_back("'" + item->name() + "'");
        log(kCompileDetail, "Unpacked graphs: " + joinRange(names, "", ", ", ""));
        order_.sort(bins_);
        const IGraphItem& item = *others_.front();
        const IDeviceBin& roomiest = *bins_.back();
        throw std::runtime_error(tooLarge("Graph '" + item.name() + "' (" + objectsText(*item.graph()) + ") needs " +
                                          requirementText(framework_, item, settings_, kEveryFigure) +
                                          "; the least constrained device, " + roomiest.name() + ", has " +
                                          availableText(roomiest, kEveryFigure) + " free."));
    }

    // Every device graph is finished before success is told: a graph that
    // cannot be put in run order fails the attempt here.
    for (const auto& bin : bins_)
        bin->finish();
    log(kCompileDetail, "Fit all graphs on the available devices.");
    return true;
}

bool Packing::placeReserved(const std::shared_ptr<ModelGraph>& graph, const std::string& dsp)
{
    const std::shared_ptr<IDeviceBin> bin = BinPacking::findBinByName(bins_, dsp);
    if (!bin || !bin->add(*makeItem(framework_, graph, settings_))) {
        log(Log::Info, "(Reserve DSP) Failed to Assign " + graph->name + " to " + dsp);
        return false;
    }
    log(Log::Info, "(Reserve DSP) Assigned " + graph->name + " to " + bin->name());
    return true;
}

bool Packing::cutFirstItem()
{
    const std::shared_ptr<IGraphItem> item = others_.front();
    const std::shared_ptr<ModelGraph> whole = item->graph();
    const ModelGraph& graph = *whole;
    log(kCompileDetail, "Need to cut " + label(graph) + " which may need " + requirementText(framework_, *item, settings_));
    const ResourceSet available = bins_.back()->available();
    log(Log::Debug, "Least constrained device has remaining " + available.text(DBL_MIN));
    if (statistics_)
        statistics_("cut");
    // A piece of this packing's own, which nothing else holds, is cut in
    // place: the cut names the few nodes that stay when it can.
    const bool own = pieces_.count(whole.get()) != 0;
    if (own)
        viewed_ = whole;
    const PackingCut cut = own ? packingCutInPlace(graph, available, framework_, settings_, &fitView_)
                               : PackingCut{packingCut(graph, available, framework_, settings_), false};
    const std::vector<std::string>& names = cut.names;
    if (names.empty()) {
        log(kCompileDetail, "Could not cut " + label(graph));
        return false;
    }
    std::shared_ptr<ModelGraph> kept;
    std::shared_ptr<ModelGraph> taken;
    std::vector<std::string> newInKept, newInTaken;
    std::vector<std::string> staying;
    std::vector<std::string> boundary;
    if (own) {
        pieces_.erase(whole.get());
        // Rather than copy the piece to move the many nodes the cut takes
        // out of the copy, the few that stay move out of it, and the two
        // sides come out the same (a cut is the same whichever side moves).
        if (cut.stays) {
            staying = names;
        } else {
            const std::unordered_set<std::string_view> moving(names.begin(), names.end());
            for (const auto& [name, node] : graph.nodes())
                if (moving.count(node.name()) == 0)
                    staying.push_back(node.name());
        }
        kept = std::make_shared<ModelGraph>();
        taken = whole;
        if (!buffers_.describes(*taken))
            buffers_.build(*taken);
        if (std::find(wholeSides_.begin(), wholeSides_.end(), whole) != wholeSides_.end())
            boundary = nodesTouched(graph, staying);
        GraphUtilities::cutGraph(taken, kept, staying, newInTaken, newInKept);
        fitView_.cutInPlace(*taken, staying, newInTaken);
        buffers_.cutInPlace(*taken, staying, newInTaken);
    } else {
        kept = std::make_shared<ModelGraph>(graph);
        taken = std::make_shared<ModelGraph>();
        GraphUtilities::cutGraph(kept, taken, names, newInKept, newInTaken);
    }
    // The sides are this cut's alone: the split may make a side its part.
    // Each piece's nodes are marked with its name as its item is made, so
    // the split leaves them unlabelled.
    const std::string wholeName = item->name();
    std::vector<std::shared_ptr<ModelGraph>> pieces;
    wholeSides_.clear();
    for (const auto& side : {kept, taken}) {
        GraphUtilities::GraphMap components;
        // The search may stop long before the remainder's every node.
        const bool knownWhole = side == taken && !boundary.empty() &&
                                GraphUtilities::stillWholeAfterCut(*side, boundary, newInTaken, 2,
                                                                   kSearchBase + kSearchPerMoved * staying.size());
        GraphUtilities::splitComponentsTaking(side, components, 2, GraphUtilities::PartLabels::Unlabelled,
                                              knownWhole);
        if (components.size() == 1 && components.begin()->second == side)
            wholeSides_.push_back(side);
        for (auto& [key, piece] : components)
            pieces.push_back(piece);
    }
    std::string told = "Cut into new graphs: ";
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        pieces[j]->name = wholeName + "." + std::to_string(j);
        told += "'" + pieces[j]->name + "', ";
    }
    log(kCompileDetail, told);
    others_.pop_front();
    for (const auto& piece : pieces) {
        pieces_.insert(piece.get());
        BinPacking::addCutGraph(others_, framework_, settings_, piece, item.get(), CutNodes::ObjectsAsWhole,
                                &buffers_);
    }
    return true;
}

} // namespace

bool binPack(const std::vector<std::shared_ptr<ModelGraph>>& graphs,
             const std::vector<std::shared_ptr<CompileTarget::Device>>& devices,
             const std::vector<ResourceSet>& reservations, IDspFramework& framework, DspSettings settings,
             const PackStatistics& statistics, const std::shared_ptr<Log::Writer>& log, std::string channel)
{
    Packing packing(framework, settings, statistics, log, channel + " BinPacking");
    return packing.run(graphs, devices, reservations);
}

namespace BinPacking {

namespace {

// The packing orders: by run-time type first, then by the objects' own
// comparison, ties broken by `tie`.
template <class T, class Tie>
bool packingLess(const T& a, const T& b, Tie&& tie)
{
    if (a.type() != b.type())
        return std::type_index(a.type()) < std::type_index(b.type());
    switch (a.compare(b)) {
    case kSmaller:
        return true;
    case kLarger:
        return false;
    case kEqual:
    case kUnordered:
        return tie();
    default:
        throw std::invalid_argument("unrecognized comparison type");
    }
}

} // namespace

bool binLess(const IDeviceBin& a, const IDeviceBin& b)
{
    return packingLess(a, b, [&] {
        const auto da = a.device();
        const auto db = b.device();
        if (da && db)
            return da->deviceId < db->deviceId;
        return a.name() < b.name();
    });
}

bool itemLess(const IGraphItem& a, const IGraphItem& b)
{
    return packingLess(a, b, [&] { return a.name() < b.name(); });
}

bool placeLargeItems(Items& large, Bins& bins)
{
    while (!large.empty()) {
        bins.sort([](const auto& a, const auto& b) { return binLess(*a, *b); });
        bool placed = false;
        for (const auto& bin : bins) {
            if (bin->add(*large.front())) {
                placed = true;
                break;
            }
            bin->close();
        }
        if (!placed)
            return false;
        large.pop_front();
    }
    return true;
}

void BinOrder::sort(Bins& bins)
{
    if (!holds(bins)) {
        bins_.clear();
        places_.clear();
        order_.clear();
        for (auto it = bins.begin(); it != bins.end(); ++it) {
            order_.push_back(bins_.size());
            bins_.push_back(it->get());
            places_.push_back(it);
        }
        less_.assign(bins_.size() * bins_.size(), -1);
        settled_ = false;
    }
    if (settled_)
        return;
    before_.assign(order_.begin(), order_.end());
    order_.sort([this](std::size_t a, std::size_t b) { return less(a, b); });
    settled_ = std::equal(before_.begin(), before_.end(), order_.begin());
    // The bins' own list follows: a splice keeps every place valid.
    for (const std::size_t index : order_)
        bins.splice(bins.end(), bins, places_[index]);
}

void BinOrder::changed(const IDeviceBin& bin)
{
    const auto found = std::find(bins_.begin(), bins_.end(), &bin);
    if (found == bins_.end())
        return;
    const std::size_t n = bins_.size();
    const auto index = static_cast<std::size_t>(found - bins_.begin());
    for (std::size_t other = 0; other < n; ++other) {
        less_[index * n + other] = -1;
        less_[other * n + index] = -1;
    }
    settled_ = false;
}

bool BinOrder::holds(const Bins& bins) const
{
    if (bins.size() != order_.size())
        return false;
    auto it = bins.begin();
    for (const std::size_t index : order_) {
        if (places_[index] != it || it->get() != bins_[index])
            return false;
        ++it;
    }
    return true;
}

bool BinOrder::less(std::size_t a, std::size_t b)
{
    signed char& known = less_[a * bins_.size() + b];
    if (known < 0)
        known = binLess(*bins_[a], *bins_[b]) ? 1 : 0;
    return known != 0;
}

bool placeItems(Items& items, Bins& bins)
{
    BinOrder order;
    return placeItems(items, bins, order);
}

bool placeItems(Items& items, Bins& bins, BinOrder& order)
{
    // Largest first: descending in the item order.
    items.sort([](const auto& a, const auto& b) { return itemLess(*b, *a); });
    while (!items.empty()) {
        if (!placeFirst(*items.front(), bins, order))
            return false;
        items.pop_front();
    }
    return true;
}

std::shared_ptr<IDeviceBin> findBinByName(const Bins& bins, const std::string& name)
{
    for (const auto& bin : bins)
        if (bin->name() == name)
            return bin;
    return nullptr;
}

void addRequirements(RequirementsPair& total, const RequirementsPair& pair)
{
    total.first += pair.first;
    total.second = total.second.maximum(pair.second);
}

void addCutGraph(Items& items, IDspFramework& framework, DspSettings settings, const std::shared_ptr<ModelGraph>& graph,
                 IGraphItem* whole, CutNodes nodes, const BufferCounter* buffers)
{
    // An item that takes the mark has its bin mark the nodes as it takes
    // them; no fit reads the mark, so the nodes it prices are as the bins
    // see them either way.
    std::shared_ptr<IGraphItem> item = makeItem(framework, graph, settings, whole, nodes, buffers);
    if (!item->takeGraphMark(graph->name)) {
        const std::string key = "#GRAPH";
        const Variant mark(graph->name);
        graph->forEachNode([](const GraphNode&) { return true; },
                           [&](GraphNode& node) { node.setProperty(key, mark); });
    }
    items.push_back(std::move(item));
}

} // namespace BinPacking

} // namespace XModel
