/*
 * Implements a port's attached parameters and its properties. Parameters sit in a list searched by
 * name. A single property is looked up in the port's own map first and then in its definition,
 * which may be null.
 */
#include "Structure/Wiring/ModelObjectPort.h"

#include "Exceptions/ModelExceptions.h"

namespace XModel {

void ModelObjectPort::addParameter(std::uint16_t index, const std::string& parameterName)
{
    // Only the name is checked; the same index can be attached under two names.
    if (findParameterId(parameterName).first)
        throw DuplicateParameterException(index);
    parameters_.push_back({index, parameterName});
}

std::pair<bool, std::uint16_t> ModelObjectPort::findParameterId(const std::string& parameterName) const
{
    for (const AttachedParameter& p : parameters_)
        if (p.name == parameterName)
            return {true, p.index};
    // The 0 is a filler and also a possible index, so callers must test the flag first.
    return {false, 0};
}

AnyValue ModelObjectPort::getProperty(const std::string& propertyName, const AnyValue& fallback) const
{
    const auto own = properties_.find(propertyName);
    if (own != properties_.end())
        return own->second;
    return definition_ ? definition_->getProperty(propertyName, fallback) : fallback;
}

bool ModelObjectPort::hasProperty(const std::string& propertyName) const
{
    if (properties_.count(propertyName) != 0)
        return true;
    return definition_ && definition_->hasProperty(propertyName);
}

void ModelObjectPort::getProperties(ValueMap& out) const
{
    if (!definition_) {
        out = properties_;
        return;
    }
    definition_->getProperties(out);
    for (const auto& [key, value] : properties_)
        out.emplace(key, value);
}

} // namespace XModel
