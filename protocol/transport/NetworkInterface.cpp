#include "transport/NetworkInterface.h"

#include <algorithm>
#include <cstdio>

namespace Quintrel {

namespace {

using IpAddress = boost::asio::ip::address;

std::string Join(const std::vector<IpAddress>& list, bool (*keep)(const IpAddress&))
{
    std::string out;
    for (const auto& a : list) {
        if (!keep(a))
            continue;
        if (!out.empty())
            out += ", ";
        out += AddressText(a);
    }
    return out;
}

bool Any(const IpAddress&) { return true; }
bool IsV4(const IpAddress& a) { return a.is_v4(); }
bool IsV6(const IpAddress& a) { return a.is_v6(); }

const IpAddress kUnspecifiedV4 = boost::asio::ip::address_v4::any();

} // namespace

std::string AddressText(const IpAddress& address)
{
    if (address.is_v6()) {
        auto v6 = address.to_v6();
        const auto scope = v6.scope_id();
        if (scope != 0) {
            // The library's own text would turn the scope into an interface
            // name where one exists.
            v6.scope_id(0);
            return v6.to_string() + "%" + std::to_string(scope);
        }
        return v6.to_string();
    }
    return address.to_string();
}

std::string NetworkInterface::MAC_as_str() const
{
    // Six pairs of digits and five colons make 17 characters, and the closing zero is the 18th.
    char text[18];
    std::snprintf(text, sizeof text, "%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", _mac[0], _mac[1], _mac[2], _mac[3],
                  _mac[4], _mac[5]);
    return text;
}

void NetworkInterface::SetMac(const unsigned char* bytes, std::size_t count)
{
    // Clearing first keeps bytes of an earlier, longer address from showing through; a null
    // pointer therefore leaves 00:00:00:00:00:00.
    _mac.fill(0);
    if (bytes == nullptr)
        return;
    std::copy_n(bytes, std::min<std::size_t>(count, _mac.size()), _mac.begin());
}

void NetworkInterface::AddGateway(const IpAddress& gateway)
{
    if (std::find(_gateways.begin(), _gateways.end(), gateway) == _gateways.end())
        _gateways.push_back(gateway);
}

void NetworkInterface::AddNetwork(const IpAddress& address, const IpAddress& mask)
{
    _addresses.push_back(address);
    _masks.push_back(mask);
    // emplace does nothing for a key that exists, while the two lists above grow on each call.
    _netmasks.emplace(address, mask);
}

void NetworkInterface::AddNetwork(const IpAddress& address, uint8_t)
{
    if (std::find(_addresses.begin(), _addresses.end(), address) == _addresses.end())
        _addresses.push_back(address);
}

std::string NetworkInterface::Gateway() const
{
    return Join(_gateways, Any);
}

std::string NetworkInterface::IPv4() const
{
    return Join(_addresses, IsV4);
}

std::string NetworkInterface::IPv6() const
{
    return Join(_addresses, IsV6);
}

IpAddress NetworkInterface::SubnetMask(const IpAddress& address) const
{
    const auto it = _netmasks.find(address);
    return it == _netmasks.end() ? kUnspecifiedV4 : it->second;
}

IpAddress NetworkInterface::SubnetIPGateway(const IpAddress& mask, const IpAddress& address) const
{
    if (!mask.is_v4() || !address.is_v4())
        return kUnspecifiedV4;
    const uint32_t m = mask.to_v4().to_uint();
    const uint32_t net = address.to_v4().to_uint() & m;
    for (const auto& g : _gateways) {
        if (g.is_v4() && (g.to_v4().to_uint() & m) == net)
            return g;
    }
    return kUnspecifiedV4;
}

} // namespace Quintrel
