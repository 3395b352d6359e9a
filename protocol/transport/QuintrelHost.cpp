#include "transport/QuintrelHost.h"

#include "transport/LinuxAdapterSource.h"

#include <boost/system/system_error.hpp>

#include <cerrno>
#include <unistd.h>

namespace Quintrel {

namespace {

std::shared_ptr<IAdapterSource> HostSource()
{
    static const auto source = std::make_shared<LinuxAdapterSource>();
    return source;
}

NetworkInterface Fill(const AdapterInfo& adapter)
{
    NetworkInterface ni;
    ni.SetName(adapter.name);
    ni.SetUp(adapter.up);
    ni.SetDHCP(adapter.dhcp);
    ni.SetDynamicDns(adapter.dynamicDns);
    ni.SetMac(adapter.physicalAddress.data(), adapter.physicalAddress.size());
    for (const auto& u : adapter.unicast)
        ni.AddNetwork(u.address, boost::asio::ip::address(QuintrelHost::Ipv4Mask(u.prefixLength)));
    for (const auto& d : adapter.dnsServers)
        ni.AddDnsServer(d);
    for (const auto& g : adapter.gateways)
        ni.AddGateway(g);
    return ni;
}

} // namespace

QuintrelHost::QuintrelHost() : _source(HostSource()) {}

QuintrelHost::QuintrelHost(std::shared_ptr<IAdapterSource> source) : _source(source ? std::move(source) : HostSource())
{
}

std::string QuintrelHost::Name() const
{
    char name[1024] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        throw boost::system::system_error(errno, boost::system::system_category(), "gethostname");
    return name;
}

boost::asio::ip::address_v4 QuintrelHost::Ipv4Mask(uint8_t prefixLength)
{
    if (prefixLength > 32)
        return boost::asio::ip::address_v4::broadcast();
    if (prefixLength == 0)
        return boost::asio::ip::address_v4::any();
    return boost::asio::ip::address_v4(~uint32_t{0} << (32 - prefixLength));
}

bool QuintrelHost::IsListed(const AdapterInfo& adapter)
{
    const bool typeOk = adapter.ifType == IfType::Ethernet || adapter.ifType == IfType::SoftwareLoopback ||
                        adapter.ifType == IfType::Ieee80211;
    return typeOk && (adapter.ipv4Enabled || adapter.ipv6Enabled);
}

std::vector<NetworkInterface> QuintrelHost::ToInterfaces(const AdapterTable& table)
{
    std::vector<NetworkInterface> out;
    for (const auto& adapter : table.adapters)
        if (IsListed(adapter))
            out.push_back(Fill(adapter));
    return out;
}

bool QuintrelHost::ReadInterfaces(std::vector<NetworkInterface>& interfaces, std::string& error) const
{
    AdapterTable table;
    if (!_source->Read(table, error))
        return false;
    interfaces = ToInterfaces(table);
    return true;
}

void QuintrelHost::EnumerateInterface(std::function<bool(NetworkInterface&)> callback) const
{
    if (!callback)
        return;
    AdapterTable table;
    std::string error;
    if (!_source->Read(table, error))
        return;
    for (const auto& adapter : table.adapters) {
        if (!IsListed(adapter))
            continue;
        NetworkInterface ni = Fill(adapter);
        if (!callback(ni))
            return;
    }
}

} // namespace Quintrel
