#include "Ryn/ZorvaDA/PoParameterSetters.h"

#include "Address/LocalObjectAddress.h"
#include "Structure/ModelObject.h"
#include "Structure/ParameterBase.h"

namespace {

void setByName(XModel::ModelObject& object, const std::string& name, const XModel::AnyValue& value,
               const XModel::GlobalAddress& originator, bool force)
{
    XModel::ParameterBase* parameter = object.findParameter(name, false, XModel::kAdministratorAddress);
    parameter->setFromAnyValue(value, originator, true, force, false);
}

} // namespace

void setPoParameterText(XModel::ModelObject& object, const std::string& name, const std::string& text,
                        const XModel::GlobalAddress& originator, bool force)
{
    setByName(object, name, XModel::AnyValue(XModel::MString(text)), originator, force);
}

void setPoParameterBool(XModel::ModelObject& object, const std::string& name, bool value,
                        const XModel::GlobalAddress& originator, bool force)
{
    setByName(object, name, XModel::AnyValue(value), originator, force);
}

void setPoParameterUInt(XModel::ModelObject& object, const std::string& name, std::uint32_t value,
                        const XModel::GlobalAddress& originator, bool force)
{
    setByName(object, name, XModel::AnyValue(static_cast<unsigned int>(value)), originator, force);
}
