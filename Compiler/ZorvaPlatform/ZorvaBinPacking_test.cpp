// Packing generated designs of the platform's types with its framework.

#include "Compiler/Core/BinPacking.h"
#include "Compiler/ZorvaPlatform/ZorvaDspFramework.h"
#include "Compiler/ZorvaPlatform/testsupport/ZorvaDesigns.h"
#include "Log/Log.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

// Both tests pack with the same settings, so only the design and the number of devices differ
// between them.
constexpr XModel::DspSettings kPackSettings{48000, 32};

// Which device holds each object of the design, by object name.
std::map<std::string, std::string> placements(const std::vector<std::shared_ptr<XModel::CompileTarget::Device>>& devices)
{
    // Link nodes of type "Source" and "Sink" are skipped: they stand for the ends of cut arcs, not
    // for objects of the design.
    std::map<std::string, std::string> where;
    for (const auto& device : devices)
        for (const auto& [name, node] : device->graph.nodes())
            if (node.stringProperty("#TYPE", "") != "Source" && node.stringProperty("#TYPE", "") != "Sink")
                where[name] = device->name;
    return where;
}

// Leaves out the same link types as placements, so that the two counts can be compared. The
// comparison adds 1 for an object and 0 for a link.
std::size_t objectCount(const std::vector<std::shared_ptr<XModel::ModelGraph>>& graphs)
{
    std::size_t count = 0;
    for (const auto& graph : graphs)
        for (const auto& [name, node] : graph->nodes())
            count += node.stringProperty("#TYPE", "") != "Source" && node.stringProperty("#TYPE", "") != "Sink";
    return count;
}

TEST(ZorvaBinPacking, EveryObjectOfAGeneratedDesignIsPlacedOnce)
{
    zorva::ZorvaDspFramework framework;
    const auto design = zorva::testsupport::generatedDesign(300, 7);
    const auto devices = zorva::testsupport::designDsps(16);
    // The packing gets copies, as the design itself is counted afterwards. A failed packing ends
    // the test here, since its placements would mean nothing.
    ASSERT_TRUE(XModel::binPack(zorva::testsupport::copies(design), devices,
                                std::vector<XModel::ResourceSet>(devices.size()), framework.ryn(), kPackSettings, {},
                                std::make_shared<XModel::Log::NullLogWriter>(), "trial"));
    EXPECT_EQ(placements(devices).size(), objectCount(design));
    for (const auto& device : devices)
        for (const auto& [name, node] : device->graph.nodes())
            EXPECT_GE(node.property("#ORDER", XModel::Variant(-1LL)).get<long long>(), 0) << name;
}

// Packing threads share one framework and nothing else: four packings of
// copies of one design at once place every object where one packing alone
// does.
TEST(ZorvaBinPacking, FourPackingsOnOneFrameworkAgree)
{
    zorva::ZorvaDspFramework framework;
    const auto design = zorva::testsupport::generatedDesign(200, 11);
    const auto alone = zorva::testsupport::designDsps(12);
    ASSERT_TRUE(XModel::binPack(zorva::testsupport::copies(design), alone, std::vector<XModel::ResourceSet>(12),
                                framework.ryn(), kPackSettings, {}, {}, "trial"));
    // Sized before the threads start: each writes only its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<std::map<std::string, std::string>> results(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Devices are filled by the packing, so each thread makes its own set.
            const auto devices = zorva::testsupport::designDsps(12);
            // A packing that fails leaves its map empty, which then differs from the placements of
            // the packing done alone.
            if (XModel::binPack(zorva::testsupport::copies(design), devices, std::vector<XModel::ResourceSet>(12),
                                framework.ryn(), kPackSettings, {}, std::make_shared<XModel::Log::NullLogWriter>(),
                                "trial " + std::to_string(t)))
                results[t] = placements(devices);
        });
    // The results may be read only after the joins.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, placements(alone));
}

} // namespace
