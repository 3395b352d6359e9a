#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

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

struct AuthenticateInfo {
    std::string code;
    std::string error;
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
