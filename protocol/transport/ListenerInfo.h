#pragma once

#include <string>

namespace Quintrel {

// One address of one host adapter, as the listener table keeps it and as
// GetHostInterfaces hands it to programs.
struct ListenerInfo {
    bool dhcpEnabled = false;
    bool dynamicDns = false;
    bool isUp = false;
    std::string dns1;
    std::string dns2;
    std::string gateway;
    std::string ipv4;
    std::string ipv6;
    std::string mac;
    std::string name;
    std::string subnetMask;

    // The address a record stands for in the configuration lists.
    const std::string& RecordAddress() const { return ipv4.empty() ? ipv6 : ipv4; }
};

} // namespace Quintrel
