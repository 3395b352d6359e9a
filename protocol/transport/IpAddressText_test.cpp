/*
 * Checks the address helpers against tables of cases: which texts parse and what they are written
 * back as, the mask of each address class, and the text of end points. Every parsing case runs
 * through both ParseIpAddress overloads or ParseIpAddressOrAny, so that they are held to the same
 * answer.
 */
#include "transport/IpAddressText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace Quintrel;

namespace {

TEST(IpAddressText, ReadsIPv6FirstThenIPv4)
{
    struct Case {
        const char* text;
        // An empty string means the text parses but its written form is not compared.
        std::optional<std::string> written; // none: not an address
        bool v6;
        unsigned long scope;
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20", false, 0},
        {"0.0.0.0", "0.0.0.0", false, 0},
        {"255.255.255.255", "255.255.255.255", false, 0},
        {"::", "::", true, 0},
        {"::1", "::1", true, 0},
        // Written back with the host's name of link 2, so only the scope is
        // compared.
        {"fe80::1%2", "", true, 2},
        {"FD00:0:0:0:0:0:0:1", "fd00::1", true, 0},
        {"2001:db8::8a2e:370:7334", "2001:db8::8a2e:370:7334", true, 0},
        // An IPv4 address in IPv6 form stays IPv6: the first reading wins.
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1", true, 0},
        {"", {}, false, 0},
        {" 10.0.0.1", {}, false, 0},
        {"10.0.0.1 ", {}, false, 0},
        {"10.0.0", {}, false, 0},
        {"10.0.0.256", {}, false, 0},
        {"[::1]", {}, false, 0},
        {"fe80::1::2", {}, false, 0},
        {"host.example", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An address that no case uses, so that a failed parse which wrote to its output would
        // show.
        const auto untouched = boost::asio::ip::make_address("10.9.8.7");
        boost::asio::ip::address out = untouched;
        boost::system::error_code ec;
        EXPECT_EQ(ParseIpAddress(c.text, out, ec), c.written.has_value());
        // For an IPv4 text this also checks that the error of the IPv6 attempt does not outlive
        // the successful reading.
        EXPECT_EQ(static_cast<bool>(ec), !c.written.has_value());
        if (!c.written) {
            EXPECT_EQ(out, untouched);
            EXPECT_EQ(ParseIpAddressOrAny(c.text), boost::asio::ip::address(boost::asio::ip::address_v4::any()));
            continue;
        }
        if (!c.written->empty()) {
            EXPECT_EQ(out.to_string(), *c.written);
        }
        EXPECT_EQ(out.is_v6(), c.v6);
        // to_v6 throws on an IPv4 address, so the scope is read only for the IPv6 cases.
        if (c.v6) {
            EXPECT_EQ(out.to_v6().scope_id(), c.scope);
        }
        boost::asio::ip::address plain;
        EXPECT_TRUE(ParseIpAddress(c.text, plain));
        EXPECT_EQ(plain, out);
        EXPECT_EQ(ParseIpAddressOrAny(c.text), out);
    }
}

TEST(IpAddressText, ClassfulMaskFollowsTheLeadingBits)
{
    struct Case {
        const char* address;
        uint32_t mask;
    };
    const Case cases[] = {
        {"0.0.0.0", 0xFF000000u},       {"10.1.2.3", 0xFF000000u},       {"127.255.255.255", 0xFF000000u},
        {"128.0.0.0", 0xFFFF0000u},     {"172.16.5.4", 0xFFFF0000u},     {"191.255.255.255", 0xFFFF0000u},
        {"192.0.0.0", 0xFFFFFF00u},     {"192.168.1.20", 0xFFFFFF00u},   {"223.255.255.255", 0xFFFFFF00u},
        {"224.0.0.1", 0xFFFFFFFFu},     {"239.255.255.250", 0xFFFFFFFFu}, {"240.0.0.0", 0xFFFFFFFFu},
        {"255.255.255.255", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassfulMask(boost::asio::ip::make_address_v4(c.address).to_uint()), c.mask) << c.address;
}

TEST(IpAddressText, EndPointTextBracketsIPv6)
{
    struct Case {
        const char* address;
        uint16_t port;
        const char* text;
    };
    // Both ends of the port range are covered, and an IPv4 address in IPv6 form is bracketed
    // because the choice goes by the address's type.
    const Case cases[] = {
        {"192.168.1.20", 50000, "192.168.1.20:50000"},
        {"0.0.0.0", 0, "0.0.0.0:0"},
        {"::1", 4197, "[::1]:4197"},
        {"fe80::1", 65535, "[fe80::1]:65535"},
        {"::ffff:10.0.0.1", 1, "[::ffff:10.0.0.1]:1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndPointText(boost::asio::ip::make_address(c.address), c.port), c.text) << c.address;
}

} // namespace
