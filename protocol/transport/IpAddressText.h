#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace Quintrel {

// Every reading and writing of address texts: the library reads an
// address IPv6 first, so that a scope id ("fe80::1%2") is kept, then IPv4.

// False, and out untouched, when the text is neither form.
QNTL_API bool ParseIpAddress(const std::string& text, boost::asio::ip::address& out);
// The same, with why the text is no address: the IPv4 reading's error, the
// last one tried.
QNTL_API bool ParseIpAddress(const std::string& text, boost::asio::ip::address& out, boost::system::error_code& ec);

// The address of a text, or the IPv4 any-address when it is none.
QNTL_API boost::asio::ip::address ParseIpAddressOrAny(const std::string& text);

// The mask of an IPv4 address's class, from its leading bits: A /8, B /16,
// C /24, and all ones for D and E, which no network shares.
QNTL_API uint32_t ClassfulMask(uint32_t address);

// An end point as the logs write it: "a.b.c.d:port" or "[v6]:port".
QNTL_API std::string EndPointText(const boost::asio::ip::address& address, uint16_t port);

} // namespace Quintrel
