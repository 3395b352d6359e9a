/*
 * Holds the values to apply to an object when it is built, in maps keyed by member name:
 * parameters with their fields, attributes, device abstraction settings and properties. The
 * setters overwrite, while addProperties and merge only fill gaps. Settings for children are not
 * kept here but asked of the parent settings.
 */
#include "Object/ModelObjectSettings.h"

#include "Exceptions/XModelException.h"

namespace XModel {

void ModelObjectSettings::setParameterValue(const std::string& name, const AnyValue& value,
                                            const std::string& typeName)
{
    ParameterEntry& entry = parameterValues_[MemberKey::named(name)];
    // The parameter's value as a whole is one more field, stored under the key made from {},
    // beside the named fields.
    entry.fields[MemberKey::named({})] = value;
    entry.typeName = typeName;
}

void ModelObjectSettings::setParameterField(const std::string& name, const std::string& field, const AnyValue& value)
{
    // Makes the entry if there is none. Such an entry has fields but no value as a whole, so
    // hasParameterValue answers true while getParameterValue answers false.
    parameterValues_[MemberKey::named(name)].fields[MemberKey::named(field)] = value;
}

bool ModelObjectSettings::getParameterValue(const std::string& name, AnyValue& value, std::string& typeName) const
{
    const auto entry = parameterValues_.find(MemberKey::named(name));
    if (entry == parameterValues_.end())
        return false;
    // Handed out even when the entry turns out to hold no value and the result is false.
    typeName = entry->second.typeName;
    const auto field = entry->second.fields.find(MemberKey::named({}));
    if (field == entry->second.fields.end())
        return false;
    value = field->second;
    return true;
}

bool ModelObjectSettings::getParameterField(const std::string& name, const std::string& fieldName,
                                            AnyValue& value) const
{
    const auto entry = parameterValues_.find(MemberKey::named(name));
    if (entry == parameterValues_.end())
        return false;
    const auto field = entry->second.fields.find(MemberKey::named(fieldName));
    if (field == entry->second.fields.end())
        return false;
    value = field->second;
    return true;
}

bool ModelObjectSettings::hasParameterValue(const std::string& name) const
{
    return parameterValues_.count(MemberKey::named(name)) != 0;
}

void ModelObjectSettings::setAttributeValue(const std::string& name, const AnyValue& value)
{
    attributeValues_[MemberKey::named(name)] = value;
}

bool ModelObjectSettings::getAttributeValue(const std::string& name, AnyValue& value) const
{
    const auto found = attributeValues_.find(MemberKey::named(name));
    if (found == attributeValues_.end())
        return false;
    value = found->second;
    return true;
}

void ModelObjectSettings::setDASettings(const std::string& binding, const ValueMap& settings)
{
    daSettings_[MemberKey::named(binding)] = settings;
}

const ValueMap& ModelObjectSettings::getDASettings(const std::string& binding) const
{
    // Static, so that the reference returned for an unknown binding stays valid after the call.
    static const ValueMap empty;
    const auto found = daSettings_.find(MemberKey::named(binding));
    return found == daSettings_.end() ? empty : found->second;
}

void ModelObjectSettings::addProperties(const ValueMap& properties)
{
    for (const auto& [name, value] : properties)
        properties_.emplace(name, value);
}

// Existing entries win, and a parameter entry is taken or left as one piece: if both sides know
// "Gain", the other's extra fields for it are not added.
void ModelObjectSettings::merge(const ModelObjectSettings& other)
{
    for (const auto& entry : other.parameterValues_)
        parameterValues_.insert(entry);
    for (const auto& entry : other.attributeValues_)
        attributeValues_.insert(entry);
    for (const auto& entry : other.daSettings_)
        daSettings_.insert(entry);
    addProperties(other.properties_);
}

bool ModelObjectSettings::hasChildSettings(const std::string& name) const
{
    return parent_ != nullptr && parent_->hasChildSettings(name);
}

const ModelObjectSettings& ModelObjectSettings::getChildSettings(const std::string& name) const
{
    // Throws without a parent, so ask hasChildSettings first.
    if (parent_ == nullptr)
        throw XModelException("Settings not found");
    return parent_->getChildSettings(name);
}

} // namespace XModel
