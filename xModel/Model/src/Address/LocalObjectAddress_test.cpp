/*
 * Pins down the byte layout, equality rules and session numbers of the address classes. The stream
 * tests write to a memory stream and read the same stream back, so they check the layout and the
 * round trip together. The equality tests go through operator==, which asks the left operand's
 * equals, and so try mixed kinds from both sides.
 */
#include "Address/LocalObjectAddress.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace XModel {
namespace local_object_address_test {

using Bytes = std::vector<unsigned char>;

// An address kind of the object model (the preset group's), standing in for
// it here: equal to nothing, not even itself.
class NeverEqualAddress : public GlobalAddress {
public:
    NeverEqualAddress() : GlobalAddress(0) {}
    int kind() const override { return PresetDummy; }
    bool equals(const GlobalAddress&) const override { return false; }
};

TEST(AddressGolden, StreamForms)
{
    // 258 is 0x0102, so its two low bytes differ and the expected bytes show the order, high byte
    // first.
    const LocalObjectAddress object(258);
    const LocalObjectAddress parameter(object, std::uint16_t{5});
    MemoryStream s(0);
    parameter.write(s);
    EXPECT_EQ(s.buffer(), (Bytes{0x00, 0x05, 0x00, 0x00, 0x01, 0x02}));
    MemoryStream o(0);
    object.writeObjectId(o);
    EXPECT_EQ(o.buffer(), (Bytes{0x00, 0x00, 0x01, 0x02}));
    MemoryStream negative(0);
    LocalObjectAddress(-1).writeObjectId(negative);
    EXPECT_EQ(negative.buffer(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    LocalObjectAddress back;
    back.read(s);
    EXPECT_EQ(back.objectId, 258);
    EXPECT_EQ(back.parameterId(), 5);
    LocalObjectAddress id;
    id.readObjectId(o);
    EXPECT_EQ(id.objectId, 258);
}

TEST(AddressStream, AShortReadLeavesTheAddress)
{
    LocalObjectAddress a(LocalObjectAddress(7), std::uint16_t{3});
    MemoryStream s(0);
    // Four bytes stand where read needs six: the 9 is read as parameter id, then the 32-bit object
    // id finds two bytes and throws. The 3 expected below shows that the 9 was not stored early.
    s.writeUInt16(9);
    s.writeUInt16(1);
    EXPECT_THROW(a.read(s), ModelStreamReadException);
    EXPECT_EQ(a.objectId, 7);
    EXPECT_EQ(a.parameterId(), 3);
}

TEST(AddressEquality, ByKindAndObjectNeverBySession)
{
    const LocalObjectAddress object(258);
    const LocalObjectAddress p5(object, std::uint16_t{5});
    const LocalObjectAddress p6(object, std::uint16_t{6});
    EXPECT_TRUE(p5 == p6) << "the member is not compared";
    const LocalObjectAddress copy(p5);
    EXPECT_EQ(copy.member, 0u) << "a copy carries only the object id";
    EXPECT_TRUE(copy == p5);
    EXPECT_FALSE(LocalObjectAddress(1) == LocalObjectAddress(2));
    EXPECT_TRUE(LocalObjectAddress(1).sameObject(LocalObjectAddress(1)));

    // The argument's type picks the constructor: std::int32_t keeps all 32 bits as a device
    // abstraction id, std::uint16_t makes a parameter id.
    const LocalObjectAddress da(object, std::int32_t{-2});
    EXPECT_EQ(da.deviceAbstractionId(), -2);
    EXPECT_EQ(da.member, 0xFFFFFFFEu);

    // An invented pointer will do, since equals compares it and never follows it.
    auto* someObject = reinterpret_cast<ModelObject*>(0x1000);
    const InternalAddress admin;
    const InternalAddress withObject1(1, someObject);
    const InternalAddress withObject7(7, someObject);
    EXPECT_TRUE(withObject1 == withObject7) << "sessions are not compared";
    // Sessions 1 and 0 differ here, yet both object pointers are null.
    EXPECT_TRUE(admin == InternalAddress(0)) << "two addresses without an object are equal";
    EXPECT_FALSE(admin == withObject1);
    EXPECT_FALSE(LocalObjectAddress(0) == admin);
    EXPECT_FALSE(admin == LocalObjectAddress(0));
    // The class declares only operator==, so != is its negation.
    EXPECT_TRUE(admin != LocalObjectAddress(0));

    const NeverEqualAddress dummy;
    EXPECT_FALSE(dummy == dummy);
    // Kind 3 is turned away before the cast to LocalObjectAddress.
    EXPECT_FALSE(LocalObjectAddress(0) == dummy);
}

TEST(AddressSessions, AdministratorAndKinds)
{
    EXPECT_EQ(InternalAddress().session.number, 1);
    EXPECT_TRUE(InternalAddress().session.isAdministrator());
    EXPECT_EQ(InternalAddress(0).session.number, 0);
    EXPECT_EQ(LocalObjectAddress(5).session.number, 0);
    EXPECT_EQ(kAdministratorAddress.session.number, 1);
    EXPECT_EQ(kAdministratorAddress.object, nullptr);
    EXPECT_EQ(kRootObjectAddress.objectId, 1);
    EXPECT_EQ(LocalObjectAddress().kind(), 0);
    EXPECT_EQ(InternalAddress().kind(), 2);
    // The number can change after construction, and isAdministrator follows its current value.
    Session s(9);
    s.number = 1;
    EXPECT_TRUE(s.isAdministrator());
}

} // namespace local_object_address_test
} // namespace XModel
