/*
 * Links namings to the enumeration entries they label, with one map for each direction. A changed
 * name leads to its entries, and each entry leads back to the namings that share it, so its label
 * can be composed anew from all of them.
 */
#include "processing/SetEnumLabels.h"

#include "processing/SignalNamePatterns.h"

namespace XModel::signalnaming {

void SetEnumLabels::add(Key naming, Key target, std::int32_t index)
{
    targets_[naming].emplace_back(target, index);
    sources_[{target, index}].push_back(naming);
}

void SetEnumLabels::clear()
{
    targets_.clear();
    sources_.clear();
}

void SetEnumLabels::remove(Key naming)
{
    const auto entries = targets_.find(naming);
    if (entries == targets_.end())
        return;
    for (const auto& entry : entries->second)
        sources_.erase(entry);
    targets_.erase(entries);
}

std::vector<SetEnumLabels::Update> SetEnumLabels::updatesFor(Key naming,
                                                             const std::function<std::string(Key)>& nameOf) const
{
    std::vector<Update> out;
    const auto entries = targets_.find(naming);
    if (entries == targets_.end())
        return out;
    for (const auto& [target, index] : entries->second) {
        const auto namings = sources_.find({target, index});
        if (namings == sources_.end())
            continue;
        std::vector<std::string> names;
        names.reserve(namings->second.size());
        // Names are fetched afresh in the order of the add calls, so a change to one of two
        // sharing namings still yields a joined label such as "A/B".
        for (const Key n : namings->second)
            names.push_back(nameOf(n));
        out.push_back({target, index, enumLabel(names)});
    }
    return out;
}

} // namespace XModel::signalnaming
