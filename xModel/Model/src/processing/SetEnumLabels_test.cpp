/*
 * Checks that the label table joins the names of all namings of one enumeration entry, keeps
 * entries apart by target and index, and gives no updates for a naming it does not list. Keys are
 * addresses of the int members of a local `Names`, whose values are never read. The same object
 * serves as the lookup from key to name, so it has to outlive the table's use in each test.
 */
#include "processing/SetEnumLabels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace SetEnumLabels_test {

using XModel::signalnaming::SetEnumLabels;

struct Names {
    int a = 0, b = 0, c = 0, target1 = 0, target2 = 0;
    std::map<SetEnumLabels::Key, std::string> text;
    std::string operator()(SetEnumLabels::Key k) const
    {
        // A key without a text reads as an empty name, the same as one listed with "".
        const auto it = text.find(k);
        return it == text.end() ? std::string() : it->second;
    }
};

TEST(SetEnumLabels, EntryLabelJoinsEveryNamingOfIt)
{
    Names n;
    n.text = {{&n.a, "A"}, {&n.b, "B"}};
    SetEnumLabels labels;
    labels.add(&n.a, &n.target1, 3);
    labels.add(&n.b, &n.target1, 3);
    labels.add(&n.b, &n.target2, 0);
    const auto fromA = labels.updatesFor(&n.a, std::cref(n));
    ASSERT_EQ(fromA.size(), 1u);
    EXPECT_EQ(fromA[0].target, &n.target1);
    EXPECT_EQ(fromA[0].index, 3);
    EXPECT_EQ(fromA[0].label, "A/B");
    // B labels two entries, in the order its rule listed them.
    const auto fromB = labels.updatesFor(&n.b, std::cref(n));
    ASSERT_EQ(fromB.size(), 2u);
    EXPECT_EQ(fromB[0].label, "A/B");
    EXPECT_EQ(fromB[1].target, &n.target2);
    EXPECT_EQ(fromB[1].label, "B");
}

TEST(SetEnumLabels, EmptyNameShowsAsNoNameAndUnknownNamingUpdatesNothing)
{
    Names n;
    n.text = {{&n.a, "A"}, {&n.b, ""}};
    SetEnumLabels labels;
    labels.add(&n.a, &n.target1, 1);
    labels.add(&n.b, &n.target1, 1);
    EXPECT_EQ(labels.updatesFor(&n.b, std::cref(n)).at(0).label, "A/No Name");
    // `c` was never added, unlike `b`, whose empty name still yields an update.
    EXPECT_TRUE(labels.updatesFor(&n.c, std::cref(n)).empty());
    EXPECT_FALSE(labels.labels(&n.c));
    labels.clear();
    EXPECT_FALSE(labels.labels(&n.a));
    EXPECT_TRUE(labels.updatesFor(&n.a, std::cref(n)).empty());
}

TEST(SetEnumLabels, SameTargetOtherIndexIsAnotherEntry)
{
    Names n;
    n.text = {{&n.a, "A"}, {&n.b, "B"}};
    SetEnumLabels labels;
    labels.add(&n.a, &n.target1, 1);
    // Were entries matched by target alone, both labels would come out as "A/B".
    labels.add(&n.b, &n.target1, 2);
    EXPECT_EQ(labels.updatesFor(&n.a, std::cref(n)).at(0).label, "A");
    EXPECT_EQ(labels.updatesFor(&n.b, std::cref(n)).at(0).label, "B");
}

} // namespace SetEnumLabels_test
