/*
 * Holds the word lists of the built-in unit sets in one constant table and builds a formatter from
 * each row. Both lookups use the enumerator as the row number, so the rows must stay in the order
 * of UnitSet and kUnitSetCount must grow with them.
 */
#include "Laws/UnitSets.h"

#include <array>

namespace XModel {

namespace {

// The degree sign is the single byte 0xF8 of code page 437, as device
// class files spell it; the words are bytes, not UTF-8.
constexpr UnitSetLists kLists[kUnitSetCount] = {
    {"ohms", {"ohms,ohm,Ohms", "", "", "", ""}},
    {"A", {"A,a,amps,amperes", "", "", "", ""}},
    {"mA", {"mA,ma,milliamps,milliamperes", "", "", "", ""}},
    {"dBFS", {"dBFS,dbfs,dBfs,dbFS", "", "", "", ""}},
    {"dB", {"dB,db,dBs,dbs", "", "", "", ""}},
    {"dBu", {"dBu,dbu", "", "", "", ""}},
    {"dB/s", {"dB/s", "", "", "", ""}},
    {"s/dB", {"s/dB,s/db,secs/dB,secs/db", "", "", "ms/dB,ms/db,msecs/dB,msecs/db", ""}},
    {"Degrees", {"Degrees, degrees", "", "", "", ""}},
    {"degC", {"\xF8"
              "C,C,c",
              "", "", "", ""}},
    {"degF", {"\xF8"
              "F,F,f",
              "", "", "", ""}},
    {"ft", {"ft,FT", "", "", "", ""}},
    {"m", {"m,M,meter,metre", "km,KM", "", "", ""}},
    {"Hz", {"Hz,hz,hertz,Hertz", "kHz,KHz,khz,K,k,Khz", "MHz,mhz,M,m", "", ""}},
    {"s", {"s,S,secs", "", "", "ms,MS,m", "us,US,u"}},
    {"ms", {"ms,msecs", "", "", "", ""}},
    {"delay ms", {"ms,msecs", "s,secs", "", "us,usecs", "ns,nsecs"}},
    {"V", {"v,V,volts", "", "", "mv,mV,millivolts,milliVolts", "uv,uV,microvolts,microVolts"}},
    {"mV", {"mV,mv,milliVolts,millivolts", "", "", "", ""}},
    {"Oct", {"Oct,oct, Ocatave, octave", "", "", "", ""}},
    {"%", {"%", "", "", "", ""}},
    {"ratio", {":1", "", "", "", ""}},
    {"none", {"", "", "", "", ""}},
};

} // namespace

// Gives the raw lists without building any formatter. The argument must be a real enumerator, as
// it is used directly as an index.
const UnitSetLists& unitSetLists(UnitSet set)
{
    return kLists[static_cast<std::size_t>(set)];
}

const UnitsFormatter& unitSet(UnitSet set)
{
    // The first call for any set builds all of them, once, even if several threads arrive
    // together. Later calls only index the array, and the reference returned stays valid for
    // callers to keep or copy from.
    static const std::array<UnitsFormatter, kUnitSetCount> sets = [] {
        std::array<UnitsFormatter, kUnitSetCount> built;
        for (std::size_t i = 0; i < kUnitSetCount; ++i) {
            const auto& l = kLists[i].lists;
            built[i] = UnitsFormatter(l[0], l[1], l[2], l[3], l[4]);
        }
        return built;
    }();
    return sets[static_cast<std::size_t>(set)];
}

} // namespace XModel
