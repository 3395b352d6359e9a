#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class DataBlockProvider;

namespace Resource {

// Amounts and unit texts by resource name. Capacities, requirements,
// reservations and utilisation are all such sets; every name is alike to
// the set itself. A unit may be known for a name without an amount and the
// other way round.
class Size {
public:
    std::map<std::string, double> amounts;
    std::map<std::string, std::string> units;

    // Every name of either set, amounts of one name added, units merged.
    Size operator+(const Size& other) const;
    Size operator-(const Size& other) const { return *this + (-other); }
    Size operator-() const;
    Size operator*(double x) const;
    Size operator/(double x) const;
    Size& operator+=(const Size& other);

    // Every name of the other set with the larger amount, a missing name
    // counting as 0; names only this set has keep their amounts.
    Size maximum(const Size& other) const;
    // Whether every amount of this set is present in the capacity and not
    // above it.
    bool fitsWithin(const Size& capacity) const;
    // 0 equal, 1 below, 2 above, 3 neither fits the other.
    int compare(const Size& other) const;
    // The greatest amount; 0 for a set without amounts.
    double largest() const;
    // The amount of one resource; 0 for a name without one.
    double amount(const std::string& name) const
    {
        const auto it = amounts.find(name);
        return it == amounts.end() ? 0.0 : it->second;
    }
    // "{...}": the amounts above the threshold in name order, quoted names,
    // no decimals; "..." once in place of the first one not above it.
    std::string text(double threshold) const;

    bool operator==(const Size& other) const { return amounts == other.amounts && units == other.units; }
    bool operator!=(const Size& other) const { return !(*this == other); }
};

// Copies the other set's units into this one; a name with another unit
// already throws std::runtime_error before anything changes.
void merge(Size& into, const Size& from);

} // namespace Resource

using ResourceSet = Resource::Size;

// One device in the resource report.
struct DeviceResourceUsage {
    std::string name;
    Resource::Size capacity;
    Resource::Size utilisation;
};

// The highest fraction of any capacity in use; a resource in use without a
// capacity throws std::runtime_error.
double utilisationRatio(const DeviceResourceUsage& usage);

// Sets the reservation of `name` to the ceiling of the fraction of the
// capacity's amount, when that is above 0. The fraction is single precision,
// as the packing loop holds it.
void reserveFraction(Resource::Size& reservation, float fraction, const Resource::Size& capacity,
                     const std::string& name);

// What a device needs all told: its requirement and its reservation.
Resource::Size packingTotal(const Resource::Size& requirement, const Resource::Size& reservation);

// The report's JSON document of usage records, in the given order.
std::string resourceUsageJson(const std::vector<DeviceResourceUsage>& usages);
// That document stored under `name`; whether the store took it.
bool writeResourceUsageJson(const std::shared_ptr<DataBlockProvider>& store, const std::string& name,
                            const std::vector<DeviceResourceUsage>& usages);

// strnatcmp's order, case-sensitive: blanks skipped, digit runs compared by
// value, runs with a leading 0 digit by digit as fractions.
int naturalCompare(const std::string& a, const std::string& b);
struct NaturalLess {
    bool operator()(const std::string& a, const std::string& b) const { return naturalCompare(a, b) < 0; }
};

} // namespace XModel
