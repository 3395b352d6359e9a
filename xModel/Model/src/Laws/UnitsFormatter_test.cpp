/*
 * Checks how word lists become shown words and accepted words, first on the built-in sets and then
 * on small formatters made for one rule each. The alias table looks words up in several sets,
 * because the same word can mean a different kind in each.
 */
#include "Laws/UnitSets.h"
#include "Laws/UnitsFormatter.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

using K = UnitsFormatter::Kind;

TEST(UnitsFormatter, FirstWordOfEachListIsShownAndEveryWordIsAccepted)
{
    const UnitsFormatter& hz = UnitsHertz();
    EXPECT_EQ(hz.unitText(K::None), "Hz");
    EXPECT_EQ(hz.unitText(K::Kilo), "kHz");
    EXPECT_EQ(hz.unitText(K::Mega), "MHz");
    EXPECT_FALSE(hz.hasUnitText(K::Milli));
    EXPECT_FALSE(hz.hasUnitText(K::Micro));
    // Auto is a valid index that no list fills, while 7 and -1 below lie outside the kinds; all of
    // them answer without a text.
    EXPECT_FALSE(hz.hasUnitText(K::Auto));
    // Four base words, six for kilo and four for mega.
    EXPECT_EQ(hz.wordCount(), 14u);
    EXPECT_EQ(hz.unitSuffix(K::Kilo), " kHz");
    EXPECT_EQ(hz.unitSuffix(K::Milli), "");
    EXPECT_EQ(hz.unitSuffix(7), "");
    EXPECT_FALSE(hz.hasUnitText(-1));
}

// The known flag is needed beside the kind, since a base word and an unknown word both give None.
struct AliasCase {
    UnitSet set;
    const char* word;
    int kind;
    bool known;
};

// The sets are separate: each law reads a word in its own sense, and a word
// the set does not hold belongs to the base unit.
const AliasCase kAliases[] = {
    {UnitSet::Hertz, "m", K::Mega, true},
    {UnitSet::Hertz, "M", K::Mega, true},
    {UnitSet::Hertz, "k", K::Kilo, true},
    {UnitSet::Hertz, "KHZ", K::None, false},
    {UnitSet::Seconds, "m", K::Milli, true},
    {UnitSet::Seconds, "u", K::Micro, true},
    {UnitSet::Seconds, "S", K::None, true},
    {UnitSet::Milliseconds, "s", K::None, false},
    {UnitSet::DelayMilliseconds, "s", K::Kilo, true},
    {UnitSet::DelayMilliseconds, "ns", K::Micro, true},
    {UnitSet::Octaves, " octave", K::None, true},
    {UnitSet::Octaves, " Ocatave", K::None, true},
    {UnitSet::Octaves, "octave", K::None, false},
    {UnitSet::Degrees, " degrees", K::None, true},
    {UnitSet::Degrees, "degrees", K::None, false},
    {UnitSet::Celsius, "\xF8"
                       "C",
     K::None, true},
    {UnitSet::Celsius, "c", K::None, true},
    {UnitSet::Fahrenheit, "\xF8"
                          "F",
     K::None, true},
    {UnitSet::Metres, "km", K::Kilo, true},
    {UnitSet::Volts, "uV", K::Micro, true},
    {UnitSet::Volts, "mV", K::Milli, true},
    {UnitSet::SecondsPerDB, "msecs/db", K::Milli, true},
    {UnitSet::Ratio, ":1", K::None, true},
    {UnitSet::None, "", K::None, false},
};

TEST(UnitSets, AliasesMapToTheirSetsKinds)
{
    for (const AliasCase& c : kAliases) {
        const UnitsFormatter& f = unitSet(c.set);
        EXPECT_EQ(f.prefixOf(c.word), c.kind) << unitSetLists(c.set).name << " " << c.word;
        EXPECT_EQ(f.knowsUnit(c.word), c.known) << unitSetLists(c.set).name << " " << c.word;
    }
}

TEST(UnitSets, DegreeWordsAreTwoBytesAndShownFirst)
{
    // The literal is split because C and F are hexadecimal digits: written together, the escape
    // would take the letter in as part of its number.
    EXPECT_EQ(UnitsCelsius().unitText(K::None), std::string("\xF8"
                                                            "C"));
    EXPECT_EQ(UnitsCelsius().unitText(K::None).size(), 2u);
    EXPECT_EQ(UnitsFahrenheit().unitText(K::None), std::string("\xF8"
                                                               "F"));
}

TEST(UnitSets, EmptySetHasNoTextInAnyKind)
{
    // The loop includes Auto, so every valid index is covered.
    for (int kind = 0; kind < UnitsFormatter::kKinds; ++kind)
        EXPECT_FALSE(UnitsNone().hasUnitText(kind)) << kind;
    EXPECT_EQ(UnitsNone().wordCount(), 0u);
}

TEST(UnitsFormatter, WordListedTwiceBelongsToTheLaterList)
{
    // Order of filling: base, kilo, mega, milli, micro.
    const UnitsFormatter f("x,y", "y", "", "x", "");
    // The map ends with x under Milli, from the fourth list, and y under Kilo, from the second;
    // neither stays with the base list that named them first.
    EXPECT_EQ(f.prefixOf("x"), K::Milli);
    EXPECT_EQ(f.prefixOf("y"), K::Kilo);
    // The word shown stays the first of each list.
    EXPECT_EQ(f.unitText(K::None), "x");
    EXPECT_EQ(f.unitText(K::Milli), "x");
}

TEST(UnitsFormatter, EmptyWordsAreSkippedAndBlanksKept)
{
    // Two words remain, "a" and " b". The leading commas must not make an empty word the shown
    // one, and the blank stays part of the second word.
    const UnitsFormatter f(",,a, b,,", "", "", "", "");
    EXPECT_EQ(f.wordCount(), 2u);
    EXPECT_EQ(f.unitText(K::None), "a");
    EXPECT_TRUE(f.knowsUnit(" b"));
    EXPECT_FALSE(f.knowsUnit("b"));
}

TEST(UnitsFormatter, CopiesAreIndependent)
{
    // A copy by value, not a reference: assigning to a reference would be refused here, and the
    // shared dB set must still show "dB" after the copy has been overwritten.
    UnitsFormatter copy = UnitsDB();
    copy = UnitsHertz();
    EXPECT_EQ(copy.unitText(K::None), "Hz");
    EXPECT_EQ(UnitsDB().unitText(K::None), "dB");
}

} // namespace
} // namespace XModel
