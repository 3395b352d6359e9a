#pragma once

#include "messages/QntlExport.h"
#include "transport/ListenerTable.h"

#include <memory>
#include <string>
#include <vector>

namespace Quintrel {

class IAdapterSource;
class NetworkInterface;

// The host's adapters as listener records, in the two shapes the engine
// uses: the adapter table of the reconciliation, and the listing that
// programs get from GetHostInterfaces.
class QNTL_API HostAdapters {
public:
    // One record per address, IPv4 and IPv6 alike; the name is cut before
    // ":avahi", masks of 0.0.0.0 and gateways outside the subnet left empty.
    static void AppendTableRecords(const NetworkInterface& adapter, std::vector<ListenerInfo>& out);
    // One record per IPv4 address, with the DNS servers and every IPv6
    // address of the adapter joined by ", ".
    static void AppendHostRecords(const NetworkInterface& adapter, std::vector<ListenerInfo>& out);

    // Sources over the given adapter listing; the host's own by default.
    static AdapterSource TableSource(std::shared_ptr<IAdapterSource> source = nullptr);
    static AdapterSource HostSource(std::shared_ptr<IAdapterSource> source = nullptr);
    static std::string HostName();
};

} // namespace Quintrel
