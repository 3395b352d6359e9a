/*
 * Checks how a parameter turns its value into text and back, and how it describes itself in text
 * and JSON fields such as access, flags, enums, scale and metadata. Going to text, an enum entry
 * is tried first, then the label of an end stop, then the control law; texts coming in are matched
 * against the same sources. Most tests register definitions through the fixture's define, put a
 * parameter on each and compare exact strings. The order and spelling inside those strings are
 * therefore part of what is held fixed.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/Definitions/ParameterDefinitionBase.h"
#include "Structure/testsupport/ParameterTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace parameter_text_test {

using namespace testsupport;

// The three formats differ in their flags alone: Fixed passes over the enum texts, and
// UseDefinitionFormat hands the formatting to the format stored in the definition.
const ControlLawStringFormat kPlainFormat(6, 0x20001, ControlLawStringFormat::Auto, 0);
const ControlLawStringFormat kFixedFormat(6, 0x20001 | ControlLawStringFormat::Fixed, ControlLawStringFormat::Auto, 0);
const ControlLawStringFormat kDefinitionFormat(6, 0x20001 | ControlLawStringFormat::UseDefinitionFormat,
                                               ControlLawStringFormat::Auto, 0);

class ParameterText : public ::testing::Test {
protected:
    ParameterText() : context(testsupport::makeContext()), owner(context.get())
    {
        owner.grant(7, 3);
    }

    // The returned reference stays valid while more definitions are added, because the vector
    // holds pointers and growing it moves those, not the definitions. The reference has to be
    // taken before the move, which leaves d empty.
    template <class T>
    ParameterDefinition<T>& define(const DefinitionFields<T>& fields)
    {
        auto d = registered(*makeDefinition(fields), *context);
        ParameterDefinition<T>& ref = *d;
        definitions.push_back(std::move(d));
        return ref;
    }

    std::unique_ptr<LibContext> context;
    ObservedOwner owner;
    // Held by base pointer so that definitions of different value types share one list. Being
    // declared last, they are destroyed before the owner and the context they are registered in.
    std::vector<std::unique_ptr<ParameterDefinitionBase>> definitions;
};

struct ToStringCase {
    int value;
    const ControlLawStringFormat* format;
    const char* text;
};

TEST_F(ParameterText, EnumTextThenEndStopThenLaw)
{
    // Instance flags of 7 switch on the parameter itself and the use of both end labels.
    auto& d = define(DefinitionFields<int>{.min = -100, .max = 100, .defaultValue = 0, .step = 1,
                                           .law = "velmor.common.number", .name = "n", .flags = 0x10000,
                                           .instanceFlags = 7, .minOutText = "-inf", .maxOutText = "max"});
    d.setEnumList({"Off", "On"});
    Parameter<int> p(&d, 1, &owner.object());
    // The value 1 reads as On because it is an index into the list, while 5 and -1 are not and go
    // to the law. Fixed skips the enum list but not the labels, so -100 still gives -inf. A label
    // needs the exact limit: -99 is written as a number.
    const ToStringCase cases[] = {
        {1, &kPlainFormat, "On"},    {0, &kPlainFormat, "Off"},   {5, &kPlainFormat, "5"},
        {-1, &kPlainFormat, "-1"},   {1, &kFixedFormat, "1"},     {-100, &kPlainFormat, "-inf"},
        {-99, &kPlainFormat, "-99"}, {100, &kPlainFormat, "max"}, {-100, &kFixedFormat, "-inf"},
    };
    for (const ToStringCase& c : cases) {
        p.setValue(c.value, kUser, {});
        EXPECT_EQ(p.toString(kUser, *c.format, {}), c.text) << c.value;
    }
    // Clearing the flag on the parameter disables the label while its text stays in the
    // definition, so -100 falls through to the law.
    p.clearInstanceFlags(InstanceFlag::UseMinOut, kUser);
    p.setValue(-100, kUser, {});
    EXPECT_EQ(p.toString(kUser, kPlainFormat, {}), "-100") << "UseMinOut off";
}

TEST_F(ParameterText, DefinitionFormatOnRequest)
{
    auto& d = define(DefinitionFields<float>{.min = 0, .max = 10, .defaultValue = 1.23456f, .step = 0,
                                             .law = "velmor.common.float"});
    d.format = ControlLawStringFormat(2, 0x20000, ControlLawStringFormat::Auto, 0);
    // No value is set, so the default of 1.23456 is what gets formatted: in full with the caller's
    // format, as 1.23 with the definition's.
    Parameter<float> p(&d, 1, &owner.object());
    EXPECT_EQ(p.toString(kUser, kPlainFormat, {}), "1.23456");
    EXPECT_EQ(p.toString(kUser, kDefinitionFormat, {}), "1.23");

    auto& e = define(DefinitionFields<int>{.min = 0, .max = 1, .defaultValue = 1, .step = 1,
                                           .law = "velmor.common.number"});
    e.setEnumList({"no", "yes"});
    // The decision to skip enum texts looks at the format the caller passes. Setting Fixed here
    // must therefore not turn yes into 1.
    e.format.flags |= ControlLawStringFormat::Fixed;
    Parameter<int> q(&e, 2, &owner.object());
    EXPECT_EQ(q.toString(kUser, kDefinitionFormat, {}), "yes") << "fixed only in the definition's format";
}

TEST_F(ParameterText, EndStopsByType)
{
    auto& f = define(DefinitionFields<float>{.min = -10, .max = 10, .defaultValue = 0, .step = 0,
                                             .law = "velmor.common.float", .name = "f", .flags = 0x10000,
                                             .instanceFlags = 7, .minOutText = "low"});
    Parameter<float> p(&f, 1, &owner.object());
    p.setValue(std::nanf(""), kUser, {});
    // NaN compares false with every number, so a test written as "not above the minimum" would
    // wrongly take it for the end stop. What the law makes of NaN is left open; just the label is
    // ruled out.
    EXPECT_NE(p.toString(kUser, kPlainFormat, {}), "low");
    p.setValue(-10.0f, kUser, {});
    EXPECT_EQ(p.toString(kUser, kPlainFormat, {}), "low");

    auto& l = define(DefinitionFields<MDString>{.law = "velmor.common.dstring", .name = "l", .flags = 0x10000,
                                                .instanceFlags = 7, .minOutText = "none"});
    Parameter<MDString> list(&l, 2, &owner.object());
    list.setValue(MDString{"a", "b"}, kUser, {});
    EXPECT_EQ(list.toString(kUser, kPlainFormat, {}), "none") << "any list stands at the label";
}

TEST_F(ParameterText, WriteOnlyEnumTextsStayHiddenEvenWhenForced)
{
    auto& d = define(DefinitionFields<int>{.min = 0, .max = 1, .defaultValue = 1, .step = 1,
                                           .law = "velmor.common.number", .name = "w",
                                           .flags = 0x10000 | ParameterFlag::WriteOnly});
    d.setEnumList({"no", "yes"});
    Parameter<int> p(&d, 1, &owner.object());
    // Force does not open the enum path of a write-only parameter. The fixed format avoids that
    // path, and there force does let the value 1 through.
    EXPECT_THROW(p.toString(kUser, kPlainFormat, {.force = true}), SecurityException);
    EXPECT_EQ(p.toString(kUser, kFixedFormat, {.force = true}), "1");
}

TEST_F(ParameterText, TextsToValues)
{
    auto& d = define(DefinitionFields<int>{.min = -100, .max = 100, .defaultValue = 0, .step = 1,
                                           .law = "velmor.common.number", .name = "n", .flags = 0x10000,
                                           .instanceFlags = 7, .minOutText = "lowest"});
    d.setEnumList({"Off", "On"});
    Parameter<int> p(&d, 1, &owner.object());
    EXPECT_EQ(p.valueFromString("On").as<int>(), 1);
    // The end label works in both directions: the text that stands for the minimum reads back as
    // -100.
    EXPECT_EQ(p.valueFromString("lowest").as<int>(), -100);
    EXPECT_EQ(p.valueFromString("on").as<int>(), 0) << "the law reads no number";
    EXPECT_EQ(p.valueFromString("42").as<int>(), 42);
    EXPECT_EQ(p.formatAnyValue(AnyValue(1), kPlainFormat), "On");
    EXPECT_EQ(p.formatAnyValue(AnyValue(-1), kPlainFormat), "-1") << "-1 wraps to an index beyond the list";
    EXPECT_EQ(p.formatAnyValue(AnyValue(1), kFixedFormat), "1");
    // A double handed to an int parameter gives an empty text, and a float gives the number 0
    // below. Neither conversion throws on a foreign type.
    EXPECT_EQ(p.formatAnyValue(AnyValue(1.0), kPlainFormat), "") << "another type";
    EXPECT_DOUBLE_EQ(p.numberOf(AnyValue(1.0f)), 0.0);
    // Zero lies in the middle of -100..100: (0 + 100) / 200 is 0.5.
    EXPECT_DOUBLE_EQ(p.normalizedOf(AnyValue(0)), 0.5);
    EXPECT_EQ(p.valueFromNormalized(1.0).as<int>(), 100);

    auto& unset = define(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 0, .step = 1,
                                               .law = "velmor.common.number"});
    Parameter<int> q(&unset, 2, &owner.object());
    EXPECT_EQ(q.valueFromString("").as<int>(), 0) << "an unset label is never matched";
}

TEST_F(ParameterText, AccessAndKindFields)
{
    // The pairs show which flag wins: Const comes before ReadOnly, ReadOnly before WriteOnly, and
    // with none of them set the parameter is rw.
    struct AccessCase {
        std::uint32_t flags;
        const char* access;
    } cases[] = {{ParameterFlag::ReadOnly | ParameterFlag::Const, "c"},
                 {ParameterFlag::ReadOnly | ParameterFlag::WriteOnly, "ro"},
                 {ParameterFlag::WriteOnly, "wo"},
                 {0, "rw"}};
    for (const AccessCase& c : cases) {
        auto& d = define(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 3, .step = 1,
                                               .law = "velmor.common.number", .name = "n", .flags = c.flags});
        Parameter<int> p(&d, 1, &owner.object());
        std::string out;
        EXPECT_TRUE(p.describeAccess(out));
        EXPECT_EQ(out, c.access);
    }
}

struct FlagCase {
    std::uint32_t flags;
    bool enabled;
    const char* shortNames;
};

// Some names report a flag that is absent: nsip appears when InPreset is missing, and dis when the
// parameter is disabled. Sensor, Const and ReadOnly add nothing to the short names, which is why
// the third row gives an empty list.
const FlagCase kFlagNames[] = {
    {ParameterFlag::Sensor | ParameterFlag::Poll | ParameterFlag::InPreset, true, "[\"poll\"]"},
    {ParameterFlag::Sensor | ParameterFlag::Poll, false, "[\"poll\",\"nsip\",\"dis\"]"},
    {ParameterFlag::InPreset | ParameterFlag::Const | ParameterFlag::ReadOnly, true, "[]"},
    {ParameterFlag::InPreset | ParameterFlag::Lock | ParameterFlag::NoSubscribeAll | ParameterFlag::Unique |
         ParameterFlag::Imperial,
     true, "[\"lock\",\"nsub\",\"uni\",\"std\"]"},
};

TEST_F(ParameterText, FlagNamesInTableOrder)
{
    for (const FlagCase& c : kFlagNames) {
        auto& d = define(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 3, .step = 1,
                                               .law = "velmor.common.number", .name = "n", .flags = c.flags});
        Parameter<int> p(&d, 1, &owner.object());
        p.setEnabled(c.enabled, kUser);
        EXPECT_EQ(p.getFlagNamesJson(), c.shortNames);
        std::string out;
        // The return value tells whether there is anything to report. The text is written either
        // way, as [] when the list is empty.
        EXPECT_EQ(p.describeFlags(out), std::string(c.shortNames) != "[]");
        EXPECT_EQ(out, c.shortNames);
    }
    auto& d = define(DefinitionFields<int>{
        .min = 0, .max = 10, .defaultValue = 3, .step = 1, .law = "velmor.common.number", .name = "n",
        .flags = ParameterFlag::Const | ParameterFlag::Sensor | ParameterFlag::Event});
    Parameter<int> p(&d, 1, &owner.object());
    p.clearInstanceFlags(InstanceFlag::Enabled, kUser);
    std::vector<std::string> names;
    // With every bit set in the two masks the long names come out, including const and sensor,
    // which the short list leaves out. The cleared Enabled flag shows up as disabled, and the
    // instance flags follow those of the definition.
    p.appendFlagNames(names, 0, 0xFFFFFFFF, 0xFFFF);
    EXPECT_EQ(names, (std::vector<std::string>{"const", "sensor", "event", "disabled", "use-minout", "use_maxout"}));
}

TEST_F(ParameterText, EnumsTypeAndScale)
{
    // The limits act as indices into the five entries: 1..3 picks b, c and d, and 4..9 stops at
    // the last entry, e. A negative minimum gives an empty list instead of starting at 0.
    struct EnumsCase {
        int min;
        int max;
        const char* enums;
    } cases[] = {{1, 3, "[\"b\",\"c\",\"d\"]"}, {4, 9, "[\"e\"]"}, {-1, 9, "[]"}, {0, 0, "[\"a\"]"}};
    for (const EnumsCase& c : cases) {
        auto& d = define(DefinitionFields<int>{.min = c.min, .max = c.max, .defaultValue = c.min, .step = 1,
                                               .law = "velmor.common.number"});
        d.setEnumList({"a", "b", "c", "d", "e"});
        Parameter<int> p(&d, 1, &owner.object());
        std::string out;
        EXPECT_EQ(p.describeEnums(out), std::string(c.enums) != "[]") << c.min;
        EXPECT_EQ(out, c.enums) << c.min;
        EXPECT_TRUE(p.describeType(out));
        EXPECT_EQ(out, "enum");
        // An enum has no scale, so the call returns false, yet it still replaces the old text with
        // an empty list.
        EXPECT_FALSE(p.describeScale(out));
        EXPECT_EQ(out, "[]");
    }
    const std::pair<unsigned, const char*> types[] = {
        {TypeFloat32, "float"}, {TypeBlock, "block"}, {TypeString, "string"}, {TypeULong64, "integer"},
        {TypeBoolean, "boolean"}, {TypeDString, "dstring"}, {TypeNull, "null"}};
    for (const auto& [type, name] : types) {
        // Both factory calls return raw pointers that the caller must own. The definition is
        // declared first so that it outlives the parameter built on it.
        std::unique_ptr<ParameterDefinitionBase> d(createParameterDefinition(type, nullptr));
        std::unique_ptr<ParameterBase> p(d->createParameter(1, &owner.object()));
        std::string out;
        EXPECT_TRUE(p->describeType(out));
        EXPECT_EQ(out, name);
    }
}

TEST_F(ParameterText, ScaleMarks)
{
    auto& d = define(DefinitionFields<float>{.min = 0, .max = 10, .defaultValue = 0, .step = 0,
                                             .law = "velmor.common.float"});
    Parameter<float> p(&d, 1, &owner.object());
    std::string out;
    EXPECT_TRUE(p.describeScale(out));
    // Marks are pairs of a normalized position and a text. Without any marks of its own the
    // definition gets its two limits.
    EXPECT_EQ(out, "[0.0,\"0\",1.0,\"10\"]");
    // The property replaces the default marks and keeps the order it is written in. Spaces before
    // an entry are dropped and those after it stay, hence "5 ". The 20 lies above the maximum of
    // 10 and is left out, and 2.5 of 10 lands at 0.25.
    d.setProperty("XModel.ScaleMarks", AnyValue(MString("  0, 5 ,20,2.5")));
    EXPECT_TRUE(p.describeScale(out));
    EXPECT_EQ(out, "[0.0,\"0\",0.5,\"5 \",0.25,\"2.5\"]");
    // Here the limits come first and the law's marks inside the range follow: 20 of 50 is 0.4 and
    // 40 of 50 is 0.8.
    auto& percent = define(DefinitionFields<float>{.min = 0, .max = 50, .defaultValue = 0, .step = 0,
                                                   .law = "velmor.common.percent"});
    Parameter<float> q(&percent, 2, &owner.object());
    EXPECT_TRUE(q.describeScale(out));
    // The writer gives every position with 17 significant digits.
    EXPECT_EQ(out, "[0.0,\"0\",1.0,\"50\",0.40000000000000002,\"20\",0.80000000000000004,\"40\"]")
        << "the law's marks within the range";
}

TEST_F(ParameterText, NonNumericLimitsAreLeftOut)
{
    auto& s = define(DefinitionFields<MString>{.defaultValue = MString("hi"), .law = "velmor.common.string"});
    Parameter<MString> p(&s, 1, &owner.object());
    // Starts with some text so that the check below shows it was cleared, not merely left alone.
    std::string out = "x";
    EXPECT_FALSE(p.describeMin(out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(p.describeMax(out));
    std::vector<std::string> suffixes;
    std::vector<AnyValue> values;
    p.collectDescriptorValues(suffixes, values);
    EXPECT_EQ(suffixes, (std::vector<std::string>{".access", ".class", ".default", ".enabled", ".kind", ".type"}));
    // Suffixes and values run in parallel, so index 2 belongs to .default.
    EXPECT_EQ(values[2].as<MString>(), "hi");
}

TEST_F(ParameterText, PropertyFields)
{
    auto& d = define(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 3, .step = 1,
                                           .law = "velmor.common.number"});
    Parameter<int> p(&d, 1, &owner.object());
    std::string out;
    EXPECT_FALSE(p.describeName(out));
    EXPECT_FALSE(p.describeScope(out));
    EXPECT_FALSE(p.describeMetadata(out));
    EXPECT_EQ(out, "{}");
    // The definition has no scope yet, so the one from the owner's holder shows through. Once the
    // definition gets its own below, that one wins.
    owner.holder().setProperty(".scope", AnyValue(MString("device")));
    EXPECT_TRUE(p.describeScope(out));
    EXPECT_EQ(out, "device");
    d.setProperty(".scope", AnyValue(MString("own")));
    d.setProperty(".name", AnyValue(MString("Trim")));
    d.setProperty("unit", AnyValue(2.5));
    d.setProperty("a", AnyValue(1));
    EXPECT_TRUE(p.describeScope(out));
    EXPECT_EQ(out, "own");
    EXPECT_TRUE(p.describeName(out));
    EXPECT_EQ(out, "Trim");
    // Metadata is sorted by key, and its numbers are written as quoted texts. The .scope and .name
    // properties stay out of it.
    EXPECT_TRUE(p.describeMetadata(out));
    EXPECT_EQ(out, "{\"a\":\"1\",\"unit\":\"2.5\"}");

    std::vector<std::string> suffixes;
    std::vector<std::string> texts;
    // Fills two parallel lists sorted by suffix. The scope is set by now but is not among the
    // collected fields.
    p.collectDescriptorTexts(suffixes, texts);
    EXPECT_EQ(suffixes, (std::vector<std::string>{".access", ".class", ".default", ".enabled", ".kind", ".max",
                                                  ".metadata", ".min", ".name", ".scale", ".type"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"rw", "velmor.common.number", "3", "true", "param", "10",
                                               "{\"a\":\"1\",\"unit\":\"2.5\"}", "0", "Trim",
                                               "[0.0,\"0\",1.0,\"10\"]", "integer"}));
}

} // namespace parameter_text_test
} // namespace XModel
