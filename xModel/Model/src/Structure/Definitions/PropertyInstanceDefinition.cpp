#include "Structure/Definitions/PropertyInstanceDefinition.h"

#include "Exceptions/ModelExceptions.h"
#include "Attributes/ValueConversions.h"

#include <type_traits>

namespace XModel {

template <class T>
PropertyInstanceDefinition<T>::PropertyInstanceDefinition(LibContext* context)
    : PropertyInstanceDefinitionBase(context)
{
}

template <class T>
PropertyInstanceDefinition<T>::~PropertyInstanceDefinition() = default;

template <class T>
void PropertyInstanceDefinition<T>::initialize(const std::string& propertyName, const AnyValue& value, bool isScript,
                                               const std::string& text)
{
    setName(propertyName);
    value_ = value.as<T>();
    setText(isScript, text);
}

template <class T>
AnyValue PropertyInstanceDefinition<T>::computeValue(const MemberScope& scope) const
{
    if (!isScript())
        return AnyValue(valueconv::fromText<T>(getText()));
    if constexpr (isScalarValueType<T>) {
        return AnyValue(valueconv::fromNumber<T>(scriptManager().evaluateNumber(getText(), scope.variables, 0.0)));
    } else {
        std::string result;
        scriptManager().evaluateString(getText(), scope.variables, result);
        return AnyValue(valueconv::fromText<T>(result));
    }
}

template <class T>
void PropertyInstanceDefinition<T>::write(ModelStream& stream) const
{
    writeHead(stream);
    entrydetail::writeValue(stream, value_);
}

template <class T>
void PropertyInstanceDefinition<T>::read(ModelStream& stream)
{
    ModelStream::NestingGuard nesting(stream);
    readHead(stream);
    entrydetail::readValue(stream, value_);
}

#define XMODEL_PROPERTY_INSTANCE(T)                                                                                   \
    template class PropertyInstanceDefinition<T>;
XMODEL_PROPERTY_INSTANCE(signed char)
XMODEL_PROPERTY_INSTANCE(unsigned char)
XMODEL_PROPERTY_INSTANCE(short)
XMODEL_PROPERTY_INSTANCE(unsigned short)
XMODEL_PROPERTY_INSTANCE(int)
XMODEL_PROPERTY_INSTANCE(unsigned int)
XMODEL_PROPERTY_INSTANCE(float)
XMODEL_PROPERTY_INSTANCE(double)
XMODEL_PROPERTY_INSTANCE(MBlock)
XMODEL_PROPERTY_INSTANCE(MString)
XMODEL_PROPERTY_INSTANCE(long long)
XMODEL_PROPERTY_INSTANCE(unsigned long long)
XMODEL_PROPERTY_INSTANCE(bool)
XMODEL_PROPERTY_INSTANCE(MDString)
XMODEL_PROPERTY_INSTANCE(MNull)
#undef XMODEL_PROPERTY_INSTANCE

PropertyInstanceDefinitionBase* createPropertyInstanceDefinition(std::uint32_t type, LibContext* context)
{
    return visitValueType(
        type, [context](auto t) -> PropertyInstanceDefinitionBase* { return new PropertyInstanceDefinition<typename decltype(t)::type>(context); },
        []() -> PropertyInstanceDefinitionBase* { throw UnknownTypeException(); });
}

} // namespace XModel
