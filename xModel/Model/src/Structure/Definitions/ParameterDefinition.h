#pragma once

#include "Laws/ControlLaw.h"
#include "Laws/OutValue.h"
#include "ParameterCore/IParameterDefinition.h"
#include "Structure/Definitions/ParameterDefinitionBase.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>

namespace XModel {

template <class T>
class Parameter;

// The class-file definition of a parameter of value type T, shared by every
// parameter created from it: the untyped part of ParameterDefinitionBase
// and the step, limits, default and end-stop labels of T. Filled once, by
// initialize (the class reader) or read (a model stream); read also
// resolves the control law by name in the context's registry. Without a law
// of its own the definition answers with the library's default law of T.
//
// Thread contract: filled by one thread, then only read.
template <class T>
class XMODEL_API ParameterDefinition final : public ParameterDefinitionBase, public IParameterDefinition<T> {
public:
    explicit ParameterDefinition(LibContext* context);
    ~ParameterDefinition() override;

    // "id" gives the parameter id as a UWord.
    bool getVariable(const std::string& variable, AnyValue& value) const override;
    bool isInMemberGroup(int group) const override { return StructureMember::isInMemberGroup(group); }
    void copyProperties(ValueMap& properties) const override { StructureMember::copyProperties(properties); }
    AnyValue getProperty(const std::string& property, const AnyValue& fallback) const override
    {
        return StructureMember::getProperty(property, fallback);
    }
    // The member record, then the definition's fields; older stream versions
    // carry fewer of them.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;
    std::uint32_t getOrdinal() const override { return DefinitionBase::getOrdinal(); }

    // Each value must hold T; another type throws AnyValueTypeException with
    // the values before it stored.
    void initialize(std::uint16_t id, std::string lawName, const std::string& definitionName,
                    std::uint32_t parameterFlags, std::uint16_t defaultInstanceFlags, AnyValue minValue,
                    AnyValue maxValue, AnyValue defaultValue, AnyValue step, const std::string& minOutText,
                    const std::string& maxOutText);
    ParameterBase* createParameter(std::uint16_t index, ParameterOwner* owner) const override;
    std::size_t parameterStorageSize() const override;
    ParameterBase* createParameterIn(void* storage, std::uint16_t index, ParameterOwner* owner) const override;
    ParameterBase* createParameter(std::uint16_t index, ParameterOwner* owner,
                                   const std::string& instanceName) const override;
    unsigned getType() const override { return valueTypeId<T>; }
    const ControlLawBase& getControlLawBase() const override { return getControlLaw(); }
    // Replace one value; nothing else changes, parameters already created
    // included.
    void setStepSize(const T& value) { limits_.stepSize = value; }
    void setMin(const T& value) { limits_.min = value; }
    void setMax(const T& value) { limits_.max = value; }
    bool isSensor() const { return (flags & 0x2) != 0; }
    bool isInPreset() const { return (flags & 0x10000) != 0; }

    std::uint16_t getParameterId() const override { return parameterId; }
    const std::string& getControlLawName() const override { return controlLawName; }
    const std::string& getName() const override { return name; }
    const std::string& getExpandedName() const override { return expandedName; }
    std::uint32_t getFlags() const override { return flags; }
    std::uint16_t getInstanceFlags() const override { return instanceFlags; }
    const ControlLawStringFormat& getFormat() const override { return format; }
    const EnumList& getEnumList() const override;
    const ParameterLimits<T>& getLimits() const override { return limits_; }
    T getDefault() const override { return limits_.defaultValue; }
    T getStepSize() const override { return limits_.stepSize; }
    T getMin() const override { return limits_.min; }
    T getMax() const override { return limits_.max; }
    const ControlLaw<T>& getControlLaw() const override;
    const OutValue<T>& getMinOut() const override { return minOut_; }
    const OutValue<T>& getMaxOut() const override { return maxOut_; }

private:
    ParameterLimits<T> limits_;
    OutValue<T> minOut_;
    OutValue<T> maxOut_;
    const ControlLaw<T>* controlLaw_ = nullptr;
};

#define XMODEL_EXTERN_DEFINITION(T) extern template class XMODEL_API ParameterDefinition<T>;
XMODEL_EXTERN_DEFINITION(signed char)
XMODEL_EXTERN_DEFINITION(unsigned char)
XMODEL_EXTERN_DEFINITION(short)
XMODEL_EXTERN_DEFINITION(unsigned short)
XMODEL_EXTERN_DEFINITION(int)
XMODEL_EXTERN_DEFINITION(unsigned int)
XMODEL_EXTERN_DEFINITION(float)
XMODEL_EXTERN_DEFINITION(double)
XMODEL_EXTERN_DEFINITION(MBlock)
XMODEL_EXTERN_DEFINITION(MString)
XMODEL_EXTERN_DEFINITION(long long)
XMODEL_EXTERN_DEFINITION(unsigned long long)
XMODEL_EXTERN_DEFINITION(bool)
XMODEL_EXTERN_DEFINITION(MDString)
XMODEL_EXTERN_DEFINITION(MNull)
#undef XMODEL_EXTERN_DEFINITION

} // namespace XModel
