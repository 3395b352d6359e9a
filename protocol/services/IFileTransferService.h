#pragma once

#include "services/IServiceBase.h"

#include <cstdint>
#include <string>

namespace Quintrel {

class MessageForwardInfo;
class MessageSignalData;
class TcpSocket;

// The file transfer service as the engine uses it: it receives the transfer
// words directly, and the engine paces it by the progress of the writes.
class QNTL_API IFileTransferService : public IServiceBase {
public:
    // True exactly for the words the service receives outside the word map,
    // compared byte for byte.
    static bool IsTransferCommand(const std::string& word);

    // One received transfer message, request or reply.
    virtual void OnMessage(MessageSignalData& data) = 0;
    // A "block" line was written on the connection: send the next one.
    virtual void ContinueAfterBlockSent(TcpSocket* connection, const MessageForwardInfo& info) = 0;
    // An "@block" line was written on the connection.
    virtual void ContinueAfterBlockReplySent(TcpSocket* connection) = 0;
    // Blocks kept in flight.
    virtual uint64_t GetTransferCount() const = 0;
};

} // namespace Quintrel
