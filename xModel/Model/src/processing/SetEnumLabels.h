#pragma once

// Which naming parameters label which enumeration entries of which target
// parameters, as the SetEnum rules of the ports declared them, and the
// labels those entries get from the names.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace XModel::signalnaming {

class SetEnumLabels {
public:
    using Key = const void*;

    struct Update {
        Key target;
        std::int32_t index;
        std::string label;
    };

    // `naming` labels entry `index` of `target`, after the namings already
    // listed for that entry.
    void add(Key naming, Key target, std::int32_t index);
    void clear();
    // Drops the entries `naming` labels, for every naming of them.
    void remove(Key naming);
    bool labels(Key naming) const { return targets_.count(naming) != 0; }

    // The entries `naming` labels, in the order they were added, each with
    // its label: the names of all namings of that entry joined with "/", an
    // empty name shown as "No Name".
    std::vector<Update> updatesFor(Key naming, const std::function<std::string(Key)>& nameOf) const;

private:
    std::map<Key, std::vector<std::pair<Key, std::int32_t>>> targets_;
    std::map<std::pair<Key, std::int32_t>, std::vector<Key>> sources_;
};

} // namespace XModel::signalnaming
