/*
 * Builds typed control definitions and turns them into parameters. A definition is either
 * constructed with its values or made empty by createDAParameterDefinition() and then filled by
 * read(). createParameter() hands its fields to a new DAParameter of the same value type. The
 * template bodies live here, so the instantiation list further down decides which value types can
 * be linked.
 */
#include "DeviceAbstraction/DAParameterDefinition.h"

#include "Exceptions/ModelExceptions.h"
#include "DeviceAbstraction/DAParameter.h"
#include "Values/AnyValueEntry.h"

namespace XModel {

template <class T>
DAParameterDefinition<T>::DAParameterDefinition(std::uint32_t id, std::string name, std::uint32_t flags, const T& min,
                                                const T& max, const T& defaultValue, std::uint32_t width,
                                                std::uint32_t height, std::string widthProperty,
                                                std::string heightProperty)
    : DAParameterDefinitionBase(id, std::move(name), flags, width, height, std::move(widthProperty),
                                std::move(heightProperty), 0),
      min(min), max(max), defaultValue(defaultValue)
{
}

// The ports use this form: one element of 1 x 1 and a caller-given wire value. The range is not
// passed, so min and max keep their value-initialised T{}.
template <class T>
DAParameterDefinition<T>::DAParameterDefinition(std::uint32_t id, std::string name, std::uint32_t flags,
                                                std::uint32_t wireValue, std::string widthProperty,
                                                std::string heightProperty, const T& defaultValue)
    : DAParameterDefinitionBase(id, std::move(name), flags, 1, 1, std::move(widthProperty), std::move(heightProperty),
                                wireValue),
      defaultValue(defaultValue)
{
}

template <class T>
DAParameterDefinition<T>::~DAParameterDefinition() = default;

template <class T>
DAParameterBase* DAParameterDefinition<T>::createParameter() const
{
    // The arguments follow the DAParameter constructor, where wireValue stands before the range
    // and the size after the default; neighbours of the same type would swap without a compile
    // error.
    return new DAParameter<T>(id, name, flags, wireValue, min, max, defaultValue, width, height, widthProperty,
                              heightProperty);
}

template <class T>
void DAParameterDefinition<T>::write(ModelStream& stream) const
{
    // The base fields go first, then minimum, maximum and default. read() takes them back in this
    // order, so a change to one method needs the same change in the other.
    DAParameterDefinitionBase::write(stream);
    entrydetail::writeValue(stream, min);
    entrydetail::writeValue(stream, max);
    entrydetail::writeValue(stream, defaultValue);
}

template <class T>
void DAParameterDefinition<T>::read(ModelStream& stream)
{
    DAParameterDefinitionBase::read(stream);
    entrydetail::readValue(stream, min);
    entrydetail::readValue(stream, max);
    entrydetail::readValue(stream, defaultValue);
}

// The port flag is added to the caller's flags rather than replacing them: 0 gives just
// kInputPort.
DAInPortDefinition::DAInPortDefinition(std::uint32_t id, std::string name, std::string widthProperty,
                                       std::string heightProperty, std::uint32_t flags)
    : DAParameterDefinition<MString>(id, std::move(name), flags | DAParameterBase::kInputPort, 1,
                                     std::move(widthProperty), std::move(heightProperty), MString("-"))
{
}

DAOutPortDefinition::DAOutPortDefinition(std::uint32_t id, std::string name, std::string widthProperty,
                                         std::string heightProperty, std::uint32_t flags)
    : DAParameterDefinition<MString>(id, std::move(name), flags | DAParameterBase::kOutputPort, 1,
                                     std::move(widthProperty), std::move(heightProperty), MString("-"))
{
}

// Each type here pairs with an extern template line in the header. A type declared there but
// absent here compiles in its users and fails at link time.
#define XMODEL_DA_DEFINITION(T)                                                                                       \
    template class DAParameterDefinition<T>;
XMODEL_DA_DEFINITION(signed char)
XMODEL_DA_DEFINITION(unsigned char)
XMODEL_DA_DEFINITION(short)
XMODEL_DA_DEFINITION(unsigned short)
XMODEL_DA_DEFINITION(int)
XMODEL_DA_DEFINITION(unsigned int)
XMODEL_DA_DEFINITION(float)
XMODEL_DA_DEFINITION(double)
XMODEL_DA_DEFINITION(MBlock)
XMODEL_DA_DEFINITION(MString)
XMODEL_DA_DEFINITION(long long)
XMODEL_DA_DEFINITION(unsigned long long)
XMODEL_DA_DEFINITION(bool)
XMODEL_DA_DEFINITION(MDString)
XMODEL_DA_DEFINITION(MNull)
#undef XMODEL_DA_DEFINITION

DAParameterDefinitionBase* createDAParameterDefinition(std::uint32_t type)
{
    // Both lambdas spell out the base pointer as return type, since each value type would
    // otherwise deduce a different one.
    return visitValueType(
        type, [](auto t) -> DAParameterDefinitionBase* { return new DAParameterDefinition<typename decltype(t)::type>(); },
        []() -> DAParameterDefinitionBase* { throw UnknownTypeException(); });
}

} // namespace XModel
