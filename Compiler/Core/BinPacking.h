#pragma once

// Bin packing of processing graphs onto the DSP devices of a compile target:
// reserved graphs ("#DSP") onto their device, large graphs ("#LARGE" "YES")
// one at a time closing every bin that refuses one, then the rest largest
// first into the most constrained bin that takes each, cutting a graph that
// fits nowhere. The framework makes the bins and items and prices graphs;
// it is only read, so packing threads share one. Devices and graphs belong
// to the calling thread.

#include "Compiler/Core/CompileTarget.h"
#include "Compiler/Core/DspFramework.h"
#include "Compiler/Core/ResourceSet.h"
#include "Graph/ModelGraph.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

namespace Log {
class Writer;
}

// Receives "cut" once per cut attempt.
using PackStatistics = std::function<void(const std::string&)>;

// Places every graph on a device; each device's graph becomes the merge of
// the graphs placed on it, finished (run order, buffers) when everything is
// placed. Returns false when there are no devices, a reserved graph does not
// go onto its device or a large graph fits nowhere. Throws
// std::runtime_error "Design is too large to fit on available hardware."
// when the design as a whole or a graph that cannot be cut does not fit;
// std::invalid_argument when the reservations do not match the devices, or
// when a graph, or a bin or item the framework should make, is missing; and
// passes on the framework's and the bins' failures, among them a device
// graph that cannot be finished. Logs on `channel` + " BinPacking".
bool binPack(const std::vector<std::shared_ptr<ModelGraph>>& graphs,
             const std::vector<std::shared_ptr<CompileTarget::Device>>& devices,
             const std::vector<ResourceSet>& reservations, IDspFramework& framework, DspSettings settings,
             const PackStatistics& statistics, const std::shared_ptr<Log::Writer>& log, std::string channel);

namespace BinPacking {

using Bins = std::list<std::shared_ptr<IDeviceBin>>;
using Items = std::list<std::shared_ptr<IGraphItem>>;

// Least available first; equal bins by device id, then by name.
bool binLess(const IDeviceBin& a, const IDeviceBin& b);
// Smaller first; equal items by name.
bool itemLess(const IGraphItem& a, const IGraphItem& b);

// The order that `bins.sort(binLess)` gives, which packing asks for before
// every placement, with each comparison of two bins kept until one of them
// takes an item. binLess is no strict weak order (bins that neither cover
// compare by what each has against the other), so the order does not come
// from the bins' keys alone: the list's own sort runs again on the kept
// comparisons, and gives what it gives on the bins themselves. One order
// serves one packing's bins on one thread.
class BinOrder {
public:
    // Sorts the bins as bins.sort(binLess) does.
    void sort(Bins& bins);
    // The bin took an item: its comparisons are asked again.
    void changed(const IDeviceBin& bin);

private:
    // Whether `bins` are the bins of the index in the order of `order_`.
    bool holds(const Bins& bins) const;
    bool less(std::size_t a, std::size_t b);

    // The bins by index, and where each stands in the list last sorted.
    std::vector<const IDeviceBin*> bins_;
    std::vector<Bins::iterator> places_;
    // The indexes in the order last sorted, and as the sort found them.
    std::list<std::size_t> order_;
    std::vector<std::size_t> before_;
    // binLess of each pair of indexes a, b at a * size + b: 1 or 0, or -1
    // when not asked since either bin changed.
    std::vector<signed char> less_;
    // Whether the last sort left the order as it found it and no bin has
    // changed since: the same sort would leave it again.
    bool settled_ = false;
};

// Each large item into the first bin that takes it, closing every bin that
// refuses it; false with the item left first when none takes it.
bool placeLargeItems(Items& large, Bins& bins);
// Largest item first into the first bin that takes it, in the bins' packing
// order (`order` keeps it from call to call); false with the item left first
// when none does.
bool placeItems(Items& items, Bins& bins);
bool placeItems(Items& items, Bins& bins, BinOrder& order);
std::shared_ptr<IDeviceBin> findBinByName(const Bins& bins, const std::string& name);
// Sums add up; peaks combine by maximum.
void addRequirements(RequirementsPair& total, const RequirementsPair& pair);
// An item of the graph, whose nodes are marked "#GRAPH" with its name (by
// the bin that takes it, when the item takes the mark); made
// as a piece of `whole` when given, the item it was cut from, which the cut
// ends (see IDspFramework::createCutItem), with what `nodes` tells of the
// piece's nodes, and the buffer count `buffers` carries when it describes
// the piece.
void addCutGraph(Items& items, IDspFramework& framework, DspSettings settings, const std::shared_ptr<ModelGraph>& graph,
                 IGraphItem* whole = nullptr, CutNodes nodes = CutNodes::Any,
                 const BufferCounter* buffers = nullptr);

} // namespace BinPacking

} // namespace XModel
