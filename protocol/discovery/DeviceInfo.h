#pragma once

#include <cstdint>
#include <string>

namespace Quintrel {

// The description of a discovered device that applications receive.
struct DeviceInfo {
    uint16_t port = 0;
    bool dhcp = true;
    std::string name;
    std::string guid;
    std::string mac;
    std::string ipAddress;
    std::string subnetMask;
    std::string gateway;
    std::string deviceState;
    std::string exclusions;
    std::string label;
    std::string locating;
    std::string location;
    std::string container;
    std::string model;
    std::string family;
    std::string fingerprint;
    std::string className;
    std::string manufacturer;
    std::string version;
    std::string serialNumber;
    std::string descriptorVersion;
    std::string protocolVersion;
    std::string mode;
    uint16_t replyPort = 0;
    int64_t deviceListTime = 0;
};

} // namespace Quintrel
