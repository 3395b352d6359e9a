/*
 * Holds the typed half of an attribute definition: three values of type T that are set by
 * initialize or read from a stream, and then handed to the attributes made from it. The untyped
 * head and the law name are left to the base class, which write and read call before and after the
 * values. The factory at the end turns a numeric type id into the matching instantiation.
 */
#include "Structure/Definitions/AttributeDefinition.h"

#include "Exceptions/ModelExceptions.h"
#include "Attributes/Attribute.h"

#include <type_traits>

namespace XModel {

template <class T>
AttributeDefinition<T>::AttributeDefinition(LibContext* context) : AttributeDefinitionBase(context)
{
}

template <class T>
AttributeDefinition<T>::~AttributeDefinition() = default;

// The definition's default becomes the attribute's initial value. The attribute is given this
// definition's address and asks it for properties later, so the definition must outlive it.
template <class T>
AttributeBase* AttributeDefinition<T>::createAttribute(std::uint16_t id, const std::string& attributeName) const
{
    return new Attribute<T>(id, attributeName, min_, max_, default_, this);
}

template <class T>
void AttributeDefinition<T>::initialize(std::uint16_t id, const std::string& definitionName,
                                        const AnyValue& minValue, const AnyValue& maxValue,
                                        const AnyValue& defaultValue, const std::string& lawName)
{
    // The id and name are stored before the first conversion that can throw, and the law name
    // after the last. A minimum of the wrong type therefore leaves the new id and name beside the
    // old bounds, default and law.
    attributeId = id;
    name = definitionName;
    min_ = minValue.as<T>();
    max_ = maxValue.as<T>();
    default_ = defaultValue.as<T>();
    controlLawName = lawName;
}

template <class T>
void AttributeDefinition<T>::write(ModelStream& stream) const
{
    writeHead(stream);
    entrydetail::writeValue(stream, min_);
    entrydetail::writeValue(stream, max_);
    entrydetail::writeValue(stream, default_);
    writeLaw(stream);
}

template <class T>
void AttributeDefinition<T>::read(ModelStream& stream)
{
    // Held for the whole read, because the member record in the head can contain further
    // definitions that are read by this same method.
    ModelStream::NestingGuard nesting(stream);
    readHead(stream);
    entrydetail::readValue(stream, min_);
    entrydetail::readValue(stream, max_);
    entrydetail::readValue(stream, default_);
    readLaw(stream);
}

// The template bodies are in this source file, so a value type is usable elsewhere only if it is
// instantiated here.
#define XMODEL_ATTRIBUTE_DEFINITION(T)                                                                                \
    template class AttributeDefinition<T>;
XMODEL_ATTRIBUTE_DEFINITION(signed char)
XMODEL_ATTRIBUTE_DEFINITION(unsigned char)
XMODEL_ATTRIBUTE_DEFINITION(short)
XMODEL_ATTRIBUTE_DEFINITION(unsigned short)
XMODEL_ATTRIBUTE_DEFINITION(int)
XMODEL_ATTRIBUTE_DEFINITION(unsigned int)
XMODEL_ATTRIBUTE_DEFINITION(float)
XMODEL_ATTRIBUTE_DEFINITION(double)
XMODEL_ATTRIBUTE_DEFINITION(MBlock)
XMODEL_ATTRIBUTE_DEFINITION(MString)
XMODEL_ATTRIBUTE_DEFINITION(long long)
XMODEL_ATTRIBUTE_DEFINITION(unsigned long long)
XMODEL_ATTRIBUTE_DEFINITION(bool)
XMODEL_ATTRIBUTE_DEFINITION(MDString)
XMODEL_ATTRIBUTE_DEFINITION(MNull)
#undef XMODEL_ATTRIBUTE_DEFINITION

AttributeDefinitionBase* createAttributeDefinition(std::uint32_t type, LibContext* context)
{
    // The return type of the second lambda is spelled out because one that only throws would be
    // deduced as void and not match the first.
    return visitValueType(
        type, [context](auto t) -> AttributeDefinitionBase* { return new AttributeDefinition<typename decltype(t)::type>(context); },
        []() -> AttributeDefinitionBase* { throw UnknownTypeException(); });
}

} // namespace XModel
