#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"
#include "Values/AnyValueEntry.h"
#include "Values/StringFormat.h"

#include <cstdint>

namespace XModel {

class AttributeBase;
class AttributeDefinitionBase;
class DAParameterBase;
class DAParameterDefinitionBase;
class LibContext;
class ParameterDefinitionBase;
class PropertyInstanceDefinitionBase;

// The one place that turns a value type id into typed objects, with the
// type's name and default number format. The fifteen factories are
// constants built at compile time, so they exist before any static
// initialiser of the library runs; any thread may use them without locks.
// Factories are never deleted.
class XMODEL_API ModelTypeFactoryBase {
public:
    // Each create operation gives a new object owned by the caller. A blank
    // attribute: id 0, no name, the four values zero, no definition.
    virtual AttributeBase* createAttribute() const = 0;
    // An entry holding the type's zero value.
    virtual AnyValueEntryBase* createEntry() const = 0;
    // An empty attribute definition on the context; initialize or read
    // fills it.
    virtual AttributeDefinitionBase* createAttributeDefinition(LibContext* context) const = 0;
    virtual const char* getName() const = 0;
    virtual StringFormat getDefaultFormat() const = 0;
    // An empty parameter definition of the type on the context, owned by
    // the caller; initialize or read fills it.
    virtual ParameterDefinitionBase* createParameterDefinition(LibContext* context) const = 0;
    // An empty property instance definition on the context.
    virtual PropertyInstanceDefinitionBase* createPropertyInstanceDefinition(LibContext* context) const = 0;
    // A device-abstraction parameter of one element holding the zero value,
    // its mark clear.
    virtual DAParameterBase* createDAParameter() const = 0;
    // An empty device-abstraction parameter definition.
    virtual DAParameterDefinitionBase* createDAParameterDefinition() const = 0;

    // The factory of the id; an id outside 0 to 14 throws
    // UnknownTypeException.
    static const ModelTypeFactoryBase& get(std::uint32_t type);
    // The type name, or "UNKNOWN" for an id outside 0 to 14.
    static const char* getTypeName(std::uint32_t type);

protected:
    constexpr ModelTypeFactoryBase() = default;
    ~ModelTypeFactoryBase() = default;
};

template <class T>
class XMODEL_API ModelTypeFactory final : public ModelTypeFactoryBase {
public:
    constexpr ModelTypeFactory(const char* name, StringFormat defaultFormat)
        : name(name), defaultFormat(defaultFormat)
    {
    }

    AttributeBase* createAttribute() const override;
    AnyValueEntryBase* createEntry() const override { return new AnyValueEntry<T>(); }
    AttributeDefinitionBase* createAttributeDefinition(LibContext* context) const override;
    const char* getName() const override { return name; }
    StringFormat getDefaultFormat() const override { return defaultFormat; }
    ParameterDefinitionBase* createParameterDefinition(LibContext* context) const override;
    PropertyInstanceDefinitionBase* createPropertyInstanceDefinition(LibContext* context) const override;
    DAParameterBase* createDAParameter() const override;
    DAParameterDefinitionBase* createDAParameterDefinition() const override;

    const char* const name;
    const StringFormat defaultFormat;
};

} // namespace XModel
