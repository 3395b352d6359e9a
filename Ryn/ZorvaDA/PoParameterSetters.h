#pragma once

#include <cstdint>
#include <string>

namespace XModel {
class GlobalAddress;
class ModelObject;
} // namespace XModel

// Set a processing object's parameter by name from a text or a bool, as the
// originator, with notification; force passes the read-only and disabled
// checks. XModel::BadParameterException, and nothing set, when the object
// has no parameter of the name.
void setPoParameterText(XModel::ModelObject& object, const std::string& name, const std::string& text,
                        const XModel::GlobalAddress& originator, bool force);
void setPoParameterBool(XModel::ModelObject& object, const std::string& name, bool value,
                        const XModel::GlobalAddress& originator, bool force);
void setPoParameterUInt(XModel::ModelObject& object, const std::string& name, std::uint32_t value,
                        const XModel::GlobalAddress& originator, bool force);
