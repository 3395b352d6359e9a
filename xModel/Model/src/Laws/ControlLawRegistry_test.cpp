/*
 * Tests the registry together with the laws it is filled with. One group of tests checks names,
 * value types, marks, steps and out-values straight after registerBuiltInLaws. A second group
 * formats and reads back a table of float texts through expectLawTexts, once in the default locale
 * and once with a decimal comma. The rest follow a law's lifetime through replacing, clearing and
 * refilling. Each test builds its own registry, so no laws carry over between them.
 */
#include "Laws/ControlLawRegistry.h"

#include "Exceptions/ModelExceptions.h"
#include "Laws/ControlLaw.h"
#include "Laws/LogControlLaw.h"
#include "Laws/UnitSets.h"
#include "Laws/testsupport/FindLaw.h"
#include "Values/testsupport/CommaLocale.h"
#include "Laws/PlatformControlLaws.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace XModel {
namespace control_law_registry_test {

using F = ControlLawStringFormat;

// Also called while kLawTexts is initialized, before main; that works because the prefix is a
// compile-time constant and needs no initialization of its own.
std::string common(const std::string& word)
{
    return ControlLawRegistry::kBuiltInPrefix + word;
}

const char* const kPrefixedWords[] = {
    "null",        "boolean",     "byte",       "number",      "number64",       "float",
    "float64",     "string",      "dstring",    "block",       "enum",           "degrees",
    "ratio",       "switch",      "polarity",   "gate",        "mute",           "enable",
    "dtmfkey",     "lineargain",  "powergain",  "powergainnominusinf", "volts",  "millivolts",
    "ampere",      "milliampere", "ohms",       "minutes",     "seconds",        "ms",
    "duration",    "duration.m",  "duration.ms", "frequency",  "linearfrequency", "q",
    "octave",      "filterslope", "percent",    "speed",       "db.rate",        "LineardBu",
    "db",          "dbwithminusinf", "dbu",     "dbfs",        "tempC",          "tempF",
    "Delay",       "delay.s",     "delay.ms",   "delay.ft",    "delay.m",        "delay.tempC",
    "delay.tempF", "delay.feet",  "delay.meter", "enabled",    "url",            "logic",
    "password",    "ipv4",        "ipv6",       "routerpath",  "hostname",       "guid",
    "version",     "datetime",    "email",      "mac",         "devicestate",    "qnid",
    "date",        "time",        "poidxchannelnumpair",
};

// Several words occur in both lists and name different laws: the prefixed "number" is a TypeLong
// law, while the plain one is TypeFloat64.
const char* const kWholeNames[] = {"string", "dstring", "number", "integer", "boolean", "enum", "byte_array",
                                   "audinate.device.name"};

TEST(ControlLawRegistry, HoldsExactlyTheBuiltInNames)
{
    ControlLawRegistry r;
    EXPECT_FALSE(r.isFilled());
    r.registerBuiltInLaws();
    EXPECT_TRUE(r.isFilled());
    std::set<std::string> expected;
    for (const char* w : kPrefixedWords)
        expected.insert(common(w));
    for (const char* w : kWholeNames)
        expected.insert(w);
    // 75 prefixed words and 8 whole names make 83. A word listed twice would shrink the set and
    // stop the test here, before a comparison that would be misleading.
    ASSERT_EQ(expected.size(), ControlLawRegistry::kBuiltInCount);
    const auto names = r.names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    for (const std::string& name : expected)
        EXPECT_TRUE(r.contains(name)) << name;
}

TEST(ControlLawRegistry, FillingAgainKeepsTheSameLaws)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    const ControlLawBase* before = &r.find(common("db"));
    r.registerBuiltInLaws();
    // Comparing addresses shows that the second call left the law object in place; an equal law
    // built anew would fail. The retired count of 0 below confirms that no name was registered
    // again.
    EXPECT_EQ(&r.find(common("db")), before);
    EXPECT_EQ(r.size(), ControlLawRegistry::kBuiltInCount);
    EXPECT_EQ(r.retiredCount(), 0u);
}

TEST(ControlLawRegistry, NamesAreExactAndMissingOnesThrowWithTheName)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    // The first two differ from registered names only in case ("Delay", "LineardBu"), and
    // "percent" exists only with the prefix.
    for (const std::string& name : {common("delay"), common("lineardbu"), std::string("percent"), std::string("")}) {
        EXPECT_FALSE(r.contains(name));
        // The exception is caught by hand because its message must be compared as well, which
        // EXPECT_THROW does not do. Reaching ADD_FAILURE means find returned, and the loop still
        // goes on to the next name.
        try {
            r.find(name);
            ADD_FAILURE() << name << " was found";
        } catch (const BadParameterTypeException& e) {
            EXPECT_EQ(std::string(e.what()), "Parameter type missmatch. Parameter name = " + name);
        }
    }
}

TEST(ControlLawRegistry, ValueTypesOfTheLaws)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    struct {
        std::string name;
        unsigned type;
    } cases[] = {
        {common("null"), TypeNull},       {common("boolean"), TypeBoolean}, {common("byte"), TypeByte},
        {common("number"), TypeLong},     {common("number64"), TypeLong64}, {common("float64"), TypeFloat64},
        {common("block"), TypeBlock},     {common("enum"), TypeULong},      {common("switch"), TypeBoolean},
        {common("logic"), TypeFloat64},   {common("routerpath"), TypeDString}, {common("qnid"), TypeString},
        {"number", TypeFloat64},          {"integer", TypeLong64},          {"byte_array", TypeBlock},
        {"dstring", TypeDString},         {"audinate.device.name", TypeString},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.find(c.name).getValueType(), c.type) << c.name;
}

TEST(ControlLawRegistry, MarksDefaultStepsAndOutValues)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    // An assertion, not an expectation, since the next two lines index the vector and would read
    // past its end if marks were missing.
    ASSERT_EQ(r.find(common("boolean")).getScaleMarks().size(), 2u);
    EXPECT_EQ(r.find(common("boolean")).getScaleMarks()[0].as<MString>(), "false");
    EXPECT_EQ(r.find(common("boolean")).getScaleMarks()[1].as<MString>(), "true");
    EXPECT_EQ(r.find(common("null")).getScaleMarks().at(0).as<MString>(), "null");
    // The plain "boolean" is a separate law from the prefixed one above and has no marks of its
    // own.
    EXPECT_TRUE(r.find("boolean").getScaleMarks().empty());
    EXPECT_TRUE(r.find(common("enabled")).getScaleMarks().empty());

    EXPECT_EQ(r.find(common("enum")).getDefaultStep().as<unsigned int>(), 1u);
    EXPECT_EQ(r.find("enum").getDefaultStep().as<unsigned int>(), 0u);
    // findLaw asks for the numerical type here, so the plain "enum" is a snapping law with step 0.
    // The prefixed one has default step 1 but is not of that type, hence the null cast below.
    EXPECT_DOUBLE_EQ(testsupport::findLaw<NumericalControlLaw<unsigned int>>(r, "enum").step(), 0.0);
    EXPECT_EQ(dynamic_cast<const NumericalControlLaw<unsigned int>*>(&r.find(common("enum"))), nullptr);

    // Here inUse tells that the law itself defines a min-out value. Whether a conversion applies
    // it also depends on the useMinOut flag the caller passes.
    const OutValueBase& inf = r.find(common("powergain")).getMinOut();
    EXPECT_TRUE(inf.inUse);
    EXPECT_EQ(inf.text, "-inf");
    EXPECT_FLOAT_EQ(inf.getAnyValue().as<float>(), -1000);
    // The spelling differs from powergain's "-inf" in the capital I, and the comparison is exact.
    EXPECT_EQ(r.find(common("dbwithminusinf")).getMinOut().text, "-Inf");
    EXPECT_FALSE(r.find(common("powergainnominusinf")).getMinOut().inUse);
    EXPECT_FALSE(r.find(common("db")).getMinOut().inUse);

    const auto& lin = r.find(common("linearfrequency")).getScaleMarks();
    // Must hold before lin[3] is read below.
    ASSERT_EQ(lin.size(), 10u);
    EXPECT_FLOAT_EQ(lin[3].as<float>(), 20000);
    EXPECT_EQ(r.find(common("percent")).getScaleMarks().size(), 7u);
}

struct LawText {
    std::string name;
    float value;
    const char* text;
    // False where rounding loses digits: 9999 shows as "10.00 kHz", which would read back as
    // 10000.
    bool readsBack;
};

// Texts of float laws in their own formats, and whether the text reads back
// to the value.
const LawText kLawTexts[] = {
    {common("lineargain"), 3, "3.00 dB", true},
    {common("db"), 3, "3.0 dB", true},
    {common("tempC"), 3, "3 \xF8"
                         "C",
     true},
    {common("linearfrequency"), 1500, "1.5 kHz", true},
    {common("volts"), 0.25f, "250.0 mv", true},
    {common("octave"), 0.5f, "0.5 Oct", true},
    {common("percent"), 12.5f, "12.5 %", true},
    {common("powergain"), -1000, "-inf", true},
    {common("frequency"), 9999, "10.00 kHz", false},
    {common("frequency"), 2500, "2.50 kHz", true},
    {common("ratio"), 4, "4 :1", true},
    {common("seconds"), 3725.5f, "1 h 2 m 5.50 s", true},
    {common("minutes"), 90.25f, "1 h 30.25 m", true},
    {common("duration"), 0.25f, "250.00 ms", true},
    {common("delay.ms"), 0.0125f, "12.5 ms", true},
    {common("delay.m"), 3.5f, "3.5 m", true},
    {"velmor.ctrlaw.peq-gain", -3.5f, "-3.50 dB", true},
    {"velmor.ctrlaw.log.duration", 1.5f, "1.50 s", true},
};

// Needs the platform laws registered too, because the table and the last lookup use
// "velmor.ctrlaw." names that the built-in fill does not add.
void expectLawTexts(const ControlLawRegistry& r)
{
    // UseLawFormat brings in the number format of the law under test, and Auto lets the value's
    // size choose the prefix: 0.25 volts gives "250.0 mv", 1500 Hz gives "1.5 kHz".
    const F f(0, F::UseLawFormat, F::Auto, 0);
    for (const LawText& c : kLawTexts) {
        const auto& law = testsupport::findLaw<ControlLaw<float>>(r, c.name);
        // The law's own ends serve as the parameter range. The min-out flag is on so that -1000 in
        // powergain shows as "-inf"; laws without a min-out value print plain numbers. Duration
        // laws split the value instead: 3725.5 s is 3600 + 2 x 60 + 5.5, so "1 h 2 m 5.50 s".
        EXPECT_EQ(law.valueToText(c.value, law.minValue(), law.maxValue(), true, false, f), c.text) << c.name;
        if (c.readsBack) {
            EXPECT_FLOAT_EQ(law.textToValue(c.text), c.value) << c.name;
        }
    }
    const auto& logic = testsupport::findLaw<ControlLaw<double>>(r, common("logic"));
    // This law stores a fraction and displays it times 100, so 0.125 reads "12.5 %". The percent
    // law in the table stores 12.5 for the same text.
    EXPECT_EQ(logic.valueToText(0.125, 0, 1, false, false, f), "12.5 %");
    EXPECT_DOUBLE_EQ(logic.textToValue("12.5 %"), 0.125);
    const auto& seconds = testsupport::findLaw<ControlLaw<double>>(r, "velmor.ctrlaw.doubleprecision.duration.seconds");
    EXPECT_EQ(seconds.valueToText(1.25, 0, 0, false, false, f), "1.25 s");
    EXPECT_DOUBLE_EQ(seconds.textToValue("1.25 s"), 1.25);
}

TEST(ControlLawRegistry, NumberTextsOfTheLaws)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    zorva::registerControlLaws(&r);
    expectLawTexts(r);
    const auto& password = testsupport::findLaw<ControlLaw<MString>>(r, common("password"));
    EXPECT_TRUE(password.masksValues());
    // Six letters give eight asterisks, so the mask does not show the length of the value.
    EXPECT_EQ(password.valueToText(MString("secret"), MString(), MString(), false, false, F()), "********");
}

TEST(ControlLawRegistry, NumberTextsDoNotFollowTheHostLocale)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    zorva::registerControlLaws(&r);
    // Declared after the laws are registered and kept to the end of the scope, so that both the
    // formatting and the parsing below run while the comma locale is set.
    testsupport::CommaLocale comma;
    // A host without such a locale cannot test anything here, so the test reports a skip, not a
    // pass.
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma can be set";
    // Expects the same texts with decimal points as the previous test; a conversion that followed
    // the locale would print "3,00 dB" or stop reading "12.5" at the point.
    expectLawTexts(r);
    F format;
    // Number formats have to survive the locale as well: the text is parsed and written back, and
    // must come out unchanged.
    format.fromString(".2fU[m]");
    EXPECT_EQ(format.text(), ".2fU[m]");
}

TEST(ControlLawRegistry, ReplacedLawStaysAliveUntilCleared)
{
    ControlLawRegistry r;
    r.registerBuiltInLaws();
    const ControlLawBase& old = r.find(common("db"));
    auto fresh = std::make_unique<ControlLaw<float>>(UnitsDB(), -1.0f, 1.0f);
    // Taken before the move, which leaves fresh null.
    const ControlLawBase* freshAddress = fresh.get();
    r.registerLaw(std::move(fresh), common("db"));
    EXPECT_EQ(&r.find(common("db")), freshAddress);
    EXPECT_EQ(r.retiredCount(), 1u);
    // A definition that resolved the old law can still use it.
    EXPECT_EQ(old.getMinValue().as<float>(), -1000.0f);
    r.clear();
    EXPECT_FALSE(r.isFilled());
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.retiredCount(), 0u);
    EXPECT_THROW(r.find(common("db")), BadParameterTypeException);
}

TEST(ControlLawRegistry, ClearOfAnUnfilledRegistryKeepsItsLaws)
{
    ControlLawRegistry r;
    r.registerLaw(std::make_unique<ControlLaw<int>>(UnitsNone(), 0, 1), "x");
    r.registerLaw(nullptr, "y");
    // Does nothing to the laws, because registering one by hand does not mark the registry as
    // filled.
    r.clear();
    EXPECT_TRUE(r.contains("x"));
    EXPECT_FALSE(r.contains("y"));
    r.registerBuiltInLaws();
    // The extra one is "x", which survived the clear and shares no name with a built-in law.
    EXPECT_EQ(r.size(), ControlLawRegistry::kBuiltInCount + 1);
    // Now that the registry is filled, clear removes everything, including the hand-registered
    // "x".
    r.clear();
    EXPECT_EQ(r.size(), 0u);
    r.registerBuiltInLaws();
    // Works because clear also reset the filled flag; otherwise the call would return at once and
    // leave the registry empty.
    EXPECT_EQ(r.size(), ControlLawRegistry::kBuiltInCount) << "a cleared registry fills again";
}

TEST(ControlLawRegistry, RecordsItsOwner)
{
    ControlLawRegistry r;
    // Any distinct address will do, since the registry stores the pointer and hands it back
    // without following it. It must not be dereferenced here, as no LibContext lives there.
    auto* owner = reinterpret_cast<LibContext*>(&r);
    r.registerBuiltInLaws(owner);
    EXPECT_EQ(r.owner(), owner);
}

} // namespace control_law_registry_test
} // namespace XModel
