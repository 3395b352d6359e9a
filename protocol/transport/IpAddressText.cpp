#include "transport/IpAddressText.h"

namespace Quintrel {

bool ParseIpAddress(const std::string& text, boost::asio::ip::address& out)
{
    boost::system::error_code ec;
    const auto v6 = boost::asio::ip::make_address_v6(text, ec);
    if (!ec) {
        out = v6;
        return true;
    }
    const auto v4 = boost::asio::ip::make_address_v4(text, ec);
    if (!ec) {
        out = v4;
        return true;
    }
    return false;
}

boost::asio::ip::address ParseIpAddressOrAny(const std::string& text)
{
    boost::asio::ip::address out = boost::asio::ip::address_v4::any();
    ParseIpAddress(text, out);
    return out;
}

} // namespace Quintrel
