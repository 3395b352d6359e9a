/*
 * Checks the previews of a parameter set: what value a text, a number, a normalized number or a
 * variant would become, with nothing stored. The fixture holds a context, an owner that counts
 * hook calls, and four definitions; each of its tests builds parameters on that owner and previews
 * as kUser or kStranger. Results come back as a PeekResult, or as a PeekReport with number,
 * normalized value and text. The last test skips the conversion and hands ready results to
 * makePeekReport, to pin down how a value is turned into the parameter's type.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/ParameterTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace XModel {
namespace parameter_peek_test {

using namespace testsupport;

class ParameterPeek : public ::testing::Test {
protected:
    ParameterPeek() : context(testsupport::makeContext()), owner(context.get())
    {
        owner.grant(7, 3);
        levels = registered(*makeDefinition(DefinitionFields<int>{.min = 0, .max = 2, .defaultValue = 0, .step = 1,
                                                                  .law = "velmor.common.number"}), *context);
        // The list is set on the registered definition, after the copy was made. A text's position
        // is its value, as the minimum is 0: "Mid" gives 1 and "High" gives 2.
        levels->setEnumList({"Low", "Mid", "High"});
        numbers = registered(*makeDefinition(DefinitionFields<int>{.min = 0, .max = 100, .defaultValue = 10, .step = 5,
                                                                   .law = "velmor.common.number"}), *context);
        gain = registered(*makeDefinition(DefinitionFields<float>{.min = -10, .max = 10, .defaultValue = 0,
                                                                  .step = 0.5f,
                                                                  .law = "velmor.common.float"}), *context);
        text = registered(*makeDefinition(DefinitionFields<MString>{.law = "velmor.common.string"}), *context);
    }

    // No preview stores anything or reports a change.
    void expectNothingStored(const Parameter<int>& p, int value)
    {
        EXPECT_EQ(p.storedValue(), value);
        // The counters belong to the owner, so they cover every preview made before this call,
        // also those of other parameters on the same owner. AboutToChange is not looked at here;
        // the refused-access test checks it separately.
        EXPECT_EQ(owner.count(Hook::OverrideSet), 0u);
        EXPECT_EQ(owner.count(Hook::Changed), 0u);
    }

    std::unique_ptr<LibContext> context;
    ObservedOwner owner;
    std::unique_ptr<ParameterDefinition<int>> levels;
    std::unique_ptr<ParameterDefinition<int>> numbers;
    std::unique_ptr<ParameterDefinition<float>> gain;
    std::unique_ptr<ParameterDefinition<MString>> text;
};

struct PeekTextCase {
    const char* text;
    bool ok;
    int value;
};

TEST_F(ParameterPeek, TextsThroughTheEnumListOnly)
{
    Parameter<int> p(levels.get(), 1, &owner.object());
    // With an enum list a text must match an entry exactly: another case or a trailing blank
    // fails, and "1" is not taken as the number 1.
    const PeekTextCase cases[] = {{"Mid", true, 1}, {"High", true, 2}, {"mid", false, 0}, {"Mid ", false, 0},
                                  {"1", false, 0}};
    for (const PeekTextCase& c : cases) {
        const PeekResult r = p.peekSetValueFromString(c.text, kUser);
        EXPECT_EQ(r.ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.value.as<int>(), c.value) << c.text;
        } else {
            // A failed preview carries an unsigned 64-bit zero, not a value of the parameter's int
            // type, so ok has to be looked at before the value is used.
            EXPECT_EQ(r.value.getType(), TypeULong64) << c.text;
            EXPECT_EQ(r.value.as<unsigned long long>(), 0u) << c.text;
        }
    }
    expectNothingStored(p, 0);
}

TEST_F(ParameterPeek, ConstrainedLikeASetWhileTheOwnerIsActive)
{
    Parameter<int> p(numbers.get(), 1, &owner.object());
    // With range 0 to 100 and step 5, 512 is cut to 100, 37 becomes 35, and a normalized 0.5
    // becomes 50. peekAnyValue writes its result back into the argument.
    EXPECT_EQ(p.peekSetValueFromString("512", kUser).value.as<int>(), 100);
    EXPECT_EQ(p.peekSetValueFromNumber(37, kUser).value.as<int>(), 35) << "snapped to 5";
    EXPECT_EQ(p.peekSetValueFromNormalized(0.5, kUser).value.as<int>(), 50);
    AnyValue v(1000);
    EXPECT_TRUE(p.peekAnyValue(v, kUser));
    EXPECT_EQ(v.as<int>(), 100);
    EXPECT_DOUBLE_EQ(p.peekNormalized(AnyValue(1000), kUser), 1.0);
    // An inactive owner switches off limits and steps: 200 normalizes to 200 / 100 = 2.0, beyond
    // the usual 1.0, and 37 stays 37.
    owner.object().setOwnActive(false);
    EXPECT_DOUBLE_EQ(p.peekNormalized(AnyValue(200), kUser), 2.0) << "raw while inactive";
    EXPECT_EQ(p.peekSetValueFromNumber(37, kUser).value.as<int>(), 37);
    expectNothingStored(p, 10);
    // These two calls want the parameter's exact type: a float for an int parameter throws,
    // although peekSetValueFromNumber converts the number it is given.
    AnyValue wrong(1.0f);
    EXPECT_THROW(p.peekAnyValue(wrong, kUser), BadParameterTypeException);
    EXPECT_THROW(p.peekNormalized(wrong, kUser), BadParameterTypeException);
}

TEST_F(ParameterPeek, RefusedReadAccessIsReportedByEveryPreview)
{
    Parameter<int> p(numbers.get(), 1, &owner.object());
    Parameter<int> e(levels.get(), 2, &owner.object());
    Parameter<MString> s(text.get(), 3, &owner.object());
    EXPECT_FALSE(p.peekSetValueFromNumber(3, kStranger).ok);
    EXPECT_FALSE(p.peekSetValueFromNormalized(0.5, kStranger).ok);
    EXPECT_FALSE(p.peekSetValueFromString("3", kStranger).ok);
    EXPECT_FALSE(e.peekSetValueFromString("Mid", kStranger).ok) << "the enum path too";
    EXPECT_FALSE(s.peekSetValueFromString("x", kStranger).ok);
    EXPECT_FALSE(p.peekSetValueFromVariant(AnyValue(3), kStranger).valid);
    // The refused value stays 1000 and is not cut to 100. peekNormalized returns a bare double
    // without a flag, and reports the refusal by an exception.
    AnyValue v(1000);
    EXPECT_FALSE(p.peekAnyValue(v, kStranger));
    EXPECT_EQ(v.as<int>(), 1000);
    EXPECT_THROW(p.peekNormalized(AnyValue(3), kStranger), SecurityException);
    expectNothingStored(p, 10);
    EXPECT_EQ(owner.count(Hook::AboutToChange), 0u);
}

TEST_F(ParameterPeek, TextParametersConvertTextsOnly)
{
    Parameter<MString> s(text.get(), 1, &owner.object());
    EXPECT_FALSE(s.peekSetValueFromNumber(2, kUser).ok);
    EXPECT_FALSE(s.peekSetValueFromNormalized(0.5, kUser).ok);
    const PeekResult r = s.peekSetValueFromString("abc", kUser);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value.as<MString>(), "abc");
    EXPECT_FALSE(s.peekSetValueFromVariant(AnyValue(2.0), kUser).valid) << "numbers do not become texts";
    const PeekReport report = s.peekSetValueFromVariant(AnyValue(MString("abc")), kUser);
    EXPECT_TRUE(report.valid);
    EXPECT_EQ(report.text, "abc");
    // Zero here means that a text has no number, not that the number is 0; valid is true all the
    // same.
    EXPECT_EQ(report.number, 0.0);
    EXPECT_EQ(report.normalized, 0.0);
}

TEST_F(ParameterPeek, VariantsPickTheNumberOrTheTextPath)
{
    Parameter<float> g(gain.get(), 1, &owner.object());
    // A bool takes the number path as 1, and (1 + 10) / 20 gives 0.55. The text "2.50" is parsed
    // first and the report's text made from the value, hence "2.5".
    PeekReport r = g.peekSetValueFromVariant(AnyValue(true), kUser);
    ASSERT_TRUE(r.valid);
    EXPECT_DOUBLE_EQ(r.number, 1.0);
    EXPECT_DOUBLE_EQ(r.normalized, 0.55);
    r = g.peekSetValueFromVariant(AnyValue(MString("2.50")), kUser);
    ASSERT_TRUE(r.valid);
    EXPECT_DOUBLE_EQ(r.number, 2.5);
    EXPECT_EQ(r.text, "2.5");
    r = g.peekSetValueFromVariant(AnyValue(30.0), kUser);
    EXPECT_DOUBLE_EQ(r.number, 10.0) << "constrained";
}

TEST(PeekReport, Examples)
{
    ObservedOwner owner;
    auto u = makeDefinition(DefinitionFields<unsigned int>{.min = 0u, .max = 4294967295u, .defaultValue = 0u, .step = 0u});
    Parameter<unsigned int> wide(u.get(), 1, &owner.object());
    PeekReport r = makePeekReport(wide, {true, AnyValue(4294967295.0)});
    EXPECT_TRUE(r.valid);
    EXPECT_DOUBLE_EQ(r.number, 4294967295.0) << "not wrapped";
    EXPECT_DOUBLE_EQ(r.normalized, 1.0);

    auto s = makeDefinition(DefinitionFields<short>{.min = -32768, .max = 32767, .defaultValue = 0, .step = 0});
    Parameter<short> narrow(s.get(), 2, &owner.object());
    // The value is converted to short without being held to the maximum 32767: 40000 - 65536 =
    // -25536. The text is made from that converted value too.
    r = makePeekReport(narrow, {true, AnyValue(40000.0)});
    EXPECT_DOUBLE_EQ(r.number, -25536.0) << "the low 16 bits of 40000";
    EXPECT_EQ(r.text, makePeekReport(narrow, {true, AnyValue(static_cast<short>(-25536))}).text);

    auto b = makeDefinition(DefinitionFields<bool>{.min = false, .max = true, .defaultValue = false, .step = false});
    Parameter<bool> flag(b.get(), 3, &owner.object());
    EXPECT_DOUBLE_EQ(makePeekReport(flag, {true, AnyValue(0.5)}).number, 1.0);
    EXPECT_DOUBLE_EQ(makePeekReport(flag, {true, AnyValue(0.0)}).number, 0.0);
    // For a bool, whatever differs from zero counts as true, and NaN does.
    EXPECT_DOUBLE_EQ(makePeekReport(flag, {true, AnyValue(std::nan(""))}).number, 1.0);

    // When ok is false the value is ignored: the 1.0 does not show in any field.
    r = makePeekReport(flag, {false, AnyValue(1.0)});
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.number, 0.0);
    EXPECT_EQ(r.normalized, 0.0);
    EXPECT_EQ(r.text, "");

    auto l = makeDefinition(DefinitionFields<long long>{.min = 0, .max = 1LL << 62, .defaultValue = 0, .step = 0});
    Parameter<long long> big(l.get(), 4, &owner.object());
    // 2^53 + 1 is the first whole number a double cannot hold, so the number falls to 2^53 while
    // the text is made from the integer.
    r = makePeekReport(big, {true, AnyValue((1LL << 53) + 1)});
    EXPECT_EQ(r.text, "9007199254740993") << "the text keeps every digit";
    EXPECT_DOUBLE_EQ(r.number, 9007199254740992.0) << "the number goes through a double";
}

} // namespace parameter_peek_test
} // namespace XModel
