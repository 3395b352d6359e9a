#pragma once

#include "messages/QntlExport.h"

#include <memory>

namespace Quintrel {

class TcpSocket;

// Told of every connection a TcpServer accepts, before the connection is
// started, so that the receiver can make itself the socket's sink first.
class QNTL_API TcpServerEventSink {
public:
    virtual void OnAccept(const std::shared_ptr<TcpSocket>& socket) = 0;

protected:
    ~TcpServerEventSink() = default;
};

} // namespace Quintrel
