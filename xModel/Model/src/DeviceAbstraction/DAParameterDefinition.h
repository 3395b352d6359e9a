#pragma once

#include "DeviceAbstraction/DAParameterDefinitionBase.h"
#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <string>

namespace XModel {

// The declaration of one control of value type T: its range and the
// default every element of a new parameter starts with.
//
// Thread contract: as DAParameterDefinitionBase.
template <class T>
class XMODEL_API DAParameterDefinition : public DAParameterDefinitionBase {
public:
    DAParameterDefinition() = default;
    // A plain control: wire value 0.
    DAParameterDefinition(std::uint32_t id, std::string name, std::uint32_t flags, const T& min, const T& max,
                          const T& defaultValue, std::uint32_t width, std::uint32_t height, std::string widthProperty,
                          std::string heightProperty);
    ~DAParameterDefinition() override;

    DAParameterBase* createParameter() const override;
    unsigned getType() const override { return valueTypeId<T>; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    T min{};
    T max{};
    T defaultValue{};

protected:
    DAParameterDefinition(std::uint32_t id, std::string name, std::uint32_t flags, std::uint32_t wireValue,
                          std::string widthProperty, std::string heightProperty, const T& defaultValue);
};

#define XMODEL_EXTERN_DA_DEFINITION(T) extern template class XMODEL_API DAParameterDefinition<T>;
XMODEL_EXTERN_DA_DEFINITION(signed char)
XMODEL_EXTERN_DA_DEFINITION(unsigned char)
XMODEL_EXTERN_DA_DEFINITION(short)
XMODEL_EXTERN_DA_DEFINITION(unsigned short)
XMODEL_EXTERN_DA_DEFINITION(int)
XMODEL_EXTERN_DA_DEFINITION(unsigned int)
XMODEL_EXTERN_DA_DEFINITION(float)
XMODEL_EXTERN_DA_DEFINITION(double)
XMODEL_EXTERN_DA_DEFINITION(MBlock)
XMODEL_EXTERN_DA_DEFINITION(MString)
XMODEL_EXTERN_DA_DEFINITION(long long)
XMODEL_EXTERN_DA_DEFINITION(unsigned long long)
XMODEL_EXTERN_DA_DEFINITION(bool)
XMODEL_EXTERN_DA_DEFINITION(MDString)
XMODEL_EXTERN_DA_DEFINITION(MNull)
#undef XMODEL_EXTERN_DA_DEFINITION

// The signal ports of a device abstraction: text controls of one element
// per channel, "-" by default, flagged as input or output port, with wire
// value 1.
class XMODEL_API DAInPortDefinition : public DAParameterDefinition<MString> {
public:
    DAInPortDefinition(std::uint32_t id, std::string name, std::string widthProperty, std::string heightProperty,
                       std::uint32_t flags);
};

class XMODEL_API DAOutPortDefinition : public DAParameterDefinition<MString> {
public:
    DAOutPortDefinition(std::uint32_t id, std::string name, std::string widthProperty, std::string heightProperty,
                        std::uint32_t flags);
};

} // namespace XModel
