#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace XModel::testsupport {

// Link records carry no framing of their own; between processes each goes
// as a 4-byte big-endian length and then its bytes.
constexpr std::uint32_t kMaxFrame = 64u << 20;

// False when the socket failed or closed.
bool writeFrame(int fd, std::string_view bytes);
// False at the end of the stream, on a failure and for a length above
// kMaxFrame.
bool readFrame(int fd, std::string& bytes);

// A listening socket on 127.0.0.1 with a port of the system's choice.
int listenLoopback(std::uint16_t& port);
int connectLoopback(std::uint16_t port);

} // namespace XModel::testsupport
