/*
 * Exercises how a parameter takes on an override of its own: which changes create one, what is
 * copied into it, and how limits, labels, enum texts, flags and attributes read back afterwards.
 * The shared fixture builds a context, an owner that logs its hook calls, and one int definition.
 * The tests build parameters on that definition or on definitions of their own, change them, then
 * compare the parameter, the definition and the owner's log. Where a test counts hooks or looks at
 * the last one, it clears the log first, so that earlier calls are not counted.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/ParameterTesting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace parameter_override_test {

using namespace testsupport;

class ParameterOverrides : public ::testing::Test {
protected:
    ParameterOverrides() : context(testsupport::makeContext()), owner(context.get())
    {
        // The grants must be in place before a test sets anything, because setValue checks write
        // access first. Hook calls made on behalf of kUser report session 7.
        owner.grant(7, 3);
        owner.grant(8, 1);
        DefinitionFields<int> fields{.min = 0, .max = 100, .defaultValue = 10, .step = 1,
                                     .law = "velmor.common.number"};
        // Gives the label a text but no value of its own. The tests below find it standing at 0,
        // the definition's minimum.
        fields.minOutText = "Off";
        definition = registered(*makeDefinition(fields), *context);
        definition->setEnumList({"a", "b", "c"});
    }

    // The declaration order matters: the owner is constructed from the context, so the context
    // must come first. Destruction runs the other way, so the definition and the owner go while
    // the context still exists.
    std::unique_ptr<LibContext> context;
    ObservedOwner owner;
    std::unique_ptr<ParameterDefinition<int>> definition;
};

// One changed limit is enough to copy the other fields too. After setMax(50) the override holds
// minimum 0, step 1, default 10, the flags and the enum texts of the definition, with 50 in place
// of the copied 100.
TEST_F(ParameterOverrides, FirstChangeCopiesTheDefinitionAndLeavesSiblingsAlone)
{
    Parameter<int> p(definition.get(), 1, &owner.object());
    Parameter<int> sibling(definition.get(), 2, &owner.object());
    EXPECT_FALSE(p.hasOverride());
    EXPECT_EQ(p.getMax(), 100);
    p.setMax(50);
    ASSERT_TRUE(p.hasOverride());
    const ParameterOverride<int>& o = *p.findOverride();
    EXPECT_EQ(o.min, 0);
    EXPECT_EQ(o.max, 50);
    EXPECT_EQ(o.stepSize, 1);
    EXPECT_EQ(o.defaultValue, 10);
    EXPECT_EQ(o.flags, 0x10000u);
    EXPECT_EQ(o.enumList, (EnumList{"a", "b", "c"}));
    // The end-stop labels are the exception to the copy: they start out of use although the
    // definition has the label "Off". getMinOut therefore returns the definition's own object,
    // which the address comparison proves.
    EXPECT_FALSE(o.minOut.inUse);
    EXPECT_FALSE(o.maxOut.inUse);
    EXPECT_EQ(&p.getMinOut(), &definition->getMinOut()) << "the definition's label shows through";
    EXPECT_EQ(sibling.getMax(), 100);
    EXPECT_FALSE(sibling.hasOverride());
    // Changing the definition after the copy shows who still reads through it: the sibling moves
    // from 100 to 80, while the parameter with an override stays at 50.
    definition->setMax(80);
    EXPECT_EQ(p.getMax(), 50) << "the override holds its own copy";
    EXPECT_EQ(sibling.getMax(), 80);
}

// One row of the table below. The change is a plain function pointer, which works because the
// lambdas capture nothing; creates is the expected result of hasOverride afterwards.
struct CreationCase {
    const char* what;
    void (*change)(Parameter<int>&);
    bool creates;
};

// An empty label text still creates an override, since the label's value has to be stored
// somewhere. A list equal to the definition's creates none, and neither do the value and the
// enabled state, which the parameter keeps outside the override.
const CreationCase kCreation[] = {
    {"setStepSize", [](Parameter<int>& p) { p.setStepSize(2); }, true},
    {"setMin", [](Parameter<int>& p) { p.setMin(1); }, true},
    {"setDefault", [](Parameter<int>& p) { p.setDefault(3); }, true},
    {"setFlags", [](Parameter<int>& p) { p.setFlags(0x400, false); }, true},
    {"setMinOut", [](Parameter<int>& p) { p.setMinOut("x"); }, true},
    {"setMaxOut", [](Parameter<int>& p) { p.setMaxOut("", 4); }, true},
    {"setEnumText", [](Parameter<int>& p) { p.setEnumText("z", 0); }, true},
    {"setEnumList with another list", [](Parameter<int>& p) { p.setEnumList({"a", "b"}); }, true},
    {"setEnumList with the definition's list", [](Parameter<int>& p) { p.setEnumList({"a", "b", "c"}); }, false},
    {"setValue", [](Parameter<int>& p) { p.setValue(4, kAdministratorAddress, {.notify = true}); }, false},
    {"setEnabled", [](Parameter<int>& p) { p.setEnabled(false, kAdministratorAddress); }, false},
};

TEST_F(ParameterOverrides, WhichChangesCreateTheOverride)
{
    for (const CreationCase& c : kCreation) {
        // A fresh parameter for each row, because an override left by an earlier row would make
        // the later ones report true.
        Parameter<int> p(definition.get(), 1, &owner.object());
        c.change(p);
        EXPECT_EQ(p.hasOverride(), c.creates) << c.what;
    }
}

// Lowering the minimum carries the label along. setMin(-10) puts "Off" into the override at -10
// and in use, unlike setMax in the first test, which leaves the minimum label unused. The value 5
// is not at the label until it is set to -10, which the new minimum now allows.
TEST_F(ParameterOverrides, MinOutFollowsTheMinimum)
{
    Parameter<int> p(definition.get(), 1, &owner.object());
    p.setValue(5, kUser, {});
    p.setMin(-10);
    EXPECT_TRUE(p.getMinOut().inUse);
    EXPECT_EQ(p.getMinOut().text, "Off");
    EXPECT_EQ(p.getMinOut().value, -10);
    EXPECT_FALSE(p.isAtMinOut());
    p.setValue(-10, kUser, {});
    EXPECT_TRUE(p.isAtMinOut());
    EXPECT_EQ(definition->getMinOut().value, 0) << "the definition's label stays";

    // An empty text switches the override's label off but keeps the value;
    // the definition's label shows again.
    p.setMinOut("", 3);
    EXPECT_FALSE(p.findOverride()->minOut.inUse);
    EXPECT_EQ(p.findOverride()->minOut.value, 3);
    EXPECT_EQ(&p.getMinOut(), &definition->getMinOut());

    // setMin creates the override first, so the one-argument setMaxOut finds a maximum of 100
    // there, copied from the definition, and uses it as the label's value.
    Parameter<int> q(definition.get(), 2, &owner.object());
    q.setMin(-7);
    q.setMaxOut("Full");
    EXPECT_EQ(q.getMaxOut().value, 100) << "the short form takes the override's maximum";
}

// Neither the parameter nor this definition supplies a minimum label, so the control law's own
// label decides. At -1000 the parameter stands on it, at -3 it does not. For the maximum no level
// has a label, so the answer is false.
TEST_F(ParameterOverrides, EndStopTestsFallBackToTheLaw)
{
    auto gain = registered(*makeDefinition(DefinitionFields<float>{.min = -1000, .max = 10, .defaultValue = 0,
                                                                   .step = 0.1f, .law = "velmor.common.powergain"}),
                           *context);
    Parameter<float> p(gain.get(), 1, &owner.object());
    p.setValue(-1000.0f, kUser, {});
    EXPECT_TRUE(p.isAtMinOut()) << "the law's -inf";
    EXPECT_EQ(p.getEffectiveMinOut().text, "-inf");
    p.clearInstanceFlags(InstanceFlag::UseMinOut, kUser);
    EXPECT_TRUE(p.isAtMinOut()) << "the instance flags do not matter here";
    p.setValue(-3.0f, kUser, {});
    EXPECT_FALSE(p.isAtMinOut());
    EXPECT_FALSE(p.isAtMaxOut()) << "no max-out anywhere";
}

TEST_F(ParameterOverrides, EnumListsAndTexts)
{
    // The text is replaced in the override's copy of the list, so the definition's list keeps its
    // lower-case "b".
    Parameter<int> p(definition.get(), 1, &owner.object());
    p.setEnumText("B", 1);
    EXPECT_EQ(p.getEnumList(), (EnumList{"a", "B", "c"}));
    EXPECT_EQ(definition->getEnumList(), (EnumList{"a", "b", "c"}));
    // With three texts the valid indices are 0 to 2. Index 3 must be refused rather than append a
    // text, and -1 must be refused as a signed number, which the message shows unchanged.
    try {
        p.setEnumText("D", 3);
        FAIL() << "no exception";
    } catch (const BadParameterEnumIndexException& e) {
        EXPECT_STREQ(e.what(), "Parameter enum index not found. Parameter = gain, EnumIndex = 3");
    }
    try {
        p.setEnumText("D", -1);
        FAIL() << "no exception";
    } catch (const BadParameterEnumIndexException& e) {
        EXPECT_STREQ(e.what(), "Parameter enum index not found. Parameter = gain, EnumIndex = -1");
    }
    EXPECT_EQ(p.getEnumList().size(), 3u);
    // Equality with the definition's list matters just while there is no override. Here one
    // exists, so the list must be stored, or the earlier "B" would remain.
    p.setEnumList({"a", "b", "c"});
    EXPECT_EQ(p.getEnumList(), (EnumList{"a", "b", "c"})) << "an existing override takes the list";
    // An empty list is a real setting: the getter returns it as it is and does not fall back to
    // the definition's texts.
    p.setEnumList({});
    EXPECT_TRUE(p.getEnumList().empty());

    Parameter<int> q(definition.get(), 2, &owner.object());
    q.setEnumList({"a", "b", "C"});
    EXPECT_TRUE(q.hasOverride()) << "case counts";
}

// The definition has no enum texts, so the getter shows the law's "Off" and "On". Creating the
// override through an unrelated change, the default, copies what the getter showed and not an
// empty list.
TEST_F(ParameterOverrides, WithoutOwnTextsTheLawsTextsAreCopied)
{
    auto sw = registered(*makeDefinition(DefinitionFields<bool>{.min = false, .max = true, .defaultValue = false,
                                                                .step = false, .law = "velmor.common.switch"}),
                         *context);
    Parameter<bool> p(sw.get(), 1, &owner.object());
    ASSERT_EQ(p.getEnumList(), (EnumList{"Off", "On"}));
    p.setDefault(true);
    EXPECT_EQ(p.findOverride()->enumList, (EnumList{"Off", "On"}));
}

// One attribute set: the id, the value offered and whether it must be taken. The type held by the
// value is part of the case, since no conversion is made between types.
struct AttributeCase {
    const char* what;
    std::uint16_t id;
    AnyValue value;
    bool applied;
};

// A value of another type is refused even if it would convert exactly, as 5.0 would to 5. A
// refusal must leave no trace: the attribute reads as before, the owner gets no report and no
// override appears.
TEST_F(ParameterOverrides, AttributesTakeTheirOwnTypeOnlyAndReportOthers)
{
    const AttributeCase cases[] = {
        {"min as Long", ParameterAttribute::Min, AnyValue(5), true},
        {"min as Float64", ParameterAttribute::Min, AnyValue(5.0), false},
        {"step", ParameterAttribute::StepSize, AnyValue(2), true},
        {"max", ParameterAttribute::Max, AnyValue(90), true},
        {"default", ParameterAttribute::Default, AnyValue(7), true},
        {"name", ParameterAttribute::InstanceName, AnyValue(MString("trim")), true},
        {"name as UWord", ParameterAttribute::InstanceName, AnyValue(static_cast<unsigned short>(1)), false},
        {"instance flags", ParameterAttribute::InstanceFlags, AnyValue(static_cast<unsigned short>(6)), true},
        {"instance flags as ULong", ParameterAttribute::InstanceFlags, AnyValue(6u), false},
    };
    for (const AttributeCase& c : cases) {
        Parameter<int> p(definition.get(), 1, &owner.object());
        owner.forget();
        if (c.applied) {
            p.setAttribute(c.id, c.value, kUser);
            EXPECT_EQ(p.getAttribute(c.id), c.value) << c.what;
            // The attribute report has to be the last call logged, after anything else the set
            // made the owner do.
            EXPECT_EQ(owner.calls.back().hook, Hook::AttributeChanged) << c.what;
            EXPECT_EQ(owner.calls.back().id, c.id) << c.what;
        } else {
            const AnyValue before = p.getAttribute(c.id);
            EXPECT_THROW(p.setAttribute(c.id, c.value, kUser), BadAttributeTypeException) << c.what;
            EXPECT_EQ(p.getAttribute(c.id), before) << c.what;
            EXPECT_EQ(owner.count(Hook::AttributeChanged), 0u) << c.what;
            EXPECT_FALSE(p.hasOverride()) << c.what;
        }
    }
}

// Ids fall into three groups on a set: those that are applied, the class name and the flags, which
// are ignored without exception or report, and those that throw. Reading follows other rules, so
// an id that throws on a set may still be readable.
TEST_F(ParameterOverrides, AttributeIdsOutsideTheTable)
{
    Parameter<int> p(definition.get(), 1, &owner.object());
    EXPECT_NO_THROW(p.setAttribute(ParameterAttribute::ClassName, AnyValue(1), kUser));
    EXPECT_NO_THROW(p.setAttribute(ParameterAttribute::Flags, AnyValue(1), kUser));
    EXPECT_EQ(owner.count(Hook::AttributeChanged), 0u);
    try {
        p.setAttribute(8, AnyValue(1), kUser);
        FAIL() << "no exception";
    } catch (const BadAttributeException& e) {
        EXPECT_STREQ(e.what(), "Attribute not found. Attrib id = 8");
    }
    // The value offered equals what reading id 0 returns below, so the refusal is about the id and
    // not about the type or the value.
    EXPECT_THROW(p.setAttribute(0, AnyValue(static_cast<unsigned char>(4)), kUser), BadAttributeException);
    EXPECT_THROW(p.getAttribute(8), BadAttributeException);
    EXPECT_EQ(p.getAttribute(0).as<unsigned char>(), 4);
    EXPECT_EQ(p.getAttribute(5).as<MString>(), "velmor.common.number");
    p.setFlags(0x00010400, false);
    // The attribute has room for 16 bits, so the upper half of the flags is cut off: 0x00010400
    // reads as 0x0400.
    EXPECT_EQ(p.getAttribute(6).as<unsigned short>(), 0x0400);
}

// Setting the default by name also sets the value, so both become 42. Setting it by id changes the
// default alone: it becomes 43 and the value stays at 42. The two calls are therefore not
// interchangeable.
TEST_F(ParameterOverrides, AttributesByNameAreCaseSensitiveAndDefaultAlsoSetsTheValue)
{
    Parameter<int> p(definition.get(), 1, &owner.object());
    EXPECT_THROW(p.getAttributeByName("min"), BadAttributeException);
    EXPECT_EQ(p.getAttributeByName("Min").as<int>(), 0);
    p.setAttributeByName("Default", AnyValue(42), kUser);
    EXPECT_EQ(p.getDefault(), 42);
    EXPECT_EQ(p.storedValue(), 42);
    p.setAttribute(ParameterAttribute::Default, AnyValue(43), kUser);
    EXPECT_EQ(p.getDefault(), 43);
    EXPECT_EQ(p.storedValue(), 42);
    // The stale entry proves that the names replace the vector's content instead of being appended
    // to it.
    std::vector<std::string> names{"stale"};
    ParameterBase::getAttributeNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"StepSize", "Min", "Max", "Instance_Name", "Flags", "Default",
                                               "Instance_Flags"}));
}

// A caller without write access is refused before anything changes, so there is no override and
// the parameter stays enabled. With access, lowering the maximum to 20 pulls the stored 50 down to
// 20. That set must carry the caller's address, although setMax on its own defaults to the
// administrator.
TEST_F(ParameterOverrides, AttributeChangesNeedWriteAccessAndReconstrainAsTheCaller)
{
    Parameter<int> p(definition.get(), 1, &owner.object());
    p.setValue(50, kUser, {});
    const AnyValue limit(20);
    EXPECT_THROW(p.setAttribute(ParameterAttribute::Max, limit, kReader), SecurityException);
    EXPECT_THROW(p.setAttributeByName("Min", limit, kReader), SecurityException);
    EXPECT_THROW(p.setAttribute(ParameterAttribute::InstanceFlags, AnyValue(static_cast<unsigned short>(0)), kReader),
                 SecurityException);
    EXPECT_THROW(p.setEnabled(false, kReader), SecurityException);
    EXPECT_THROW(p.setInstanceFlags(InstanceFlag::UseMaxOut, kReader), SecurityException);
    EXPECT_FALSE(p.hasOverride());
    EXPECT_TRUE(p.isEnabled());
    owner.forget();
    p.setAttribute(ParameterAttribute::Max, limit, kUser);
    EXPECT_EQ(p.storedValue(), 20);
    for (const HookLog::Call& c : owner.calls) {
        if (c.hook == Hook::Changed || c.hook == Hook::AboutToChange) {
            EXPECT_EQ(c.session, 7) << "not the administrator";
        }
    }
}

// A change that leaves the bits as they were is not reported. setInstanceFlags adds bits and does
// not replace the whole set: asking for one that is already there changes nothing. Disabling does
// change a bit and gives exactly one report.
TEST_F(ParameterOverrides, InstanceFlagChanges)
{
    Parameter<int> p(definition.get(), 1, &owner.object());
    owner.forget();
    p.setEnabled(true, kUser);
    EXPECT_TRUE(owner.calls.empty()) << "already enabled";
    p.setInstanceFlags(InstanceFlag::UseMinOut, kUser);
    EXPECT_TRUE(owner.calls.empty()) << "bit already set";
    p.setEnabled(false, kUser);
    EXPECT_EQ(owner.hooks(), (std::vector<Hook>{Hook::AttributeChanged}));
    EXPECT_EQ(owner.calls[0].id, 0xFFFF);
    EXPECT_EQ(p.getInstanceFlags(), 6);
}

// The owner's extra bits count for the in-current test but not for the read-only test. setFlags
// with adjustment writes them into the override, so they then belong to the parameter's raw flags.
TEST_F(ParameterOverrides, OwnerAdjustsFlagsOnlyWhereAsked)
{
    Parameter<int> p(definition.get(), 1, &owner.object());
    owner.flagsAdded = ParameterFlag::InCurrent | ParameterFlag::ReadOnly;
    EXPECT_TRUE(p.isInCurrent());
    EXPECT_FALSE(p.isReadOnly()) << "flag tests other than preset, current and initial read raw flags";
    // Clears the log because isInCurrent has already asked the owner to adjust the flags, which
    // would spoil the count of 0 below.
    owner.forget();
    p.setFlags(0x10000, false);
    EXPECT_EQ(owner.count(Hook::AdjustFlags), 0u);
    p.setFlags(0x10000, true);
    EXPECT_EQ(p.findOverride()->flags, 0x10000u | ParameterFlag::InCurrent | ParameterFlag::ReadOnly);
}

// Types without a meaningful range follow the same override path. A null parameter stands at its
// maximum label as soon as there is one.
TEST_F(ParameterOverrides, NullParametersStillGetOverrides)
{
    auto d = makeDefinition(DefinitionFields<MNull>{});
    Parameter<MNull> p(d.get(), 1, &owner.object());
    p.setStepSize(MNull());
    EXPECT_TRUE(p.hasOverride());
    p.setMaxOut("none");
    EXPECT_TRUE(p.isAtMaxOut());
    auto l = makeDefinition(DefinitionFields<MDString>{});
    Parameter<MDString> list(l.get(), 2, &owner.object());
    list.setValue(MDString{"q"}, kUser, {});
    EXPECT_TRUE(list.isDefault()) << "lists always stand at their default";
    list.setMaxOut("all");
    EXPECT_TRUE(list.isAtMaxOut());
}

// The default test is a plain comparison without tolerance. NaN is unequal even to itself, so the
// parameter is not at its default even when value and default are both NaN.
TEST_F(ParameterOverrides, DefaultTestIsExact)
{
    auto d = makeDefinition(DefinitionFields<double>{.min = -1, .max = 1, .defaultValue = 0.5, .step = 0});
    Parameter<double> p(d.get(), 1, &owner.object());
    EXPECT_TRUE(p.isDefault());
    p.setValue(std::nan(""), kUser, {});
    EXPECT_FALSE(p.isDefault());
    p.setDefault(std::nan(""));
    EXPECT_FALSE(p.isDefault()) << "a NaN is never at its default";
}

TEST_F(ParameterOverrides, NamesAndPaths)
{
    Parameter<int> p(definition.get(), 4, &owner.object());
    EXPECT_EQ(p.getPath(), "/a/b/gain");
    // The path is put together from the tree at each request, so renaming an ancestor shows at
    // once, with no call on the parameter.
    owner.device.getRootObject().renameChild("a", "x", false);
    EXPECT_EQ(p.getPath(), "/x/b/gain") << "the path follows the tree";
    // A name equal to the definition's is not stored, which saves the name block. Setting it again
    // at the end of the test also drops "trim".
    p.setName("gain");
    EXPECT_FALSE(p.hasOwnName());
    p.setName("trim");
    EXPECT_EQ(p.getName(), "trim");
    std::string kept = "/an/earlier/and/much/longer/path/of/another/parameter";
    p.pathInto(kept);
    EXPECT_EQ(kept, "/x/b/trim") << "the kept text's earlier content goes";
    EXPECT_EQ(p.nameView(), p.getName());
    char room[16];
    // putPath returns the end of the text, and the string is built from that range instead of
    // relying on a terminator. "/x/b/trim" takes 9 bytes, so 16 are enough and 8 are not; with 3
    // even the owner's "/x/b" is too long.
    const char* end = p.putPath(room, room + sizeof room);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(room), end), "/x/b/trim");
    EXPECT_EQ(p.putPath(room, room + 8), nullptr) << "one byte short";
    EXPECT_EQ(p.putPath(room, room + 3), nullptr) << "the owner's path does not fit";
    EXPECT_EQ(p.getAddress().parameterId(), 4);
    EXPECT_EQ(p.getAddress().objectId, 5);
    // There is no override here, so the name is the sole addition to the object's size: a 32-bit
    // length and the 4 characters of "trim", with no terminator.
    EXPECT_EQ(p.memoryFootprint(), sizeof(p) + sizeof(std::uint32_t) + 4) << "the name block: length, then text";
    p.setName("gain");
    EXPECT_EQ(p.nameView(), "gain") << "the definition's name, without one of its own";
}

} // namespace parameter_override_test
} // namespace XModel
