#pragma once

#include "Types/DAParameterIndex.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>

namespace XModel {

class DAParameterBase;

// What a device abstraction sees of the processing object that owns it: its
// path, and the hand-over of every element the abstraction sends.
class XMODEL_API DeviceAbstractionOwner {
public:
    virtual ~DeviceAbstractionOwner() = default;
    virtual void appendPath(std::string& text) const = 0;
    // An element sent by the abstraction of that id; the answer is whether
    // the object took it.
    virtual bool onDeviceAbstractionValue(std::int32_t daId, std::uint32_t parameterId,
                                          const DAParameterIndex& index, DAParameterBase& parameter) = 0;
};

// The class member that declared a device abstraction, as the abstraction
// sees it: the properties it gives every instance.
class XMODEL_API DeviceAbstractionContext {
public:
    virtual ~DeviceAbstractionContext() = default;
    // The map becomes a copy of the member's properties.
    virtual void copyProperties(ValueMap& properties) const = 0;
};

} // namespace XModel
