#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>

#include <string>

namespace Quintrel {

// Reads an address text: IPv6 first, so that a scope id ("fe80::1%2") is
// kept, then IPv4. False, and out untouched, when it is neither form.
QNTL_API bool ParseIpAddress(const std::string& text, boost::asio::ip::address& out);

// The address of a text, or the IPv4 any-address when it is none.
QNTL_API boost::asio::ip::address ParseIpAddressOrAny(const std::string& text);

} // namespace Quintrel
