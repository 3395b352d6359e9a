#pragma once

// The adapter table of a test engine that must only ever use loopback: the
// machine's real adapters would let a test reach or be reached from the
// network, and would make its results depend on the machine.

#include "transport/ListenerInfo.h"

#include <string>
#include <vector>

namespace Quintrel::Testing {

inline ListenerInfo LoopbackAdapter(const std::string& mac = "00:00:00:00:00:00")
{
    ListenerInfo lo;
    lo.name = "lo";
    lo.mac = mac;
    lo.ipv4 = "127.0.0.1";
    lo.subnetMask = "255.0.0.0";
    lo.isUp = true;
    return lo;
}

// An adapter source (table and host alike) with loopback alone.
inline bool LoopbackOnly(std::vector<ListenerInfo>& out)
{
    out = {LoopbackAdapter()};
    return true;
}

} // namespace Quintrel::Testing
