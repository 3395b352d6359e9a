#include "discovery/DeviceRecord.h"

#include "messages/FixedOrderMessage.h"
#include "messages/MessageParameter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Quintrel;

namespace {

// A reply carrying the parameters a "disco" reply can hold.
class DiscoReply : public FixedOrderMessage {
public:
    DiscoReply() { SetParameterNames(Names()); }
    std::string CommandName() const override { return "disco"; }
    Message* Instantiate() const override { return new DiscoReply; }
    static const char* const* Names()
    {
        static const char* const names[] = {
            "classname", "container", "descriptorversion", "devicelisttime", "devicestate", "dhcp", "exclusions",
            "family", "fingerprint", "gateway", "guid", "ip", "label", "locating", "location", "mac", "manufacturer",
            "mode", "model", "name", "port", "protocolversion", "replyport", "serialnumber", "subnetmask",
            "version", nullptr};
        return names;
    }
    DiscoReply& With(const char* name, const char* value)
    {
        SetParameterDirect(name, value);
        return *this;
    }
};

DiscoReply Typical()
{
    DiscoReply r;
    r.With("ip", "10.0.0.7").With("subnetmask", "255.255.255.0").With("gateway", "10.0.0.1");
    r.With("name", "amp-1").With("mac", "02:00:00:00:00:07").With("port", "4197").With("model", "X");
    r.With("protocolversion", "1.20.0.36").With("dhcp", "DHCP");
    return r;
}

TEST(DeviceRecordTest, ConstructionDefaults)
{
    DeviceRecord byGuid(DeviceRecord::Guid{});
    EXPECT_EQ(byGuid.ipAddress.to_string(), "0.0.0.0");
    EXPECT_TRUE(byGuid.info.dhcp);
    EXPECT_FALSE(byGuid.changed);
    DeviceRecord byAddress(boost::asio::ip::make_address("10.1.2.3"), 4197);
    EXPECT_EQ(byAddress.info.ipAddress, "10.1.2.3");
    EXPECT_EQ(byAddress.info.port, 4197);
}

TEST(DeviceRecordTest, FromDiscoReplyFillsAddressesAndTexts)
{
    DeviceRecord::Guid g{};
    g[0] = 0xAB;
    g[15] = 0x01;
    DeviceRecord rec(g);
    auto reply = Typical();
    ASSERT_TRUE(rec.FromDiscoReply(&reply));
    EXPECT_EQ(rec.info.ipAddress, "10.0.0.7");
    EXPECT_EQ(rec.info.subnetMask, "255.255.255.0");
    EXPECT_EQ(rec.info.gateway, "10.0.0.1");
    EXPECT_EQ(rec.info.guid, "ab000000-0000-0000-0000-000000000001");
    EXPECT_EQ(rec.info.name, "amp-1");
    EXPECT_EQ(rec.info.mac, "02:00:00:00:00:07");
    EXPECT_EQ(rec.info.port, 4197);
    EXPECT_TRUE(rec.info.dhcp);
    EXPECT_TRUE(rec.changed);
    EXPECT_FALSE(rec.oldProtocol);
    // The same reply again changes nothing.
    ASSERT_TRUE(rec.FromDiscoReply(&reply));
    EXPECT_FALSE(rec.changed);
}

TEST(DeviceRecordTest, DhcpWords)
{
    const std::pair<const char*, bool> cases[] = {{"0", true}, {"1", false}, {"TRUE", true}, {"Static", false}};
    for (const auto& [text, dhcp] : cases) {
        DeviceRecord rec(DeviceRecord::Guid{});
        auto reply = Typical();
        reply.With("dhcp", text);
        ASSERT_TRUE(rec.FromDiscoReply(&reply));
        EXPECT_EQ(rec.info.dhcp, dhcp) << text;
    }
}

TEST(DeviceRecordTest, ProtocolVersionDecidesOldProtocol)
{
    const std::pair<const char*, bool> cases[] = {
        {"1.7.0.0", true}, {"0.9.0.0", true}, {"1.8.0.0", false}, {"2.0.0.0", false}};
    for (const auto& [version, old] : cases) {
        DeviceRecord rec(DeviceRecord::Guid{});
        auto reply = Typical();
        reply.With("protocolversion", version);
        ASSERT_TRUE(rec.FromDiscoReply(&reply));
        EXPECT_EQ(rec.oldProtocol, old) << version;
    }
    // A two-number text leaves the flag as it was.
    DeviceRecord rec(DeviceRecord::Guid{});
    rec.oldProtocol = true;
    auto reply = Typical();
    reply.With("protocolversion", "1.8");
    ASSERT_TRUE(rec.FromDiscoReply(&reply));
    EXPECT_TRUE(rec.oldProtocol);
}

// A version as long as a datagram: the text is kept, and a major number too
// large for any type is new, not one that wrapped round to 0.
TEST(DeviceRecordTest, ProtocolVersionOfAnyLengthIsReadInOnePass)
{
    const std::string digits(30000, '7');
    const std::pair<std::string, bool> cases[] = {
        {digits + ".0.0.0", false}, {"1." + digits + ".0.0", false}, {"4294967296.0.0.0", false}, {digits, true}};
    for (const auto& [version, old] : cases) {
        DeviceRecord rec(DeviceRecord::Guid{});
        rec.oldProtocol = true;
        auto reply = Typical();
        reply.With("protocolversion", version.c_str());
        ASSERT_TRUE(rec.FromDiscoReply(&reply));
        EXPECT_EQ(rec.info.protocolVersion, version);
        EXPECT_EQ(rec.oldProtocol, old) << version.substr(0, 20);
    }
}

TEST(DeviceRecordTest, NameWithPathSeparatorIsRefusedBeforeTheMac)
{
    DeviceRecord rec(DeviceRecord::Guid{});
    auto reply = Typical();
    reply.With("name", "a&b");
    EXPECT_FALSE(rec.FromDiscoReply(&reply));
    EXPECT_EQ(rec.info.name, "a&b");
    EXPECT_EQ(rec.info.mac, "");
}

TEST(DeviceRecordTest, MissingOrEmptyAddresses)
{
    DeviceRecord rec(boost::asio::ip::make_address("10.9.9.9"), 1);
    DiscoReply noIp;
    noIp.With("name", "n").With("gateway", "");
    ASSERT_TRUE(rec.FromDiscoReply(&noIp));
    EXPECT_EQ(rec.info.ipAddress, "10.9.9.9");
    EXPECT_EQ(rec.info.gateway, "0.0.0.0");

    boost::asio::ip::address out = boost::asio::ip::make_address("10.1.1.1");
    DiscoReply emptyIp;
    emptyIp.With("ip", "");
    EXPECT_FALSE(rec._GetIPAddress("ip", &emptyIp, out));
    EXPECT_EQ(out.to_string(), "10.1.1.1");
    DiscoReply badIp;
    badIp.With("ip", "not-an-address");
    EXPECT_FALSE(rec._GetIPAddress("ip", &badIp, out));
    EXPECT_FALSE(rec._GetIPAddress(nullptr, &badIp, out));
    EXPECT_FALSE(rec._GetIPAddress("ip", nullptr, out));
}

TEST(DeviceRecordTest, DeviceListTimeAloneIsNoChange)
{
    DeviceRecord rec(DeviceRecord::Guid{});
    auto reply = Typical();
    ASSERT_TRUE(rec.FromDiscoReply(&reply));
    reply.With("devicelisttime", "12345");
    ASSERT_TRUE(rec.FromDiscoReply(&reply));
    EXPECT_EQ(rec.info.deviceListTime, 12345);
    EXPECT_FALSE(rec.changed);
    reply.With("devicelisttime", "99999999999999999999");
    ASSERT_TRUE(rec.FromDiscoReply(&reply));
    EXPECT_EQ(rec.info.deviceListTime, 0);
}

TEST(DeviceRecordTest, FromParameterList)
{
    DeviceRecord rec(DeviceRecord::Guid{});
    std::vector<MessageParameter> list{{"ip", "fd00::7"},      {"model", "Y"},   {"DHCP", "dhcp"},
                                       {"Port", "4197"},        {"name", "amp-2"}, {"replyport", "70000"},
                                       {"devicelisttime", "42"}};
    ASSERT_TRUE(rec.FromParameterList(list));
    EXPECT_EQ(rec.info.ipAddress, "fd00::7");
    EXPECT_EQ(rec.info.model, "Y");
    EXPECT_TRUE(rec.info.dhcp);
    EXPECT_EQ(rec.info.port, 4197);
    EXPECT_EQ(rec.info.replyPort, static_cast<uint16_t>(70000));
    EXPECT_EQ(rec.info.deviceListTime, 42);

    DeviceRecord stops(DeviceRecord::Guid{});
    std::vector<MessageParameter> emptyName{{"ip", "10.0.0.8"}, {"name", ""}, {"model", "Z"}};
    EXPECT_FALSE(stops.FromParameterList(emptyName));
    EXPECT_EQ(stops.info.model, "");

    DeviceRecord noAddress(DeviceRecord::Guid{});
    std::vector<MessageParameter> onlyName{{"name", "x"}};
    EXPECT_FALSE(noAddress.FromParameterList(onlyName));
}

} // namespace
