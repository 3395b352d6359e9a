#include "messages/ContainerFormatValue.h"

namespace Quintrel {

namespace {
const char* FormatOrVariant(const char* format)
{
    return format != nullptr ? format : "variant";
}
} // namespace

void ContainerFormatValue::Append(const std::string& name, FormatValuePair&& pair, bool noFormat)
{
    pair.noFormat = noFormat;
    _pairs[name].push_back(std::move(pair));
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

void ContainerFormatValue::AddPairs(std::string name, const Pairs& pairs)
{
    // A new name takes its copies in one allocation, built in place.
    auto [it, added] = _pairs.try_emplace(std::move(name), pairs);
    if (!added)
        it->second.insert(it->second.end(), pairs.begin(), pairs.end());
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
    std::string text;
    for (const auto& [name, pairs] : _pairs) {
        text += "\n\tContainer Path: ";
        text += name;
        text += " Values: [";
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (i > 0)
                text += ' ';
            text += pairs[i].ToString();
        }
        text += ']';
    }
    return text;
}

} // namespace Quintrel
