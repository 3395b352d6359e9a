#pragma once

#include "Stream/ModelStream.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

class DAParameterBase;

// The untyped part of the declaration of one control of a device
// abstraction: its id, name, default size and the properties that size
// it, its flags and the wire value its ports hand on. Every device
// abstraction of the type makes its parameter for the control from it.
//
// Thread contract: filled by one thread, then only read.
class XMODEL_API DAParameterDefinitionBase {
public:
    DAParameterDefinitionBase() = default;
    DAParameterDefinitionBase(std::uint32_t id, std::string name, std::uint32_t flags, std::uint32_t width,
                              std::uint32_t height, std::string widthProperty, std::string heightProperty,
                              std::uint32_t wireValue);
    DAParameterDefinitionBase(const DAParameterDefinitionBase&) = delete;
    DAParameterDefinitionBase& operator=(const DAParameterDefinitionBase&) = delete;
    virtual ~DAParameterDefinitionBase();

    // A new parameter owned by the caller: a width or height of 0 becomes
    // 1, every element the default (not clamped), no marks.
    virtual DAParameterBase* createParameter() const = 0;
    virtual unsigned getType() const = 0;
    // Id, name, width, height, flags, the two property names and the wire
    // value; the typed definition adds its values.
    virtual void write(ModelStream& stream) const;
    virtual void read(ModelStream& stream);

    std::string name;
    std::uint32_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = 0;
    std::string widthProperty;
    std::string heightProperty;
    std::uint32_t wireValue = 0;
};

// An empty device-abstraction parameter definition of the value type id,
// owned by the caller. An id outside 0 to 14 throws UnknownTypeException.
XMODEL_API DAParameterDefinitionBase* createDAParameterDefinition(std::uint32_t type);

} // namespace XModel
