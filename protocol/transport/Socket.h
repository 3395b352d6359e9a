#pragma once

#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace Quintrel {

class SocketSink;

// One connection of the engine, TCP or UDP. The engine, the services and the
// device proxies only need these eight operations to answer a line where it
// came from; everything transport-specific lives in the derived classes.
class QNTL_API Socket : public QuintrelLoggable {
public:
    // Size of the one receive buffer each socket owns (the largest datagram).
    static constexpr std::size_t ReceiveBufferSize = 65535;

    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual bool IsReliable() const = 0;
    virtual boost::asio::ip::address LocalAddress() const = 0;
    virtual uint16_t LocalPort() const = 0;
    virtual boost::asio::ip::address RemoteAddress() const = 0;
    virtual uint16_t RemotePort() const = 0;
    virtual void DoReceive() = 0;

    // Deleting through the base must run the derived destructor.
    virtual ~Socket() = default;

    boost::asio::io_context& IoContext() const { return _ioContext; }
    uint16_t Port() const { return _port; }

    const std::string& NetworkName() const { return _networkName; }
    void SetNetworkName(const std::string& name) { _networkName = name; }

    void SetSink(SocketSink* sink) { _sink = sink; }

    bool IsClosed() const { return _closed; }

    void SetCloseAfterSend(bool on) { _closeAfterSend = on; }

protected:
    Socket(boost::asio::io_context& io, uint16_t port, const char* module)
        : QuintrelLoggable(module), _ioContext(io), _port(port), _receiveBuffer(ReceiveBufferSize, '\0')
    {
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    boost::asio::io_context& _ioContext;
    uint16_t _port;
    std::string _networkName;
    SocketSink* _sink = nullptr;
    // Allocated once; every receive reads into all of it.
    std::string _receiveBuffer;
    boost::asio::ip::address _netAddress = boost::asio::ip::address_v4::any();
    boost::asio::ip::address _netMask = boost::asio::ip::address_v4::any();
    bool _closed = false;
    bool _closeAfterSend = false;
};

} // namespace Quintrel
