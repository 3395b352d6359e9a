#pragma once

#include <string>

namespace Quintrel {

// The settings of one "setip" exchange, as a reply reports them.
struct SETIP_SETTINGS {
    std::string mac;
    std::string gateway;
    std::string subnetmask;
    std::string ip;
    bool dhcp = false;
    bool success = false;
    std::string error;
};

} // namespace Quintrel
