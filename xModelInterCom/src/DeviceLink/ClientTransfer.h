#pragma once

#include "Types/ValueTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace XModel {

// One client-side file transfer on one connection, as the client side
// drives it: it is handed the records of its exchange one by one and sends
// its own records itself. Each feed answers the result text once the
// transfer is over (empty for success), or nothing while it goes on.
class ClientTransfer {
public:
    enum class Kind { GetFile, PutFile };

    virtual ~ClientTransfer() = default;
    virtual Kind kind() const = 0;
    virtual std::optional<std::string> getFileResponse(std::uint64_t length, std::uint64_t blocksize,
                                                       const std::string& error) = 0;
    virtual std::optional<std::string> putFileResponse(std::uint64_t blocksize, const std::string& error) = 0;
    virtual std::optional<std::string> block(std::uint64_t blockno, const MBlock& data) = 0;
    virtual std::optional<std::string> blockResponse(std::uint64_t blockno, const std::string& error) = 0;
};

// Begins a transfer on an open connection for the local text of a path:
// the transfer, or none with `error` set to the text its requester hears.
using ClientTransferStarter = std::function<std::unique_ptr<ClientTransfer>(
    ClientTransfer::Kind kind, std::int32_t connection, const std::string& localPath, std::uint64_t blocksize,
    std::string& error)>;

} // namespace XModel
