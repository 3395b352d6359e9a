#include "messages/ContainerFormatValue.h"

#include "messages/MaskSecretMembers.h"

#include <algorithm>

namespace Quintrel {

namespace {
const char* FormatOrVariant(const char* format)
{
    return format != nullptr ? format : "variant";
}
} // namespace

template <typename Name>
ContainerFormatValue::Pairs& ContainerFormatValue::PairsFor(Name&& name)
{
    // Names mostly come ascending (a walk of the tree, a JSON object's
    // members): the last name is looked at first.
    if (!_pairs.empty()) {
        auto& last = *_pairs.rbegin();
        const int order = last.first.compare(name);
        if (order == 0)
            return last.second;
        if (order > 0) {
            auto it = _pairs.lower_bound(name);
            if (it->first == name)
                return it->second;
            return _pairs.emplace_hint(it, std::forward<Name>(name), Pairs())->second;
        }
    }
    return _pairs.emplace_hint(_pairs.end(), std::forward<Name>(name), Pairs())->second;
}

void ContainerFormatValue::Append(const std::string& name, FormatValuePair&& pair, bool noFormat)
{
    pair.noFormat = noFormat;
    PairsFor(name).push_back(std::move(pair));
}

void ContainerFormatValue::AddContainer(const std::string& name, const std::string& valueText, const char* format,
                                        bool isFlags, bool noFormat)
{
    Append(name, FormatValuePair(FormatOrVariant(format), valueText, isFlags), noFormat);
}

void ContainerFormatValue::AddContainer(const std::string& name, const char* valueText, const char* format,
                                        bool isFlags, bool noFormat)
{
    AddContainer(name, std::string(valueText != nullptr ? valueText : ""), format, isFlags, noFormat);
}

void ContainerFormatValue::AddContainer(const std::string& name, const Json::Value& value, const char* format,
                                        bool isFlags, bool noFormat)
{
    Append(name, FormatValuePair(FormatOrVariant(format), std::string(), value, isFlags), noFormat);
}

void ContainerFormatValue::AddContainer(const std::string& name, const char* format, uint64_t isFlags, bool noFormat)
{
    Append(name, FormatValuePair(FormatOrVariant(format), std::string(), isFlags != 0), noFormat);
}

void ContainerFormatValue::Rename(std::string_view name)
{
    // With one name there is no order to keep.
    if (_pairs.size() == 1)
        _pairs.begin()->first.assign(name);
}

void ContainerFormatValue::AddAll(std::vector<NamedPair>&& named)
{
    // Inserting each name at its place would shift the names behind it:
    // the list is sorted once and merged with the names held.
    // A list already in order (a request names one parameter, or its names
    // ascending) is taken as it is: the sort would only allocate.
    const auto byName = [](const NamedPair& a, const NamedPair& b) { return a.first < b.first; };
    if (!std::is_sorted(named.begin(), named.end(), byName))
        std::stable_sort(named.begin(), named.end(), byName);
    EntryMap merged;
    merged.reserve(_pairs.size() + named.size());
    auto held = _pairs.begin();
    auto keep = [&merged](std::pair<std::string, Pairs>& entry) {
        merged.emplace_hint(merged.end(), std::move(entry.first), std::move(entry.second));
    };
    for (size_t i = 0; i < named.size();) {
        while (held != _pairs.end() && held->first < named[i].first)
            keep(*held++);
        if (held != _pairs.end() && held->first == named[i].first)
            keep(*held++);
        else
            merged.emplace_hint(merged.end(), std::move(named[i].first), Pairs());
        auto& [name, values] = *merged.rbegin();
        values.push_back(std::move(named[i].second));
        // The names of the list are moved from once their entry is made:
        // the rest of a run is told by the name of that entry.
        for (++i; i < named.size() && named[i].first == name; ++i)
            values.push_back(std::move(named[i].second));
    }
    while (held != _pairs.end())
        keep(*held++);
    _pairs = std::move(merged);
}

ContainerFormatValue::Pairs* ContainerFormatValue::GetContainer(const std::string& name)
{
    auto it = _pairs.find(name);
    return it == _pairs.end() ? nullptr : &it->second;
}

const ContainerFormatValue::Pairs* ContainerFormatValue::GetContainer(const std::string& name) const
{
    auto it = _pairs.find(name);
    return it == _pairs.end() ? nullptr : &it->second;
}

std::vector<std::string> ContainerFormatValue::GetContainerNames() const
{
    std::vector<std::string> names;
    names.reserve(_pairs.size());
    for (const auto& [name, pairs] : _pairs)
        names.push_back(name);
    return names;
}

void ContainerFormatValue::RemoveContainer(const std::string& name)
{
    _pairs.erase(name);
}

void ContainerFormatValue::SetError(const std::string& name, const std::string& format, const std::string& error)
{
    Pairs* pairs = GetContainer(name);
    if (pairs == nullptr)
        return;
    for (FormatValuePair& pair : *pairs) {
        if (pair.format == format) {
            pair.error = error;
            return;
        }
    }
}

std::string ContainerFormatValue::ToString() const
{
    std::vector<std::string> lines;
    AppendLines(lines);
    std::string text;
    for (const std::string& line : lines)
        text.append("\n\t").append(line);
    return text;
}

void ContainerFormatValue::AppendLines(std::vector<std::string>& lines) const
{
    for (const auto& [name, pairs] : _pairs) {
        std::string text = "Container Path: ";
        text += name;
        text += " Values: [";
        // The text goes to logs: a secret parameter shows its format only.
        const bool secret = IsSecretParameterPath(name);
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (i > 0)
                text += ' ';
            text += secret && pairs[i].error.empty() ? pairs[i].format + ": ***" : pairs[i].ToString();
        }
        text += ']';
        lines.push_back(std::move(text));
    }
}

} // namespace Quintrel
