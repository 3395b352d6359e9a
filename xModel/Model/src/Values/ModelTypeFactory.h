#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"
#include "Values/AnyValueEntry.h"
#include "Values/StringFormat.h"

#include <cstdint>

namespace XModel {

// What a value type id stands for among values: the type's name, its
// default number format and its entries. The fifteen factories are
// constants built at compile time, so they exist before any static
// initialiser of the library runs; any thread may use them without locks.
// Factories are never deleted. The typed objects of the layers above
// (attributes, device-abstraction parameters, definitions) are made by id
// in their own layers: createAttribute, createDAParameter and the like.
class XMODEL_API ModelTypeFactoryBase {
public:
    // An entry holding the type's zero value, owned by the caller.
    virtual AnyValueEntryBase* createEntry() const = 0;
    virtual const char* getName() const = 0;
    virtual StringFormat getDefaultFormat() const = 0;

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

    AnyValueEntryBase* createEntry() const override { return new AnyValueEntry<T>(); }
    const char* getName() const override { return name; }
    StringFormat getDefaultFormat() const override { return defaultFormat; }

    const char* const name;
    const StringFormat defaultFormat;
};

} // namespace XModel
