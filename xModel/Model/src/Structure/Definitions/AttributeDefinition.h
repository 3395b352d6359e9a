#pragma once

#include "Structure/Definitions/AttributeDefinitionBase.h"
#include "Types/Export.h"
#include "Types/ValueTypes.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>

namespace XModel {

// The class-file definition of an attribute of value type T: the bounds
// and the initial value of every attribute made from it.
//
// Thread contract: as AttributeDefinitionBase.
template <class T>
class XMODEL_API AttributeDefinition : public AttributeDefinitionBase {
public:
    explicit AttributeDefinition(LibContext* context);
    ~AttributeDefinition() override;

    unsigned getType() const override { return valueTypeId<T>; }
    AttributeBase* createAttribute(std::uint16_t id, const std::string& attributeName) const override;
    // The member record, ordinal, id, name, min, max, default and, from
    // stream version 15, the law name.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    // The class reader's values; each must hold T, else
    // AnyValueTypeException with the values before it stored. The law is not
    // looked up here.
    void initialize(std::uint16_t id, const std::string& definitionName, const AnyValue& minValue,
                    const AnyValue& maxValue, const AnyValue& defaultValue, const std::string& lawName);

    const T& min() const { return min_; }
    const T& max() const { return max_; }
    const T& defaultValue() const { return default_; }

private:
    T min_{};
    T max_{};
    T default_{};
};

#define XMODEL_EXTERN_ATTRIBUTE_DEFINITION(T) extern template class XMODEL_API AttributeDefinition<T>;
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(signed char)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(unsigned char)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(short)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(unsigned short)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(int)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(unsigned int)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(float)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(double)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(MBlock)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(MString)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(long long)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(unsigned long long)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(bool)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(MDString)
XMODEL_EXTERN_ATTRIBUTE_DEFINITION(MNull)
#undef XMODEL_EXTERN_ATTRIBUTE_DEFINITION

} // namespace XModel
