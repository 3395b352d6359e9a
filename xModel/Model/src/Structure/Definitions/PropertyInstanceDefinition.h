#pragma once

#include "Structure/Definitions/PropertyInstanceDefinitionBase.h"
#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <string>

namespace XModel {

// The property instance definition of value type T. Without a script the
// text is parsed as a value of T; with one, the numbers take the script's
// number (integers rounded halves away from zero, Boolean true above 0.5)
// and the texts, blocks and lists its text.
//
// Thread contract: as PropertyInstanceDefinitionBase.
template <class T>
class XMODEL_API PropertyInstanceDefinition : public PropertyInstanceDefinitionBase {
public:
    explicit PropertyInstanceDefinition(LibContext* context);
    ~PropertyInstanceDefinition() override;

    unsigned getType() const override { return valueTypeId<T>; }
    // The value must hold T, else AnyValueTypeException with the name
    // already stored.
    void initialize(const std::string& propertyName, const AnyValue& value, bool isScript,
                    const std::string& text) override;
    // The member record, name, script flag, text and value.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    const T& value() const { return value_; }

protected:
    AnyValue computeValue(const MemberScope& scope) const override;

private:
    T value_{};
};

#define XMODEL_EXTERN_PROPERTY_INSTANCE(T) extern template class XMODEL_API PropertyInstanceDefinition<T>;
XMODEL_EXTERN_PROPERTY_INSTANCE(signed char)
XMODEL_EXTERN_PROPERTY_INSTANCE(unsigned char)
XMODEL_EXTERN_PROPERTY_INSTANCE(short)
XMODEL_EXTERN_PROPERTY_INSTANCE(unsigned short)
XMODEL_EXTERN_PROPERTY_INSTANCE(int)
XMODEL_EXTERN_PROPERTY_INSTANCE(unsigned int)
XMODEL_EXTERN_PROPERTY_INSTANCE(float)
XMODEL_EXTERN_PROPERTY_INSTANCE(double)
XMODEL_EXTERN_PROPERTY_INSTANCE(MBlock)
XMODEL_EXTERN_PROPERTY_INSTANCE(MString)
XMODEL_EXTERN_PROPERTY_INSTANCE(long long)
XMODEL_EXTERN_PROPERTY_INSTANCE(unsigned long long)
XMODEL_EXTERN_PROPERTY_INSTANCE(bool)
XMODEL_EXTERN_PROPERTY_INSTANCE(MDString)
XMODEL_EXTERN_PROPERTY_INSTANCE(MNull)
#undef XMODEL_EXTERN_PROPERTY_INSTANCE

} // namespace XModel
