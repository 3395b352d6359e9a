/*
 * Drives a parameter's value through its setters, from text, typed any-values, plain and
 * normalized numbers, and relative steps and bumps, and checks what ends up stored. The fixture
 * supplies one owner and three definitions (a number, an enum and a string), and each fixture test
 * puts its own parameter on one of them. Most checks follow a single path: the input is turned
 * into the definition's type, the owner's hooks may see or swap it, and the limits apply before it
 * is stored. The later tests cover refused reads and the temporary deactivation of the owner's
 * object tree, which must come back as it was.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/ParameterTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace parameter_setters_test {

using namespace testsupport;

class ParameterSetters : public ::testing::Test {
protected:
    ParameterSetters() : context(testsupport::makeContext()), owner(context.get())
    {
        // The tests set values as kUser, which acts under id 7. Rights of 3 let it read and write,
        // where 1 would only let it read.
        owner.grant(7, 3);
        intDefinition = registered(*makeDefinition(DefinitionFields<int>{.min = 0, .max = 100, .defaultValue = 5,
                                                                         .step = 1,
                                                                         .law = "velmor.common.number"}), *context);
        enumDefinition = registered(*makeDefinition(DefinitionFields<int>{.min = 0, .max = 2, .defaultValue = 0,
                                                                          .step = 1,
                                                                          .law = "velmor.common.number"}), *context);
        enumDefinition->setEnumList({"Low", "Mid", "High"});
        stringDefinition = registered(
            *makeDefinition(DefinitionFields<MString>{.defaultValue = MString("x"), .law = "velmor.common.string"}),
            *context);
        stringDefinition->setEnumList({"A", "B"});
    }

    // Members are built in this order and destroyed in reverse: the owner is constructed from the
    // context, and the definitions registered in the context go away before it does.
    std::unique_ptr<LibContext> context;
    ObservedOwner owner;
    std::unique_ptr<ParameterDefinition<int>> intDefinition;
    std::unique_ptr<ParameterDefinition<int>> enumDefinition;
    std::unique_ptr<ParameterDefinition<MString>> stringDefinition;
};

struct TextCase {
    const char* text;
    bool accepted;
    int value;
};

// Enum texts are matched exactly: no case folding, no trimming, and a
// number text is no enum text.
const TextCase kEnumTexts[] = {
    {"Mid", true, 1}, {"High", true, 2}, {"Low", true, 0}, {"mid", false, 2},
    {" Mid", false, 2}, {"Mid ", false, 2}, {"1", false, 2}, {"", false, 2},
};

TEST_F(ParameterSetters, EnumTextsAreMatchedExactlyAndAMissReportsFailure)
{
    Parameter<int> p(enumDefinition.get(), 1, &owner.object());
    p.setValue(2, kUser, {});
    for (const TextCase& c : kEnumTexts) {
        // Drops the calls recorded so far, so the check after a miss sees the hooks of this one
        // set and not those of the resets to 2.
        owner.forget();
        EXPECT_EQ(p.setFromString(c.text, kUser, {.notify = true}), c.accepted) << "'" << c.text << "'";
        if (c.accepted)
            p.setValue(2, kUser, {});
        else
            EXPECT_TRUE(owner.calls.empty()) << "nothing runs for a miss";
    }
    EXPECT_TRUE(p.setFromString("Mid", kUser, {.notify = true}));
    EXPECT_EQ(p.storedValue(), 1);
}

TEST_F(ParameterSetters, TextsWithoutEnumListGoToTheLaw)
{
    Parameter<int> p(intDefinition.get(), 1, &owner.object());
    EXPECT_TRUE(p.setFromString("42", kUser, {.notify = true}));
    EXPECT_EQ(p.storedValue(), 42);
    // An out-of-range text still counts as accepted: the set returns true, and 500 is cut to the
    // maximum of 100.
    EXPECT_TRUE(p.setFromString("500", kUser, {.notify = true}));
    EXPECT_EQ(p.storedValue(), 100) << "then constrained";
}

TEST_F(ParameterSetters, StringParametersIgnoreTheirEnumList)
{
    Parameter<MString> p(stringDefinition.get(), 1, &owner.object());
    EXPECT_TRUE(p.setFromString("C", kUser, {.notify = true}));
    EXPECT_EQ(p.storedValue(), "C");
    EXPECT_EQ(p.valueFromString("A").as<MString>(), "A") << "not index 0";
}

TEST_F(ParameterSetters, AnyValuesOfTheOwnTypeSetDirectlyOthersTravelAsText)
{
    Parameter<int> p(intDefinition.get(), 1, &owner.object());
    EXPECT_TRUE(p.setFromAnyValue(AnyValue(17), kUser, {.notify = true}));
    EXPECT_EQ(p.storedValue(), 17);
    EXPECT_TRUE(p.setFromAnyValue(AnyValue(2.5), kUser, {.notify = true}));
    EXPECT_EQ(p.storedValue(), 3) << "the text 2.5 read by the law, halves away from zero";
    Parameter<int> e(enumDefinition.get(), 2, &owner.object());
    EXPECT_TRUE(e.setFromAnyValue(AnyValue(MString("High")), kUser, {.notify = true}));
    EXPECT_EQ(e.storedValue(), 2);
    EXPECT_FALSE(e.setFromAnyValue(AnyValue(1.0), kUser, {.notify = true})) << "1 is no enum text";
    // The value passed in below is an int and would be set directly, but the hook swaps it for a
    // float. The type therefore has to be checked again after the hooks have run.
    owner.rewrite = [](AnyValue& v) { v = AnyValue(1.5f); };
    try {
        p.setFromAnyValue(AnyValue(5), kUser, {.notify = true});
        FAIL() << "no exception";
    } catch (const BadParameterTypeException& ex) {
        // The whole message is compared, spelling and parameter name included, so rewording the
        // exception breaks this check.
        EXPECT_STREQ(ex.what(), "Parameter type missmatch. Parameter name = gain");
    }
}

TEST_F(ParameterSetters, NumbersPositionsAndBumps)
{
    // Each step starts from the value the one before left: 25 from a quarter of 0..100, 26 after
    // adding 1, 76 after adding half the range, 73 after three steps of 1 down, 80 after adding
    // the text 7. Reordering the calls changes every number that follows.
    Parameter<int> p(intDefinition.get(), 1, &owner.object());
    p.setFromNumber(41.6, kUser, {.notify = true});
    EXPECT_EQ(p.storedValue(), 42);
    EXPECT_DOUBLE_EQ(p.getNumber(kUser, {}), 42.0);
    p.setFromNormalized(0.25, kUser, {.notify = true});
    EXPECT_EQ(p.storedValue(), 25);
    EXPECT_DOUBLE_EQ(p.getNormalized(kUser, {}), 0.25);
    p.bumpNumber(1.0, kUser, {.notify = true});
    EXPECT_EQ(p.storedValue(), 26);
    p.bumpNormalized(0.5, kUser, {.notify = true});
    EXPECT_EQ(p.storedValue(), 76);
    p.stepBy(-3, kUser, {.notify = true});
    EXPECT_EQ(p.storedValue(), 73);
    p.bumpFromString("7", kUser, {.notify = true});
    EXPECT_EQ(p.storedValue(), 80);
    p.setFromNumber(1e9, kUser, {.notify = true});
    EXPECT_EQ(p.storedValue(), 100);
}

TEST_F(ParameterSetters, WriteOnlyParametersRefuseTheReadsOfRelativeSets)
{
    auto d = registered(*makeDefinition(DefinitionFields<int>{.min = 0, .max = 100, .defaultValue = 5, .step = 1,
                                                              .law = "velmor.common.number", .name = "w",
                                                              .flags = 0x10000 | ParameterFlag::WriteOnly}),
                        *context);
    Parameter<int> p(d.get(), 1, &owner.object());
    // A step or bump needs the current value first, and that read is refused here. The exception
    // comes before anything is stored, which the final check for the default of 5 confirms.
    EXPECT_THROW(p.stepBy(1, kUser, {.notify = true}), SecurityException);
    EXPECT_THROW(p.bumpNumber(1, kUser, {.notify = true}), SecurityException);
    EXPECT_THROW(p.getNumber(kUser, {}), SecurityException);
    EXPECT_DOUBLE_EQ(p.getNumber(kUser, {.force = true}), 5.0);
    EXPECT_EQ(p.storedValue(), 5);
}

TEST_F(ParameterSetters, HoldingTheOwnerInactiveStoresUnconstrainedAndRestoresItsTree)
{
    ModelObject& child = ObservedOwner::child(owner.object(), "c");
    ModelObject& grandchild = ObservedOwner::child(child, "g");
    // The grandchild differs from its active parent on purpose, so a restore that simply switched
    // the whole tree back on would be noticed.
    grandchild.setOwnActive(false); // inactive on purpose
    Parameter<int> p(intDefinition.get(), 1, &owner.object());
    // While the owner is held inactive the limits do not apply, so 250 is stored although the
    // maximum is 100.
    p.setFromNumber(250, kUser, {.notify = true, .withOwnerInactive = true});
    EXPECT_EQ(p.storedValue(), 250);
    EXPECT_TRUE(owner.object().isActive());
    EXPECT_TRUE(child.isActive());
    EXPECT_FALSE(grandchild.isActive()) << "its own state comes back, not its parent's";

    // The owner now starts out inactive. The restore must bring back that state and not wake the
    // owner or its child.
    owner.object().setActive(false);
    p.setFromString("300", kUser, {.notify = true, .withOwnerInactive = true});
    EXPECT_EQ(p.storedValue(), 300);
    EXPECT_FALSE(owner.object().isActive()) << "an inactive owner is left as it was";
    EXPECT_FALSE(child.isActive());
}

TEST(ScopedActiveState, RestoresEveryObjectEvenWhenTheScopeThrows)
{
    ObservedOwner tree;
    ModelObject& root = tree.object();
    ModelObject& a = ObservedOwner::child(root, "a");
    ModelObject& b = ObservedOwner::child(root, "b");
    b.setOwnActive(false);
    try {
        // The exception leaves this scope while the guard is alive, so the checks after the catch
        // see what its destructor put back. The last block of the test hands the guard a null
        // root, which it has to accept.
        ScopedActiveState guard(&root, false);
        EXPECT_FALSE(root.isActive());
        EXPECT_FALSE(a.isActive());
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(root.isActive());
    EXPECT_TRUE(a.isActive());
    EXPECT_FALSE(b.isActive());
    EXPECT_TRUE(tree.holder().isActive()) << "the guard reaches down, never up";
    { ScopedActiveState none(nullptr, false); }
}

} // namespace parameter_setters_test
} // namespace XModel
