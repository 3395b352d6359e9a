#include "Compiler/Core/NameIndex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace XModel {
namespace {

// Against a map filled alike: every name finds what the map holds, a name
// given again keeps its first value, and names never given find nothing,
// also once the table has grown past the size it was made for.
TEST(NameIndexTest, FindsWhatAMapFilledAlikeHolds)
{
    std::mt19937 random(17);
    for (const std::size_t expected : {std::size_t{0}, std::size_t{3}, std::size_t{100}}) {
        SCOPED_TRACE("expected " + std::to_string(expected));
        // Names that share long prefixes and differ late, as node paths do,
        // and repeat.
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i)
            names.push_back("/l" + std::to_string(random() % 7) + "/c" + std::to_string(random() % 4) + "/" +
                            std::to_string(random() % 20));
        NameIndex<int> index(expected);
        std::map<std::string, int> model;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto [value, inserted] = index.emplace(names[i], static_cast<int>(i));
            const auto [it, fresh] = model.emplace(names[i], static_cast<int>(i));
            ASSERT_EQ(inserted, fresh) << names[i];
            ASSERT_EQ(*value, it->second) << names[i];
        }
        EXPECT_EQ(index.size(), model.size());
        for (const auto& [name, value] : model) {
            const int* found = index.find(name);
            ASSERT_NE(found, nullptr) << name;
            EXPECT_EQ(*found, value) << name;
        }
        for (const char* absent : {"", "/l9/c0/0", "/l1/c1/1/", "l1/c1/1"}) {
            if (model.count(absent) == 0) {
                EXPECT_EQ(index.find(absent), nullptr) << absent;
            }
        }
        // A value found can be changed in place.
        *index.find(model.begin()->first) = -1;
        EXPECT_EQ(*static_cast<const NameIndex<int>&>(index).find(model.begin()->first), -1);
    }
}

} // namespace
} // namespace XModel
