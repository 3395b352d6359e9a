#pragma once

#include "Laws/UnitsFormatter.h"
#include "Types/Export.h"

#include <cstddef>
#include <string_view>

// The unit word sets of the built-in laws. Each is built on first use and
// lives until the library unloads, so a set exists before any law built at
// load copies it, whatever order the library's initialisers run in.
namespace XModel {

enum class UnitSet : int {
    Ohms,
    Amps,
    MilliAmps,
    DBFS,
    DB,
    DBu,
    DBPerSecond,
    SecondsPerDB,
    Degrees,
    Celsius,
    Fahrenheit,
    Feet,
    Metres,
    Hertz,
    Seconds,
    Milliseconds,
    DelayMilliseconds,
    Volts,
    MilliVolts,
    Octaves,
    Percent,
    Ratio,
    None,
};

inline constexpr std::size_t kUnitSetCount = 23;

// The five word lists of a set, in the order the formatter takes them:
// base, kilo, mega, milli, micro.
struct UnitSetLists {
    std::string_view name;
    std::string_view lists[5];
};

XMODEL_API const UnitSetLists& unitSetLists(UnitSet set);
XMODEL_API const UnitsFormatter& unitSet(UnitSet set);

inline const UnitsFormatter& UnitsOhms() { return unitSet(UnitSet::Ohms); }
inline const UnitsFormatter& UnitsAmps() { return unitSet(UnitSet::Amps); }
inline const UnitsFormatter& UnitsMilliAmps() { return unitSet(UnitSet::MilliAmps); }
inline const UnitsFormatter& UnitsDBFS() { return unitSet(UnitSet::DBFS); }
inline const UnitsFormatter& UnitsDB() { return unitSet(UnitSet::DB); }
inline const UnitsFormatter& UnitsDBu() { return unitSet(UnitSet::DBu); }
inline const UnitsFormatter& UnitsDBPerSecond() { return unitSet(UnitSet::DBPerSecond); }
inline const UnitsFormatter& UnitsSecondsPerDB() { return unitSet(UnitSet::SecondsPerDB); }
inline const UnitsFormatter& UnitsDegrees() { return unitSet(UnitSet::Degrees); }
inline const UnitsFormatter& UnitsCelsius() { return unitSet(UnitSet::Celsius); }
inline const UnitsFormatter& UnitsFahrenheit() { return unitSet(UnitSet::Fahrenheit); }
inline const UnitsFormatter& UnitsFeet() { return unitSet(UnitSet::Feet); }
inline const UnitsFormatter& UnitsMetres() { return unitSet(UnitSet::Metres); }
inline const UnitsFormatter& UnitsHertz() { return unitSet(UnitSet::Hertz); }
inline const UnitsFormatter& UnitsSeconds() { return unitSet(UnitSet::Seconds); }
inline const UnitsFormatter& UnitsMilliseconds() { return unitSet(UnitSet::Milliseconds); }
inline const UnitsFormatter& UnitsDelayMilliseconds() { return unitSet(UnitSet::DelayMilliseconds); }
inline const UnitsFormatter& UnitsVolts() { return unitSet(UnitSet::Volts); }
inline const UnitsFormatter& UnitsMilliVolts() { return unitSet(UnitSet::MilliVolts); }
inline const UnitsFormatter& UnitsOctaves() { return unitSet(UnitSet::Octaves); }
inline const UnitsFormatter& UnitsPercent() { return unitSet(UnitSet::Percent); }
inline const UnitsFormatter& UnitsRatio() { return unitSet(UnitSet::Ratio); }
inline const UnitsFormatter& UnitsNone() { return unitSet(UnitSet::None); }

} // namespace XModel
