#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace XModel {

// What a class description says about one of its ports: properties the port
// answers when it has none of its own.
class XMODEL_API PortDefinition {
public:
    virtual ~PortDefinition() = default;
    virtual AnyValue getProperty(const std::string& name, const AnyValue& fallback) const = 0;
    virtual bool hasProperty(const std::string& name) const = 0;
    virtual void getProperties(ValueMap& properties) const = 0;
};

// One named input or output of an object; held by value.
class XMODEL_API ModelObjectPort final {
public:
    // Port types.
    static constexpr std::uint32_t kAudio = 1;
    static constexpr std::uint32_t kLogic = 2;
    static constexpr std::uint32_t kSignalName = 4;
    static constexpr std::uint32_t kResponse = 8;

    struct AttachedParameter {
        std::uint16_t index;
        std::string name;
    };

    ModelObjectPort() = default;
    ModelObjectPort(std::string name, std::uint32_t types, const PortDefinition* definition = nullptr)
        : name(name), label(std::move(name)), types(types), definition_(definition)
    {
    }

    // Attaches a parameter of the owner once by name;
    // DuplicateParameterException with the index for a second one.
    void addParameter(std::uint16_t index, const std::string& parameterName);
    // The first attached parameter of the name: (found, index).
    std::pair<bool, std::uint16_t> findParameterId(const std::string& parameterName) const;
    const std::vector<AttachedParameter>& getParameters() const { return parameters_; }

    // Own property, else the definition's answer, else the fallback.
    AnyValue getProperty(const std::string& propertyName, const AnyValue& fallback) const;
    bool hasProperty(const std::string& propertyName) const;
    // The definition's properties, then own ones under names not yet there.
    void getProperties(ValueMap& out) const;
    void setProperty(const std::string& propertyName, const AnyValue& value) { properties_[propertyName] = value; }
    const ValueMap& ownProperties() const { return properties_; }

    virtual const PortDefinition* getDefinition() const { return definition_; }

    std::string name;
    std::string label;
    std::uint32_t types = 0;

private:
    const PortDefinition* definition_ = nullptr;
    ValueMap properties_;
    std::vector<AttachedParameter> parameters_;
};

} // namespace XModel
