#pragma once

#include "Host/XData.h"

#include <cstdint>
#include <string>

namespace XModel {

class Device;
class LibContext;
class ModelObject;
class ParameterBase;

namespace Interop {

// The lookups and results the model-access exports of devices and of
// object contexts share. Lookups act as the administrator and throw the
// model's exceptions for ids that name nothing.
ModelObject& objectAt(Device& device, const XData* objectAddress);
ParameterBase& parameterAt(Device& device, const XData* memberAddress);

XData* expandedResult(std::int32_t handle, ModelObject& object);
// The empty result for a name no attribute has.
XData* attributeResult(ModelObject& object, const std::string& name);
XData* attributeListResult(ModelObject& object);
XData* setAttributeResult(std::int32_t handle, ModelObject& object, const std::string& name,
                          const std::string& value);
XData* parameterResult(ParameterBase& parameter);
XData* parameterListResult(ModelObject& object);
XData* objectDescriptorResult(LibContext* context, ModelObject& object, bool nows, bool use_);
XData* parameterDescriptorResult(LibContext* context, ParameterBase& parameter, bool nows, bool use_);
XData* metadataResult(LibContext& context);
XData* objectDefinitionResult(LibContext& context, const std::string& className);
// The libGetObjectDefinition export's work and statements, for the exports
// that answer with a class's definition.
XData* objectDefinitionExport(std::int32_t context, const std::string& className);
// The instance record's class, name and settings built as the only child of
// a plain root on the device, whose previous tree goes; the built object.
ModelObject& buildInstance(Device& device, const XData* instanceRecord);

} // namespace Interop
} // namespace XModel
