#pragma once

#include "messages/QntlExport.h"
#include "transport/IAdapterSource.h"
#include "transport/NetworkInterface.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {

// The host's name and its network adapters. Each listing asks the adapter
// source afresh; only Ethernet, loopback and wireless adapters with IPv4 or
// IPv6 enabled are listed.
class QNTL_API QuintrelHost {
public:
    // The host's own adapters.
    QuintrelHost();
    // Adapters from the given source (tests feed fixed tables this way).
    explicit QuintrelHost(std::shared_ptr<IAdapterSource> source);

    // The host name; a failure of the platform call is raised as a
    // boost::system::system_error.
    std::string Name() const;

    // Calls the callback once per listed adapter, in the platform's order,
    // until it answers false. A failed reading calls nothing.
    void EnumerateInterface(std::function<bool(NetworkInterface&)> callback) const;

    // The listed adapters; false, with `interfaces` untouched and the reason
    // in `error`, when the platform could not be read.
    bool ReadInterfaces(std::vector<NetworkInterface>& interfaces, std::string& error) const;

    // The listed adapters of a table that was read already.
    static std::vector<NetworkInterface> ToInterfaces(const AdapterTable& table);
    static bool IsListed(const AdapterInfo& adapter);
    // The IPv4 mask of a prefix length; 255.255.255.255 above 32.
    static boost::asio::ip::address_v4 Ipv4Mask(uint8_t prefixLength);

private:
    std::shared_ptr<IAdapterSource> _source;
};

} // namespace Quintrel
