#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

class Message;
class SetIP;

// The network settings of one "setip" exchange.
struct QNTL_API SETIP_SETTINGS {
    std::string ip;
    std::string subnetmask;
    std::string gateway;
    std::string mac;
    std::string error;
    bool dhcp = false;
    bool success = false;
};

// Reads the settings out of a received "setip": mac in its normal text form
// (empty when it is no MAC), ip from "ipv4" or else "ipv6", dhcp exactly for
// the text "true", success when "error" is absent or empty. The error text
// stays empty.
QNTL_API SETIP_SETTINGS ReadSetIPSettings(const Message& message);

// Fills a "setip" from the settings: "mac" only when it is a MAC, "ipv6" or
// "ipv4" after the form of ip (neither when it is no address), "dhcp"
// always, mask and gateway when set. A reply of failed settings carries
// "error" (a default text when the settings hold none); requests never do.
QNTL_API void WriteSetIPSettings(const SETIP_SETTINGS& settings, SetIP& message, bool isReply);

} // namespace Quintrel
