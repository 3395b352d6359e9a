#include "Stream/JsonStringArchive.h"

#include "Compiler/Core/ResourceSet.h"

#include "CompilerSurface/PackageBlocks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace XModel {

namespace Resource {

namespace {

// In a map in name order, the first entry from `from` on whose name is not
// before `name`; `found` tells whether it is that name. Names taken in order
// go through the map once.
template <typename Map, typename Iterator>
Iterator walkTo(Map& map, Iterator from, const std::string& name, bool& found)
{
    int order = 1;
    while (from != map.end() && (order = from->first.compare(name)) < 0)
        ++from;
    found = from != map.end() && order == 0;
    return from;
}

// The entry of a name, walked to from `from`, or placed there with the value given.
template <typename Map>
typename Map::iterator entryFrom(Map& map, typename Map::iterator from, const std::string& name,
                                 const typename Map::mapped_type& placed)
{
    bool found = false;
    from = walkTo(map, from, name, found);
    return found ? from : map.emplace_hint(from, name, placed);
}

void requireMergeableUnits(const Size& into, const Size& from)
{
    // Both in name order: one walk along `into` finds every name.
    auto it = into.units.begin();
    for (const auto& [name, unit] : from.units) {
        bool found = false;
        it = walkTo(into.units, it, name, found);
        if (found && it->second != unit)
            throw std::runtime_error("XModel::Resource::Size units cannot be merged");
    }
}

} // namespace

void merge(Size& into, const Size& from)
{
    requireMergeableUnits(into, from);
    // A unit already there is the same.
    for (const auto& [name, unit] : from.units)
        into.units.try_emplace(name, unit);
}

Size Size::operator+(const Size& other) const
{
    Size result = *this;
    result += other;
    return result;
}

Size Size::operator-() const
{
    Size result = *this;
    for (auto& entry : result.amounts)
        entry.second = -entry.second;
    return result;
}

Size Size::operator*(double x) const
{
    Size result = *this;
    for (auto& entry : result.amounts)
        entry.second *= x;
    return result;
}

Size Size::operator/(double x) const
{
    Size result = *this;
    for (auto& entry : result.amounts)
        entry.second /= x;
    return result;
}

Size& Size::operator+=(const Size& other)
{
    // A unit clash is found before anything changes, so it leaves this set
    // as it was; the sum is then made in place, without a copy of the set,
    // as packing adds sets up at every bin it tries.
    requireMergeableUnits(*this, other);
    // Both maps are in name order: one walk along each finds or places
    // every name, where a search per name compared the names over again.
    auto it = amounts.begin();
    for (const auto& [name, v] : other.amounts) {
        it = entryFrom(amounts, it, name, 0.0);
        it->second += v;
    }
    // A unit already there is the same.
    auto unit = units.begin();
    for (const auto& [name, text] : other.units)
        unit = entryFrom(units, unit, name, text);
    return *this;
}

Size Size::maximum(const Size& other) const
{
    Size result = *this;
    for (const auto& [name, v] : other.amounts) {
        double& mine = result.amounts[name];
        mine = std::max(mine, v);
    }
    merge(result, other);
    return result;
}

bool Size::fitsWithin(const Size& capacity) const
{
    // Both maps are in name order: one walk along the capacity finds every
    // name, where a search per name compared the names over again. Packing
    // asks this of every bin at every placement.
    auto it = capacity.amounts.begin();
    for (const auto& [name, v] : amounts) {
        bool found = false;
        it = walkTo(capacity.amounts, it, name, found);
        if (!found || v > it->second)
            return false;
    }
    return true;
}

int Size::compare(const Size& other) const
{
    const bool below = fitsWithin(other);
    const bool above = other.fitsWithin(*this);
    if (below && above)
        return 0;
    if (!below && !above)
        return 3;
    return below ? 1 : 2;
}

double Size::largest() const
{
    if (amounts.empty())
        return 0;
    double best = amounts.begin()->second;
    for (const auto& entry : amounts)
        best = std::max(best, entry.second);
    return best;
}

std::string Size::text(double threshold) const
{
    std::string out = "{";
    bool first = true;
    bool elided = false;
    for (const auto& [name, v] : amounts) {
        if (!(v > threshold)) {
            if (elided)
                continue;
            elided = true;
            out += first ? "..." : ", ...";
            first = false;
            continue;
        }
        char number[64];
        std::snprintf(number, sizeof number, "%.0f", v);
        out += (first ? "\"" : ", \"") + name + "\":" + number;
        first = false;
    }
    return out + "}";
}

} // namespace Resource

double utilisationRatio(const DeviceResourceUsage& usage)
{
    double ratio = 0;
    for (const auto& [name, used] : usage.utilisation.amounts) {
        const auto it = usage.capacity.amounts.find(name);
        if (it == usage.capacity.amounts.end())
            throw std::runtime_error("Utilization item does not exist in Capacity");
        const double fraction = used / it->second;
        if (fraction > ratio)
            ratio = fraction;
    }
    return ratio;
}

void reserveFraction(Resource::Size& reservation, float fraction, const Resource::Size& capacity,
                     const std::string& name)
{
    const auto it = capacity.amounts.find(name);
    if (it == capacity.amounts.end())
        throw std::runtime_error("Can't find size for resource: " + name);
    const double amount = std::ceil(static_cast<double>(fraction) * it->second);
    if (amount > 0)
        reservation.amounts[name] = amount;
}

Resource::Size packingTotal(const Resource::Size& requirement, const Resource::Size& reservation)
{
    return requirement + reservation;
}

namespace {

template <class Map>
void writeEntries(JsonStringArchive& archive, const char* key, const Map& map)
{
    archive.setNextName(key);
    archive.startNode();
    archive.makeArray();
    for (const auto& [name, value] : map) {
        archive.startNode();
        archive.setNextName("key");
        archive.writeName();
        archive.saveValue(name);
        archive.setNextName("value");
        archive.writeName();
        archive.saveValue(value);
        archive.finishNode();
    }
    archive.finishNode();
}

} // namespace

std::string resourceUsageJson(const std::vector<DeviceResourceUsage>& usages)
{
    std::string text;
    {
        JsonStringArchive archive(text);
        archive.setNextName("value0");
        archive.startNode();
        archive.makeArray();
        for (const DeviceResourceUsage& usage : usages) {
            archive.startNode();
            archive.setNextName("Device");
            archive.writeName();
            archive.saveValue(usage.name);
            writeEntries(archive, "Capacity", usage.capacity.amounts);
            writeEntries(archive, "Utilization", usage.utilisation.amounts);
            writeEntries(archive, "Units", usage.utilisation.units);
            archive.finishNode();
        }
        archive.finishNode();
    }
    return text;
}

bool writeResourceUsageJson(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                            const std::vector<DeviceResourceUsage>& usages)
{
    return writeBlock(store, name, resourceUsageJson(usages));
}

namespace {

bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Runs without a leading zero: the longer run is greater, equal lengths go
// by the first digit that differs.
int compareRight(const char* a, const char* b)
{
    int bias = 0;
    for (;; ++a, ++b) {
        if (!digit(*a) && !digit(*b))
            return bias;
        if (!digit(*a))
            return -1;
        if (!digit(*b))
            return 1;
        if (*a < *b) {
            if (bias == 0)
                bias = -1;
        } else if (*a > *b) {
            if (bias == 0)
                bias = 1;
        }
    }
}

// Runs with a leading zero compare as fractions, digit by digit.
int compareLeft(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (!digit(*a) && !digit(*b))
            return 0;
        if (!digit(*a))
            return -1;
        if (!digit(*b))
            return 1;
        if (*a != *b)
            return *a < *b ? -1 : 1;
    }
}

} // namespace

int naturalCompare(const std::string& left, const std::string& right)
{
    const char* a = left.c_str();
    const char* b = right.c_str();
    for (;;) {
        while (blank(*a))
            ++a;
        while (blank(*b))
            ++b;
        if (digit(*a) && digit(*b)) {
            const int result = (*a == '0' || *b == '0') ? compareLeft(a, b) : compareRight(a, b);
            if (result != 0)
                return result;
        }
        if (*a == '\0' && *b == '\0')
            return 0;
        const auto ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++a;
        ++b;
    }
}

} // namespace XModel
