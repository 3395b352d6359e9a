#include "Compiler/Core/ResourceSet.h"

#include "CompilerSurface/BlockNames.h"
#include "Storage/MemDataBlockProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace {

using XModel::DeviceResourceUsage;
using XModel::ResourceSet;

ResourceSet amounts(std::map<std::string, double> a, std::map<std::string, std::string> u = {})
{
    ResourceSet s;
    s.amounts = std::move(a);
    s.units = std::move(u);
    return s;
}

TEST(ResourceSetTest, SumDifferenceNegationScaling)
{
    EXPECT_EQ(amounts({{"a", 1}}) + amounts({{"b", 2}}), amounts({{"a", 1}, {"b", 2}}));
    EXPECT_EQ(amounts({{"a", 1}}) - amounts({{"a", 1}}), amounts({{"a", 0}})) << "the entry stays";
    EXPECT_EQ((amounts({{"a", 2}}) * 3).amounts.at("a"), 6);
    EXPECT_EQ((amounts({{"a", 2}}) / 4).amounts.at("a"), 0.5);
    EXPECT_TRUE(std::signbit((-amounts({{"a", 0}})).amounts.at("a")));
    ResourceSet in = amounts({{"a", 1}}, {{"a", "bytes"}});
    in += amounts({{"a", 2}}, {{"b", "cycles"}});
    EXPECT_EQ(in, amounts({{"a", 3}}, {{"a", "bytes"}, {"b", "cycles"}}));
    // A set added to itself, in place.
    in += in;
    EXPECT_EQ(in, amounts({{"a", 6}}, {{"a", "bytes"}, {"b", "cycles"}}));
    in += amounts({{"0", 1}, {"z", 2}});
    EXPECT_EQ(in, amounts({{"0", 1}, {"a", 6}, {"z", 2}}, {{"a", "bytes"}, {"b", "cycles"}}));
}

TEST(ResourceSetTest, UnitsThatDisagreeCannotBeMerged)
{
    ResourceSet a = amounts({{"a", 1}}, {{"a", "bytes"}, {"b", "x"}});
    const ResourceSet b = amounts({{"a", 1}}, {{"a", "cycles"}, {"c", "y"}});
    try {
        (void)(a + b);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "XModel::Resource::Size units cannot be merged");
    }
    const ResourceSet before = a;
    EXPECT_THROW(XModel::Resource::merge(a, b), std::runtime_error);
    EXPECT_EQ(a, before) << "nothing merged before the clash was found";
    EXPECT_THROW(a += b, std::runtime_error);
    EXPECT_EQ(a, before);
}

TEST(ResourceSetTest, Maximum)
{
    EXPECT_EQ(ResourceSet().maximum(amounts({{"a", -5}})), amounts({{"a", 0}}));
    EXPECT_EQ(amounts({{"a", -5}}).maximum(ResourceSet()), amounts({{"a", -5}}));
    EXPECT_EQ(amounts({{"a", 1}, {"b", 9}}).maximum(amounts({{"a", 4}, {"b", 2}})), amounts({{"a", 4}, {"b", 9}}));
}

TEST(ResourceSetTest, FitsAndCompare)
{
    EXPECT_TRUE(amounts({{"a", 1}}).fitsWithin(amounts({{"a", 1}, {"b", 0}})));
    EXPECT_FALSE(amounts({{"a", 1}}).fitsWithin(amounts({{"b", 5}})));
    EXPECT_TRUE(ResourceSet().fitsWithin(ResourceSet()));
    EXPECT_EQ(amounts({{"a", 1}}).compare(amounts({{"a", 2}})), 1);
    EXPECT_EQ(amounts({{"a", 2}}).compare(amounts({{"a", 1}})), 2);
    EXPECT_EQ(amounts({{"a", 1}}).compare(amounts({{"b", 1}})), 3);
    EXPECT_EQ(ResourceSet().compare(ResourceSet()), 0);
}

// Every amount of a set covered by an amount of the same name in the
// capacity, as a look-up of each name finds it: sets over a few names with
// any of them missing on either side, in every mix of smaller, equal and
// larger amounts, and names that sort between the capacity's.
TEST(ResourceSetTest, FitsWithinAsALookUpOfEveryNameFindsIt)
{
    const auto byLookUp = [](const ResourceSet& set, const ResourceSet& capacity) {
        for (const auto& [name, v] : set.amounts) {
            const auto it = capacity.amounts.find(name);
            if (it == capacity.amounts.end() || v > it->second)
                return false;
        }
        return true;
    };
    const std::vector<std::string> names = {"Cycles Per Second", "External Ram", "Internal Ram", "inputs",
                                            "outputs", "a", "b"};
    std::mt19937 random(5);
    int fitting = 0;
    for (int round = 0; round < 2000; ++round) {
        ResourceSet set, capacity;
        for (const std::string& name : names) {
            if (random() % 3 != 0)
                set.amounts[name] = static_cast<double>(random() % 4);
            if (random() % 4 != 0)
                capacity.amounts[name] = static_cast<double>(random() % 4);
        }
        const bool expected = byLookUp(set, capacity);
        fitting += expected ? 1 : 0;
        ASSERT_EQ(set.fitsWithin(capacity), expected) << set.text(-1) << " within " << capacity.text(-1);
    }
    EXPECT_GT(fitting, 20) << "the rounds must hold sets that fit";
}

TEST(ResourceSetTest, SumInPlaceAsALookUpOfEveryNameAddsIt)
{
    const std::vector<std::string> names = {"Cycles Per Second", "External Ram", "Internal Ram", "inputs",
                                            "outputs", "a", "b"};
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        ResourceSet sum, added;
        for (const std::string& name : names) {
            if (random() % 3 != 0)
                sum.amounts[name] = static_cast<double>(random() % 4) - 1;
            if (random() % 3 != 0)
                added.amounts[name] = static_cast<double>(random() % 4) - 1;
            if (random() % 4 == 0)
                sum.units[name] = "bytes";
            if (random() % 4 == 0)
                added.units[name] = random() % 8 == 0 ? "cycles" : "bytes";
        }
        const bool clash = std::any_of(added.units.begin(), added.units.end(), [&sum](const auto& entry) {
            const auto it = sum.units.find(entry.first);
            return it != sum.units.end() && it->second != entry.second;
        });
        if (clash) {
            const ResourceSet before = sum;
            EXPECT_THROW(sum += added, std::runtime_error);
            ASSERT_EQ(sum, before) << "a clash changes nothing";
            continue;
        }
        ResourceSet expected = sum;
        for (const auto& [name, v] : added.amounts)
            expected.amounts[name] += v;
        for (const auto& [name, unit] : added.units)
            expected.units.try_emplace(name, unit);
        const std::string before = sum.text(-2);
        sum += added;
        ASSERT_EQ(sum, expected) << before << " + " << added.text(-2);
    }
}

TEST(ResourceSetTest, LargestAndText)
{
    EXPECT_EQ(ResourceSet().largest(), 0);
    EXPECT_EQ(amounts({{"a", -3}, {"b", -1}}).largest(), -1);
    EXPECT_EQ(ResourceSet().text(0.001), "{}");
    EXPECT_EQ(amounts({{"External Ram", 0}, {"Internal Ram", 2048.4}}).text(0.001), "{..., \"Internal Ram\":2048}");
    EXPECT_EQ(amounts({{"a", 1.6}, {"b", 0}, {"c", 0}, {"d", 5}}).text(0.5), "{\"a\":2, ..., \"d\":5}");
}

TEST(ResourceSetTest, UtilisationAndReservation)
{
    DeviceResourceUsage usage{"DSP1", amounts({{"a", 200}, {"b", 10}}), amounts({{"a", 50}})};
    EXPECT_EQ(XModel::utilisationRatio(usage), 0.25);
    usage.utilisation.amounts["c"] = 1;
    try {
        XModel::utilisationRatio(usage);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Utilization item does not exist in Capacity");
    }

    ResourceSet reservation;
    XModel::reserveFraction(reservation, 0.08f, amounts({{"Cycles Per Second", 100}}), "Cycles Per Second");
    EXPECT_EQ(reservation.amounts.at("Cycles Per Second"), 8);
    ResourceSet none;
    XModel::reserveFraction(none, 0.08f, amounts({{"Cycles Per Second", 0}}), "Cycles Per Second");
    EXPECT_TRUE(none.amounts.empty());
    try {
        XModel::reserveFraction(none, 0.5f, ResourceSet(), "Internal Ram");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't find size for resource: Internal Ram");
    }
    EXPECT_EQ(XModel::packingTotal(amounts({{"a", 1}}), amounts({{"a", 2}, {"b", 1}})), amounts({{"a", 3}, {"b", 1}}));
}

TEST(ResourceSetTest, UsageJson)
{
    EXPECT_EQ(XModel::resourceUsageJson({}), "{\n    \"value0\": []\n}");
    auto store = std::make_shared<XModel::MemDataBlockProvider>();
    EXPECT_TRUE(XModel::writeResourceUsageJson(store, XModel::dataBlockKeyCompilerResources(), {}));
    std::string stored;
    store->readBlockToString(XModel::dataBlockKeyCompilerResources(), stored);
    EXPECT_EQ(stored, XModel::resourceUsageJson({}));
    EXPECT_FALSE(XModel::writeResourceUsageJson(nullptr, "/x", {}));
    const std::string text = XModel::resourceUsageJson(
        {{"DSP1", amounts({{"Cycles Per Second", 1000}}, {{"x", "y"}}), amounts({{"Cycles Per Second", 2.5}}, {{"Cycles Per Second", "cycles"}})}});
    EXPECT_EQ(text, R"({
    "value0": [
        {
            "Device": "DSP1",
            "Capacity": [
                {
                    "key": "Cycles Per Second",
                    "value": 1000.0
                }
            ],
            "Utilization": [
                {
                    "key": "Cycles Per Second",
                    "value": 2.5
                }
            ],
            "Units": [
                {
                    "key": "Cycles Per Second",
                    "value": "cycles"
                }
            ]
        }
    ]
})");
}

TEST(NaturalCompareTest, Order)
{
    const std::vector<std::pair<std::string, std::string>> less = {
        {"DSP2", "DSP10"}, {"a 1", "a2"}, {"x01", "x1"}, {"x1", "x2"}, {"", "a"}, {"A", "a"}, {"ab", "ab1"},
    };
    for (const auto& [a, b] : less) {
        EXPECT_LT(XModel::naturalCompare(a, b), 0) << a << " < " << b;
        EXPECT_GT(XModel::naturalCompare(b, a), 0) << b << " > " << a;
    }
    EXPECT_EQ(XModel::naturalCompare("DSP 10", "DSP10"), 0);
}

} // namespace
