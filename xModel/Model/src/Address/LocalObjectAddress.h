#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"

#include <cstdint>

namespace XModel {

class ModelObject;
class ModelStream;

// Names a model object by its local object id, and optionally one member of
// it: a parameter id in the member's low 16 bits, or a whole 32-bit
// device-abstraction id. Which one is known from how the address was made.
// Always session 0. Equality looks at the object id only.
class XMODEL_API LocalObjectAddress : public GlobalAddress {
public:
    constexpr LocalObjectAddress() : GlobalAddress(0) {}
    constexpr explicit LocalObjectAddress(std::int32_t objectId) : GlobalAddress(0), objectId(objectId) {}
    // The copy names the same object; the member is not copied.
    constexpr LocalObjectAddress(const LocalObjectAddress& other) : GlobalAddress(0), objectId(other.objectId) {}
    LocalObjectAddress& operator=(const LocalObjectAddress& other)
    {
        objectId = other.objectId;
        return *this;
    }
    // A parameter of the object.
    LocalObjectAddress(const LocalObjectAddress& object, std::uint16_t parameterId)
        : GlobalAddress(0), objectId(object.objectId), member(parameterId)
    {
    }
    // A device abstraction of the object.
    LocalObjectAddress(const LocalObjectAddress& object, std::int32_t deviceAbstractionId)
        : GlobalAddress(0), objectId(object.objectId), member(static_cast<std::uint32_t>(deviceAbstractionId))
    {
    }

    int kind() const override { return LocalObject; }
    bool equals(const GlobalAddress& other) const override;
    bool sameObject(const LocalObjectAddress& other) const { return objectId == other.objectId; }

    std::uint16_t parameterId() const { return static_cast<std::uint16_t>(member & 0xFFFF); }
    std::int32_t deviceAbstractionId() const { return static_cast<std::int32_t>(member); }

    // The object address form: the object id as UInt32.
    void writeObjectId(ModelStream& stream) const;
    void readObjectId(ModelStream& stream);
    // The parameter address form: the parameter id as UInt16, then the
    // object id as UInt32. A failed read leaves the address as it was.
    void write(ModelStream& stream) const;
    void read(ModelStream& stream);

    std::int32_t objectId = 0;
    std::uint32_t member = 0;
};

// The library's own originator: session 1 (the administrator) unless built
// with another number, and the model object it acts for, if any. The object
// pointer is only stored and compared.
class XMODEL_API InternalAddress : public GlobalAddress {
public:
    constexpr InternalAddress() : GlobalAddress(Session::kAdministrator) {}
    constexpr explicit InternalAddress(std::uint16_t sessionNumber) : GlobalAddress(sessionNumber) {}
    constexpr InternalAddress(std::uint16_t sessionNumber, ModelObject* object)
        : GlobalAddress(sessionNumber), object(object)
    {
    }

    int kind() const override { return Internal; }
    bool equals(const GlobalAddress& other) const override;

    ModelObject* object = nullptr;
};

// The administrator address: session 1, no object. Used wherever the library
// acts on its own behalf.
XMODEL_API extern const InternalAddress kAdministratorAddress;
// The local id of the top object of every device's tree.
XMODEL_API extern const LocalObjectAddress kRootObjectAddress;

// The same two under the names the rest of the library reads them by: the
// address the library's own reads and writes carry, and the console's
// address of the root object.
XMODEL_API extern const InternalAddress& internalAdminAddress;
XMODEL_API extern const LocalObjectAddress& rootObjectAddress;

} // namespace XModel
