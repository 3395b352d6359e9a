#pragma once

#include "discovery/DeviceInfo.h"
#include "messages/QuintrelLoggable.h"

#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Quintrel {

class Message;
class MessageParameter;

// What discovery learns of one device, from a "disco" reply or from an entry
// of a list of discovered devices: its addresses for connecting and the
// description handed to applications.
class QNTL_API DeviceRecord : public QuintrelLoggable {
public:
    using Guid = std::array<uint8_t, 16>;

    explicit DeviceRecord(const Guid& guid);
    DeviceRecord(const boost::asio::ip::address& ip, uint16_t port);

    // False when the reply names the device with a "&" (the path separator
    // of routing headers); the parameters after the name are then not read.
    bool FromDiscoReply(const Message* message);
    // False when the list gives no name or no address.
    bool FromParameterList(const std::vector<MessageParameter>& parameters);
    // Reads one parameter as an IPv6 or IPv4 address.
    bool _GetIPAddress(const char* word, const Message* message, boost::asio::ip::address& out);
    void UpdateAddressTexts();
    // Sets changed when anything but the GUID text and the device-list time
    // differs from the previous description.
    void CheckChanged(const DeviceInfo& previous);

    Guid guid{};
    boost::asio::ip::address ipAddress = boost::asio::ip::address_v4::any();
    boost::asio::ip::address maskAddress = boost::asio::ip::address_v4::any();
    boost::asio::ip::address gatewayAddress = boost::asio::ip::address_v4::any();
    std::string networkName;
    DeviceInfo info;
    bool changed = false;
    bool oldProtocol = false;
};

} // namespace Quintrel
