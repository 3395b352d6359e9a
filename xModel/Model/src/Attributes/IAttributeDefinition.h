#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>

namespace XModel {

class ControlLawBase;

// What an attribute asks of the class-file definition it was made from:
// the properties it does not hold itself and the control law of its texts.
class XMODEL_API IAttributeDefinition {
public:
    virtual ~IAttributeDefinition() = default;
    virtual std::uint32_t getOrdinal() const = 0;
    virtual AnyValue getProperty(const std::string& name, const AnyValue& fallback) const = 0;
    // The map becomes a copy of the definition's properties.
    virtual void copyProperties(ValueMap& properties) const = 0;
    virtual std::string getControlLawName() const = 0;
    // Null until the law was looked up by name.
    virtual const ControlLawBase* getControlLaw() const = 0;
};

} // namespace XModel
