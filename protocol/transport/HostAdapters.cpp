/*
 * Turns the adapters a host reports into listener records. TableSource and HostSource both go
 * through MakeSource, which wraps the adapter listing in a QuintrelHost and gives back a callable.
 * A call of it reads the adapters afresh and passes them one by one to the append function chosen
 * when the source was made. The append functions only add to the vector, so clearing it is left to
 * the callable.
 */
#include "transport/HostAdapters.h"

#include "transport/IAdapterSource.h"
#include "transport/LinuxAdapterSource.h"
#include "transport/NetworkInterface.h"
#include "transport/QuintrelHost.h"

namespace Quintrel {

namespace {

// A mask that is not IPv4 counts as zero as well, so a mask that gets past this test is IPv4 with
// at least one bit set.
bool IsZeroMask(const boost::asio::ip::address& mask) { return !mask.is_v4() || mask.to_v4().to_uint() == 0; }

std::string Text(const boost::asio::ip::address& a) { return AddressText(a); }

// The returned callable shares ownership of the host, so copies of it read through the same
// QuintrelHost and keep it alive.
AdapterSource MakeSource(std::shared_ptr<IAdapterSource> source,
                         void (*append)(const NetworkInterface&, std::vector<ListenerInfo>&))
{
    if (!source)
        source = std::make_shared<LinuxAdapterSource>();
    auto host = std::make_shared<QuintrelHost>(source);
    return [host, append](std::vector<ListenerInfo>& out) {
        std::vector<NetworkInterface> adapters;
        std::string error;
        // The adapters are read into a local vector and out is cleared only afterwards, so a
        // failed reading leaves the caller's earlier records in place.
        if (!host->ReadInterfaces(adapters, error))
            return false;
        out.clear();
        for (const auto& a : adapters)
            append(a, out);
        return true;
    };
}

} // namespace

void HostAdapters::AppendTableRecords(const NetworkInterface& adapter, std::vector<ListenerInfo>& out)
{
    std::string name = adapter.Name();
    // An adapter named "eth0:avahi" is recorded as "eth0", under the same name as the adapter it
    // belongs to.
    if (auto cut = name.find(":avahi"); cut != std::string::npos)
        name.erase(cut);
    for (const auto& address : adapter.Address()) {
        ListenerInfo r;
        r.dhcpEnabled = adapter.IsDHCP();
        r.dynamicDns = adapter.IsDynamicDns();
        r.isUp = adapter.IsUp();
        r.mac = adapter.MAC_as_str();
        r.name = name;
        if (address.is_v6()) {
            r.ipv6 = Text(address);
        } else {
            r.ipv4 = Text(address);
            const auto mask = adapter.SubnetMask(address);
            if (!IsZeroMask(mask)) {
                r.subnetMask = Text(mask);
                const auto gw = adapter.SubnetIPGateway(mask, address);
                if (!gw.is_unspecified())
                    r.gateway = Text(gw);
            }
        }
        out.push_back(std::move(r));
    }
}

void HostAdapters::AppendHostRecords(const NetworkInterface& adapter, std::vector<ListenerInfo>& out)
{
    // The IPv6 list is gathered in a pass of its own because each IPv4 record below carries it
    // whole. An adapter without an IPv4 address adds no record.
    std::string v6;
    for (const auto& address : adapter.Address()) {
        if (!address.is_v6())
            continue;
        if (!v6.empty())
            v6 += ", ";
        v6 += Text(address);
    }
    const auto dns = adapter.Dns();
    for (const auto& address : adapter.Address()) {
        if (!address.is_v4())
            continue;
        ListenerInfo r;
        r.dhcpEnabled = adapter.IsDHCP();
        r.dynamicDns = adapter.IsDynamicDns();
        r.isUp = adapter.IsUp();
        r.dns1 = dns.size() > 0 ? Text(dns[0]) : "";
        r.dns2 = dns.size() > 1 ? Text(dns[1]) : "";
        r.ipv4 = Text(address);
        r.ipv6 = v6;
        r.mac = adapter.MAC_as_str();
        r.name = adapter.Name();
        const auto mask = adapter.SubnetMask(address);
        r.subnetMask = mask.is_v4() ? Text(mask) : "0.0.0.0";
        if (!IsZeroMask(mask)) {
            const auto gw = adapter.SubnetIPGateway(mask, address);
            r.gateway = gw.is_unspecified() ? "0.0.0.0" : Text(gw);
        }
        out.push_back(std::move(r));
    }
}

AdapterSource HostAdapters::TableSource(std::shared_ptr<IAdapterSource> source)
{
    return MakeSource(std::move(source), &AppendTableRecords);
}

AdapterSource HostAdapters::HostSource(std::shared_ptr<IAdapterSource> source)
{
    return MakeSource(std::move(source), &AppendHostRecords);
}

std::string HostAdapters::HostName() { return QuintrelHost().Name(); }

} // namespace Quintrel
