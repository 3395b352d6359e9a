#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace Quintrel {

// Records that the discovery service fills from identity requests and
// replies and hands to the program's callbacks.

struct LocateInfo {
    bool isReply = false;
    std::string guid;
    std::string mac;
    std::string name;
    int64_t timeout = -1; // -1: not given
    boost::asio::ip::address address = boost::asio::ip::address_v4::any();
    uint16_t port = 0;
};

struct IdentifyInfo {
    bool isReply = false;
    std::string guid;
    std::string mac;
    std::string name;
    boost::asio::ip::address address = boost::asio::ip::address_v4::any();
    uint16_t port = 0;
};

struct RebootInfo {
    bool isReply = false;
    std::string mac;
    std::string error;
};

// One authentication: the code and the device's error text (empty when it
// accepted) of an "authenticate" answer; when a device handle authenticates
// its connections, the verification code the proofs are built from, and
// what it did.
struct AuthenticateInfo {
    std::string code;
    std::string error;
    bool connected = false; // the device was connected, so proofs were sent
    uint64_t count = 0;     // "authenticate" requests sent
    // TLS connections, not authenticated, that got no proof because they
    // had their one already (an operator's explicit request included).
    uint64_t spent = 0;
};

struct SetVerificationCodeInfo {
    std::string current;
    std::string new_; // "new" on the wire
    std::string error;
};

struct StartTLSInfo {
    bool request = false; // true: filled from a received request
    std::string error;
};

} // namespace Quintrel

// The records are also reachable by their names alone.
using Quintrel::AuthenticateInfo;
using Quintrel::IdentifyInfo;
using Quintrel::LocateInfo;
using Quintrel::RebootInfo;
using Quintrel::SetVerificationCodeInfo;
using Quintrel::StartTLSInfo;
