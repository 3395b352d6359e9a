#include "Compiler/Core/BinPacking.h"

#include "Log/testsupport/RecordingLog.h"
#include "Compiler/Core/testsupport/StubDspFramework.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace BinPackingTest {

using namespace XModel;

double sizeOf(const ModelGraph& graph) { return graph.property("#SIZE", Variant(0.0)).get<double>(); }

// A graph as an item as large as its "#SIZE".
class SizeItem : public IGraphItem {
public:
    explicit SizeItem(std::shared_ptr<ModelGraph> graph) : graph_(std::move(graph)) {}
    std::string name() const override { return graph_->name; }
    std::shared_ptr<ModelGraph> graph() const override { return graph_; }
    const std::type_info& type() const override { return typeid(SizeItem); }
    int compare(const IGraphItem& other) const override
    {
        const double a = sizeOf(*graph_);
        const double b = sizeOf(*other.graph());
        return a < b ? kSmaller : a > b ? kLarger : kEqual;
    }

private:
    std::shared_ptr<ModelGraph> graph_;
};

// A device as a bin of its "Size" less the reservation; it keeps the names
// of the items it took in the order it took them, in `taken`.
class SizeBin : public IDeviceBin {
public:
    SizeBin(std::shared_ptr<CompileTarget::Device> device, const ResourceSet& reservation,
            std::vector<std::string>& taken)
        : device_(std::move(device)), free_(device_->resources.at("Size") - reservation.amount("Size")),
          taken_(taken)
    {
    }
    std::string name() const override { return device_->name; }
    const std::vector<std::string>& itemNames() const override { return names_; }
    const std::type_info& type() const override { return typeid(SizeBin); }
    int compare(const IDeviceBin&) const override { return kEqual; }
    bool fits(const IGraphItem& item, ResourceSet* remaining) const override
    {
        if (remaining != nullptr)
            remaining->amounts["Size"] = free_ - sizeOf(*item.graph());
        return sizeOf(*item.graph()) <= free_;
    }
    bool add(const IGraphItem& item) override
    {
        if (!fits(item, nullptr))
            return false;
        free_ -= sizeOf(*item.graph());
        names_.push_back(item.name());
        taken_.push_back(device_->name + ":" + item.name());
        return true;
    }
    void close() override {}
    std::shared_ptr<CompileTarget::Device> device() const override { return device_; }
    ResourceSet capacity() const override
    {
        ResourceSet set;
        set.amounts["Size"] = device_->resources.at("Size");
        return set;
    }
    ResourceSet available() const override
    {
        ResourceSet set;
        set.amounts["Size"] = free_;
        return set;
    }
    void finish() override {}

private:
    std::shared_ptr<CompileTarget::Device> device_;
    double free_;
    std::vector<std::string> names_;
    std::vector<std::string>& taken_;
};

class SizeFramework : public testsupport::StubDspFramework {
public:
    std::vector<std::string> taken;

    std::string name() const override { return "Size"; }
    std::unique_ptr<IGraphItem> createGraphItem(std::shared_ptr<ModelGraph> graph, DspSettings) override
    {
        return std::make_unique<SizeItem>(std::move(graph));
    }
    std::unique_ptr<IDeviceBin> createDeviceBin(std::shared_ptr<CompileTarget::Device> device, ResourceSet reservation,
                                                DspSettings) override
    {
        return std::make_unique<SizeBin>(std::move(device), reservation, taken);
    }
    RequirementsPair graphRequirements(const ModelGraph& graph, DspSettings, bool) override
    {
        ResourceSet need;
        need.amounts["Size"] = sizeOf(graph);
        return {need, {}};
    }
    std::string cpuResourceName() const override { return "Size"; }
};

std::shared_ptr<ModelGraph> sized(const std::string& name, double size)
{
    auto graph = std::make_shared<ModelGraph>();
    graph->name = name;
    graph->setProperty("#SIZE", Variant(size));
    GraphNode& node = graph->addNode(name + "_node");
    node.setNodeClass(GraphNode::DeviceAbstraction);
    return graph;
}

std::shared_ptr<CompileTarget::Device> device(const std::string& name, std::uint32_t id, double size)
{
    auto made = std::make_shared<CompileTarget::Device>(name, "dsp", id);
    made->resources["Size"] = size;
    return made;
}

TEST(BinPackingTest, ItemsArePlacedLargestFirstIntoTheFirstBinThatTakesThem)
{
    // Two bins of 10 and items of 4, 6, 4 and 6: largest first, each into
    // the first bin with room, all four fit (6 and 4 in each). Smallest
    // first would put both 4s into the first bin, and the second 6 would
    // find no room.
    SizeFramework framework;
    const std::vector<std::shared_ptr<ModelGraph>> graphs{sized("a", 4), sized("b", 6), sized("c", 4),
                                                          sized("d", 6)};
    const std::vector<std::shared_ptr<CompileTarget::Device>> devices{device("DSP1", 1, 10), device("DSP2", 2, 10)};
    const auto lines = std::make_shared<testsupport::RecordingLog>();
    ASSERT_TRUE(binPack(graphs, devices, {ResourceSet{}, ResourceSet{}}, framework, DspSettings{48000, 32}, {},
                        lines, "Test"))
        << lines->all();
    EXPECT_EQ(framework.taken, (std::vector<std::string>{"DSP1:d", "DSP2:b", "DSP1:c", "DSP2:a"}));
    EXPECT_TRUE(lines->has("Fit all graphs on the available devices."));

    // The same order, item by item.
    framework.taken.clear();
    BinPacking::Bins bins;
    for (const auto& d : devices)
        bins.push_back(framework.createDeviceBin(std::make_shared<CompileTarget::Device>(*d), {}, {}));
    BinPacking::Items items;
    for (const auto& g : {sized("x", 1), sized("y", 3), sized("z", 2), sized("w", 3)})
        items.push_back(framework.createGraphItem(g, {}));
    ASSERT_TRUE(BinPacking::placeItems(items, bins));
    // Equal items go by name.
    EXPECT_EQ(framework.taken, (std::vector<std::string>{"DSP1:y", "DSP1:w", "DSP1:z", "DSP1:x"}));
}

TEST(BinPackingTest, EachBinIsMadeWithTheReservationOfItsDevice)
{
    // DSP1 holds 8 of its 10 back: the 6 goes to DSP2 and the 2 to DSP1.
    SizeFramework framework;
    ResourceSet held;
    held.amounts["Size"] = 8;
    const auto lines = std::make_shared<testsupport::RecordingLog>();
    ASSERT_TRUE(binPack({sized("big", 6), sized("small", 2)}, {device("DSP1", 1, 10), device("DSP2", 2, 10)},
                        {held, ResourceSet{}}, framework, DspSettings{48000, 32}, {}, lines, "Test"))
        << lines->all();
    EXPECT_EQ(framework.taken, (std::vector<std::string>{"DSP2:big", "DSP1:small"}));
}

// A bin of two free amounts that the test sets, ordered as the platform's
// bins are: the bin the other covers is the smaller, and of two bins that
// neither covers, each weighs its own capacity against the other's free
// amounts. That is no strict weak order: a sort's result depends on the
// order it starts from.
class AmountBin : public IDeviceBin {
public:
    AmountBin(const std::string& name, std::uint32_t id, double capacityA, double capacityB)
        : device_(std::make_shared<CompileTarget::Device>(name, "dsp", id)), capacityA_(capacityA),
          capacityB_(capacityB)
    {
    }
    void set(double a, double b)
    {
        a_ = a;
        b_ = b;
    }
    std::string name() const override { return device_->name; }
    const std::vector<std::string>& itemNames() const override { return names_; }
    const std::type_info& type() const override { return typeid(AmountBin); }
    int compare(const IDeviceBin& other) const override
    {
        const auto& theirs = static_cast<const AmountBin&>(other);
        const bool theyCover = a_ <= theirs.a_ && b_ <= theirs.b_;
        const bool weCover = theirs.a_ <= a_ && theirs.b_ <= b_;
        if (theyCover && weCover)
            return kEqual;
        if (theyCover)
            return kSmaller;
        if (weCover)
            return kLarger;
        for (const auto& [mine, free] : {std::pair{capacityA_, theirs.a_}, std::pair{capacityB_, theirs.b_}}) {
            if (free > mine)
                return kSmaller;
            if (mine > free)
                return kLarger;
        }
        return kUnordered;
    }
    // Takes an item of amounts "#A" and "#B" that its free amounts hold.
    bool fits(const IGraphItem& item, ResourceSet*) const override
    {
        return amountOf(item, "#A") <= a_ && amountOf(item, "#B") <= b_;
    }
    bool add(const IGraphItem& item) override
    {
        if (!fits(item, nullptr))
            return false;
        a_ -= amountOf(item, "#A");
        b_ -= amountOf(item, "#B");
        names_.push_back(item.name());
        return true;
    }
    void close() override {}
    std::shared_ptr<CompileTarget::Device> device() const override { return device_; }
    ResourceSet capacity() const override { return {}; }
    ResourceSet available() const override { return {}; }
    void finish() override {}

private:
    static double amountOf(const IGraphItem& item, const char* key)
    {
        return item.graph()->property(key, Variant(0.0)).get<double>();
    }

    std::shared_ptr<CompileTarget::Device> device_;
    double capacityA_;
    double capacityB_;
    double a_ = 0;
    double b_ = 0;
    std::vector<std::string> names_;
};

std::vector<std::string> namesOf(const BinPacking::Bins& bins)
{
    std::vector<std::string> names;
    for (const auto& bin : bins)
        names.push_back(bin->name());
    return names;
}

TEST(BinPackingTest, TheKeptBinOrderIsTheOrderThatSortingTheBinsGives)
{
    // Step after step one bin's amounts change, as a placement changes the
    // bin that takes an item, and the kept order sorts the bins it sorted
    // last; beside it the same bins are sorted whole, from the order their
    // last sort left. Some steps change nothing and some change the same bin
    // again. The two orders must agree at every step.
    const auto lessOf = [](const auto& a, const auto& b) { return BinPacking::binLess(*a, *b); };
    std::vector<std::shared_ptr<AmountBin>> all;
    BinPacking::Bins kept;
    for (std::uint32_t i = 0; i < 8; ++i) {
        all.push_back(std::make_shared<AmountBin>("DSP" + std::to_string(i), 8 - i, 2.0 + i % 4, 5.0 - i % 3));
        all.back()->set(i % 4, (i * 3) % 5);
        kept.push_back(all.back());
    }
    BinPacking::Bins sorted = kept;
    BinPacking::BinOrder order;
    std::minstd_rand pick(7);
    int dependsOnStart = 0;
    for (int step = 0; step < 400; ++step) {
        const std::size_t which = pick() % all.size();
        if (step % 5 != 0) {
            all[which]->set(static_cast<double>(pick() % 5), static_cast<double>(pick() % 5));
            order.changed(*all[which]);
        }
        order.sort(kept);
        sorted.sort(lessOf);
        ASSERT_EQ(namesOf(kept), namesOf(sorted)) << "step " << step;
        // The bins as first listed, sorted afresh: an order that differs
        // shows the step was one where the start matters.
        BinPacking::Bins fresh(all.begin(), all.end());
        fresh.sort(lessOf);
        if (namesOf(fresh) != namesOf(sorted))
            ++dependsOnStart;
    }
    EXPECT_GT(dependsOnStart, 0);

    // Bins it has not sorted are sorted whole.
    BinPacking::Bins others(all.rbegin(), all.rend());
    BinPacking::Bins othersSorted = others;
    order.sort(others);
    othersSorted.sort(lessOf);
    EXPECT_EQ(namesOf(others), namesOf(othersSorted));
}

// Bins of two amounts whose order moves as they take items, and items of
// two amounts: packed through the kept order, and packed sorting the bins
// whole before every item, each design places every item on the same bin.
// Each design is one where the order matters: bins sorted once and never
// again place some item elsewhere.
TEST(BinPackingTest, TheKeptBinOrderPlacesEveryItemWhereAFullSortBeforeEachItemDoes)
{
    struct Bin {
        double capacityA, capacityB, freeA, freeB;
    };
    struct Design {
        const char* name;
        std::vector<Bin> bins;
        std::vector<std::pair<double, double>> items;
    };
    // A bin that takes an item the bins before it refuse can end up
    // covered by one of them, and so before it.
    const std::vector<Design> designs = {
        {"the taker moves ahead", {{1, 5, 1, 5}, {4, 4, 4, 4}}, {{3, 1}, {1, 1}, {1, 1}}},
        {"the taker moves ahead of two",
         {{1, 5, 1, 5}, {4, 4, 4, 4}, {1, 6, 1, 6}},
         {{3, 1}, {1, 2}, {1, 1}, {0, 2}, {1, 0}}},
        {"the order turns twice",
         {{2, 6, 2, 6}, {5, 5, 5, 5}, {6, 2, 6, 2}},
         {{4, 1}, {3, 3}, {1, 2}, {2, 1}, {1, 1}, {1, 0}, {0, 1}}},
        {"an item fits nowhere", {{1, 5, 1, 5}, {4, 4, 4, 4}}, {{3, 1}, {9, 9}, {1, 1}, {1, 1}}},
    };

    const auto lessOf = [](const auto& a, const auto& b) { return BinPacking::binLess(*a, *b); };
    enum class Sorting { Kept, Whole, Once };
    // Every bin's items in the order it took them, bins in device order.
    const auto pack = [&](const Design& design, Sorting sorting) {
        std::vector<std::shared_ptr<AmountBin>> made;
        BinPacking::Bins bins;
        for (std::size_t i = 0; i < design.bins.size(); ++i) {
            const Bin& b = design.bins[i];
            made.push_back(std::make_shared<AmountBin>("DSP" + std::to_string(i), static_cast<std::uint32_t>(i),
                                                       b.capacityA, b.capacityB));
            made.back()->set(b.freeA, b.freeB);
            bins.push_back(made.back());
        }
        BinPacking::Items items;
        for (std::size_t i = 0; i < design.items.size(); ++i) {
            const auto [a, b] = design.items[i];
            auto graph = sized("item" + std::to_string(i), a + b);
            graph->setProperty("#A", Variant(a));
            graph->setProperty("#B", Variant(b));
            items.push_back(std::make_shared<SizeItem>(graph));
        }
        std::vector<std::string> unplaced;
        if (sorting == Sorting::Kept) {
            BinPacking::BinOrder order;
            while (!BinPacking::placeItems(items, bins, order)) {
                unplaced.push_back(items.front()->name());
                items.pop_front();
            }
        } else {
            items.sort([](const auto& a, const auto& b) { return BinPacking::itemLess(*b, *a); });
            if (sorting == Sorting::Once)
                bins.sort(lessOf);
            for (const auto& item : items) {
                if (sorting == Sorting::Whole)
                    bins.sort(lessOf);
                bool placed = false;
                for (const auto& bin : bins)
                    if ((placed = bin->add(*item)))
                        break;
                if (!placed)
                    unplaced.push_back(item->name());
            }
        }
        std::vector<std::string> placements;
        for (const auto& bin : made)
            for (const std::string& item : bin->itemNames())
                placements.push_back(bin->name() + ":" + item);
        for (const std::string& item : unplaced)
            placements.push_back("none:" + item);
        return placements;
    };

    for (std::size_t d = 0; d < designs.size(); ++d) {
        const Design& design = designs[d];
        SCOPED_TRACE(std::string(design.name) + " (design " + std::to_string(d) + ")");
        const std::vector<std::string> whole = pack(design, Sorting::Whole);
        EXPECT_EQ(pack(design, Sorting::Kept), whole);
        EXPECT_NE(pack(design, Sorting::Once), whole) << "a design where the order does not matter";
    }
}

} // namespace BinPackingTest
