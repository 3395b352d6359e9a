// What a model object's values read as from outside: its script variables,
// its properties and the settings captured from its parameters and
// attributes.

#include "Structure/Object/ModelObject.h"

#include "Attributes/AttributeBase.h"
#include "ParameterCore/ParameterBase.h"

namespace XModel {

// Looks in a fixed order: attribute, parameter, property. An attribute therefore hides a parameter
// of the same name. When nothing is found, value is left as it was.
bool ModelObject::getVariable(const std::string& name, AnyValue& value) const
{
    if (AttributeBase* attribute = findAttribute(name, true)) {
        value = attribute->getValue();
        return true;
    }
    if (ParameterBase* parameter = findParameter(name, true, kAdministratorAddress)) {
        value = parameter->getAnyValue(kAdministratorAddress, {});
        return true;
    }
    if (ext_) {
        const auto found = ext_->properties.find(name);
        // A property holding null counts as not found, whereas getProperty returns it as it is.
        if (found != ext_->properties.end() && found->second.getType() != static_cast<int>(valueTypeId<MNull>)) {
            value = found->second;
            return true;
        }
    }
    return false;
}

// Only parameters count here, not attributes or properties. The search climbs from this object to
// the root, so the nearest ancestor with that parameter supplies the path.
bool ModelObject::getVariablePath(const std::string& name, std::string& path) const
{
    if (findParameter(name, true, kAdministratorAddress) != nullptr) {
        const std::string objectPath = getPath();
        // The root's path already ends in the separator: "/" and "Gain" give "/Gain", while "/Top"
        // gives "/Top/Gain".
        path = objectPath + (objectPath == "/" ? "" : "/") + name;
        return true;
    }
    if (!hasParent())
        return false;
    return getParent()->getVariablePath(name, path);
}

AnyValue ModelObject::getProperty(const std::string& name, const AnyValue& fallback) const
{
    if (ext_) {
        const auto found = ext_->properties.find(name);
        if (found != ext_->properties.end())
            return found->second;
    }
    return fallback;
}

// Entries already in out are kept, so the caller's values take precedence over the object's.
void ModelObject::getProperties(ValueMap& out) const
{
    if (ext_)
        for (const auto& [name, value] : ext_->properties)
            out.emplace(name, value);
}

void ModelObject::setProperty(const std::string& name, const AnyValue& value)
{
    extension().properties.emplace(name, value);
}

const ValueMap& ModelObject::getOwnProperties() const
{
    // A static map, so that the returned reference stays valid for an object without an extension.
    static const ValueMap empty;
    return ext_ ? ext_->properties : empty;
}

// Covers this object alone and keys by bare name, unlike the capture made for re-creation, which
// takes the whole subtree by path.
void ModelObject::captureSettings(ModelObjectSettings& settings)
{
    for (ParameterBase* p : parameters_)
        if (p != nullptr)
            settings.setParameterValue(p->getName(), p->getAnyValue(kAdministratorAddress, {}),
                                       "string");
    for (AttributeBase* a : getAttributes())
        settings.setAttributeValue(a->getName(), a->getValue());
}

} // namespace XModel
