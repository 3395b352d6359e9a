/*
 * Compares addresses and converts them to and from their stream forms. Equality checks the kind
 * before casting, so addresses of different classes are unequal. Signed ids travel as their
 * unsigned bit pattern.
 */
#include "Address/LocalObjectAddress.h"

#include "Stream/ModelStream.h"

namespace XModel {

// Constant initialisation lets static initialisers elsewhere use these before main, whatever their
// order.
constinit const InternalAddress kAdministratorAddress{};
constinit const LocalObjectAddress kRootObjectAddress{1};
constinit const InternalAddress& internalAdminAddress = kAdministratorAddress;
constinit const LocalObjectAddress& rootObjectAddress = kRootObjectAddress;

bool LocalObjectAddress::equals(const GlobalAddress& other) const
{
    // Every address of kind 0 is a LocalObjectAddress.
    return other.kind() == LocalObject && static_cast<const LocalObjectAddress&>(other).objectId == objectId;
}

void LocalObjectAddress::writeObjectId(ModelStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(objectId));
}

void LocalObjectAddress::readObjectId(ModelStream& stream)
{
    objectId = static_cast<std::int32_t>(stream.readUInt32());
}

void LocalObjectAddress::write(ModelStream& stream) const
{
    // Only the member's low 16 bits go out: 0x10005 is written as 5.
    stream.writeUInt16(parameterId());
    stream.writeUInt32(static_cast<std::uint32_t>(objectId));
}

void LocalObjectAddress::read(ModelStream& stream)
{
    // Both reads finish before either field changes, so a throw from the second leaves the address
    // intact.
    const std::uint16_t parameter = stream.readUInt16();
    const auto object = static_cast<std::int32_t>(stream.readUInt32());
    member = parameter;
    objectId = object;
}

bool InternalAddress::equals(const GlobalAddress& other) const
{
    return other.kind() == Internal && static_cast<const InternalAddress&>(other).object == object;
}

} // namespace XModel
