/*
 * Reads and writes address texts and derives class masks. The readers all end in the overload with
 * an error code, which touches its output only on success; the others build on that.
 */
#include "transport/IpAddressText.h"

#include <locale>
#include <sstream>

namespace Quintrel {

bool ParseIpAddress(const std::string& text, boost::asio::ip::address& out, boost::system::error_code& ec)
{
    const auto v6 = boost::asio::ip::make_address_v6(text, ec);
    if (!ec) {
        out = v6;
        return true;
    }
    // This call overwrites ec: a good IPv4 text clears the error the IPv6 attempt left.
    const auto v4 = boost::asio::ip::make_address_v4(text, ec);
    if (!ec) {
        out = v4;
        return true;
    }
    return false;
}

bool ParseIpAddress(const std::string& text, boost::asio::ip::address& out)
{
    boost::system::error_code ec;
    return ParseIpAddress(text, out, ec);
}

boost::asio::ip::address ParseIpAddressOrAny(const std::string& text)
{
    // Set beforehand, since a failed parse leaves it as it is.
    boost::asio::ip::address out = boost::asio::ip::address_v4::any();
    ParseIpAddress(text, out);
    return out;
}

uint32_t ClassfulMask(uint32_t address)
{
    if ((address & 0x80000000u) == 0)
        return 0xFF000000u;
    if ((address & 0xC0000000u) == 0x80000000u)
        return 0xFFFF0000u;
    if ((address & 0xE0000000u) == 0xC0000000u)
        return 0xFFFFFF00u;
    return 0xFFFFFFFFu;
}

std::string EndPointText(const boost::asio::ip::address& address, uint16_t port)
{
    std::ostringstream os;
    // The port is written without digit grouping whatever the program's locale.
    os.imbue(std::locale::classic());
    if (address.is_v6())
        os << '[' << address.to_string() << ']';
    else
        os << address.to_string();
    os << ':' << port;
    return os.str();
}

} // namespace Quintrel
