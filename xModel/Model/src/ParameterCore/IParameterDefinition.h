#pragma once

#include "Laws/ControlLaw.h"
#include "Laws/ControlLawStringFormat.h"
#include "Laws/OutValue.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

using EnumList = std::vector<std::string>;

// What a parameter reads of the class member it instantiates, whatever its
// value type. Every getter is constant and never fails; definitions are
// filled once and then only read, so parameters of any thread may share
// one.
class XMODEL_API IParameterDefinitionBase {
public:
    virtual ~IParameterDefinitionBase() = default;
    virtual std::uint32_t getOrdinal() const = 0;
    virtual std::uint16_t getParameterId() const = 0;
    virtual bool isInMemberGroup(int group) const = 0;
    virtual const std::string& getControlLawName() const = 0;
    virtual const ControlLawBase& getControlLawBase() const = 0;
    virtual const std::string& getName() const = 0;
    virtual const std::string& getExpandedName() const = 0;
    virtual std::uint32_t getFlags() const = 0;
    virtual std::uint16_t getInstanceFlags() const = 0;
    virtual const ControlLawStringFormat& getFormat() const = 0;
    // The definition's own texts, or else its control law's.
    virtual const EnumList& getEnumList() const = 0;
    virtual AnyValue getProperty(const std::string& name, const AnyValue& fallback) const = 0;
    // Adds the definition's properties to the map.
    virtual void copyProperties(ValueMap& properties) const = 0;

protected:
    IParameterDefinitionBase() = default;
    IParameterDefinitionBase(const IParameterDefinitionBase&) = default;
    IParameterDefinitionBase& operator=(const IParameterDefinitionBase&) = default;
};

// Step, limits and default, held together so that a set reads them with
// one call.
template <class T>
struct ParameterLimits {
    T stepSize{};
    T min{};
    T max{};
    T defaultValue{};
};

template <class T>
class ParameterDefinition;

// The typed part: range, default, law and end-stop labels. Only
// ParameterDefinition<T> implements it, so that a parameter may call that
// final class directly.
template <class T>
class IParameterDefinition : public IParameterDefinitionBase {
    friend class ParameterDefinition<T>;
    IParameterDefinition() = default;
    IParameterDefinition(const IParameterDefinition&) = default;
    IParameterDefinition& operator=(const IParameterDefinition&) = default;

public:
    virtual const ParameterLimits<T>& getLimits() const = 0;
    virtual T getDefault() const = 0;
    virtual T getStepSize() const = 0;
    virtual T getMin() const = 0;
    virtual T getMax() const = 0;
    // The definition's own law, or the library's default law of T.
    virtual const ControlLaw<T>& getControlLaw() const = 0;
    virtual const OutValue<T>& getMinOut() const = 0;
    virtual const OutValue<T>& getMaxOut() const = 0;
};

} // namespace XModel
