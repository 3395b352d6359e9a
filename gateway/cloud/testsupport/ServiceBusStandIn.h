/*
 * Plays the service's side of AMQP for tests: Asio carries the bytes, and the Proton connection
 * driver in each Peer turns them into events and builds the answers. One thread runs the
 * io_context and handles the sockets and Proton objects, so a Peer needs no lock for its own
 * state. Calls that act on connections are posted to that thread by OnThread and waited for, while
 * the records, the token status and the refused addresses are shared with the tests under _lock.
 * Bytes go from Read into the driver, Process drains its events through Handle, and Write sends
 * what the driver produced; a finished write calls Process again. Published messages wait in
 * _queues by address until Pump finds a link with credit.
 */
#pragma once

#include "cloud/AmqpMessage.h"
#include "cloud/testsupport/HttpsTestServer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <proton/condition.h>
#include <proton/connection.h>
#include <proton/connection_driver.h>
#include <proton/delivery.h>
#include <proton/disposition.h>
#include <proton/event.h>
#include <proton/link.h>
#include <proton/sasl.h>
#include <proton/sasl_plugin.h>
#include <proton/session.h>
#include <proton/terminus.h>
#include <proton/transport.h>

#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A Service Bus stand-in on 127.0.0.1 over TLS with the test CA's "server"
// certificate, with a thread of its own. Server SASL offers PLAIN (checked
// against one user and password) and MSSBCBS (always accepted). A "$cbs"
// node records each put-token and answers it with the set status. Messages
// that the gateway sends are recorded with their target; messages published
// here go to the receiving links attached to their address (kept until one
// is). Faults: detach links by name (with or without an error), close every
// connection, drop every socket, refuse attaches to an address. With the
// WebSocket front, each connection is a binary WebSocket over the TLS that
// must ask for the resource and the sub-protocol of the service.
class ServiceBusStandIn {
public:
    // One SASL attempt, recorded whether it passed or not. The user stays empty for MSSBCBS and
    // for PLAIN data that lacks its two NUL separators; the password is not kept.
    struct Login {
        std::string mechanism;
        std::string user;
        bool accepted = false;
    };
    // One link the gateway attached, recorded also when the attach is then refused. An address the
    // gateway left out is stored as an empty string.
    struct Attach {
        std::string connectionContainer;
        std::string name;
        // The gateway sends on the link.
        bool gatewaySends = false;
        std::string source;
        std::string target;
    };
    struct Token {
        std::string type;
        std::string audience;
        std::string token;
    };
    struct Received {
        std::string target;
        AmqpMessage message;
    };

    // One WebSocket upgrade request, recorded before it is checked, so a test can also see what a
    // rejected request asked for.
    struct Upgrade {
        std::string resource;
        std::string protocol;
    };

    // Port 0 lets the system choose a free port. Accept runs before the thread starts, so Port()
    // holds the chosen number once the constructor returns.
    ServiceBusStandIn(const TestCertificates& certificates, std::string user, std::string password,
                      bool webSocket = false)
        : _webSocket(webSocket)
        , _context(boost::asio::ssl::context::tls_server)
        , _acceptor(_io, {boost::asio::ip::make_address("127.0.0.1"), 0})
        , _work(boost::asio::make_work_guard(_io))
        , _user(std::move(user))
        , _password(std::move(password))
    {
        _context.use_certificate_chain_file(certificates.CertFile("server"));
        _context.use_private_key_file(certificates.KeyFile("server"), boost::asio::ssl::context::pem);
        Accept();
        _thread = std::thread([this] { _io.run(); });
    }

    // The acceptor and the sockets are closed on the thread that uses them, and only then is the
    // loop stopped and joined. Handlers that have not run by then are destroyed with _io, together
    // with the references to their peers.
    ~ServiceBusStandIn()
    {
        OnThread([this] {
            boost::system::error_code ignored;
            _acceptor.close(ignored);
            for (const auto& peer : _peers)
                peer->Drop();
            _peers.clear();
        });
        _work.reset();
        _io.stop();
        _thread.join();
    }

    unsigned short Port() const { return _port; }

    // Applies to put-tokens handled from now on; links and connections that are already open are
    // left as they are.
    void SetTokenStatus(int status)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _tokenStatus = status;
    }
    // The mechanisms the server SASL offers from the next connection on
    // ("PLAIN MSSBCBS" unless told); only PLAIN and MSSBCBS are served.
    void AdvertiseMechanisms(std::string list)
    {
        OnThread([this, list = std::move(list)] { _mechanisms = list; });
    }
    // Checked only when a link attaches, so links already open to the address stay. Addresses are
    // only ever added to the set.
    void RefuseAttachTo(const std::string& address)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _refused.insert(address);
    }

    std::vector<Login> Logins() const { return Copy(_logins); }
    std::vector<Attach> Attaches() const { return Copy(_attaches); }
    std::vector<Token> Tokens() const { return Copy(_tokens); }
    std::vector<Received> Messages() const { return Copy(_messages); }
    std::size_t MessageCount() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _messages.size();
    }
    std::vector<Upgrade> Upgrades() const { return Copy(_upgrades); }
    // Counts a connection once its TLS handshake, and with the WebSocket front its upgrade too,
    // has succeeded; a bare TCP connection is not counted.
    int OpenConnections() const { return _openConnections; }

    // Published to the receivers of the address, in order.
    void Publish(const std::string& address, const AmqpMessage& message)
    {
        OnThread([this, address, bytes = EncodeAmqpMessage(message)] {
            _queues[address].push_back(bytes);
            for (const auto& peer : _peers)
                peer->Pump();
        });
    }

    void DetachLinks(const std::string& name, bool withError)
    {
        OnThread([=, this] {
            for (const auto& peer : _peers)
                peer->DetachLinks(name, withError);
        });
    }

    void CloseConnections()
    {
        OnThread([this] {
            for (const auto& peer : _peers)
                peer->CloseConnection();
        });
    }

    void DropConnections()
    {
        OnThread([this] {
            for (const auto& peer : _peers)
                peer->Drop();
        });
    }

private:
    class Peer;
    using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    using WsStream = boost::beast::websocket::stream<Stream>;

    template <typename T>
    std::vector<T> Copy(const std::vector<T>& records) const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return records;
    }

    void OnThread(std::function<void()> work)
    {
        std::promise<void> done;
        boost::asio::post(_io, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Takes one connection and then arms itself again from the handler. An error, such as the one
    // from closing the acceptor in the destructor, ends the chain. The port is read again each
    // time but stays the same.
    void Accept()
    {
        _port = _acceptor.local_endpoint().port();
        _acceptor.async_accept([this](const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
            if (ec)
                return;
            // The peer must be owned by a shared_ptr before Start, which calls shared_from_this.
            // The list keeps it until the destructor, even after its socket is dropped.
            auto peer = std::make_shared<Peer>(*this, std::move(socket));
            _peers.push_back(peer);
            peer->Start();
            Accept();
        });
    }

    // The server SASL of every connection: PLAIN checked, MSSBCBS accepted.
    static ServiceBusStandIn& Owner(pn_transport_t* transport)
    {
        return *static_cast<ServiceBusStandIn*>(pnx_sasl_get_context(transport));
    }
    static void SaslFree(pn_transport_t*) {}
    static const char* SaslList(pn_transport_t* transport) { return Owner(transport)._mechanisms.c_str(); }
    // A server speaks first in SASL: asking for the posted-mechanisms state makes Proton send the
    // list from SaslList.
    static bool SaslInitServer(pn_transport_t* transport)
    {
        pnx_sasl_set_desired_state(transport, SASL_POSTED_MECHANISMS);
        return true;
    }
    static bool SaslInitClient(pn_transport_t*) { return false; }
    static void SaslPrepare(pn_transport_t*) {}
    // Decides the login in one step, with no challenge round. Mechanisms other than the two named
    // fail, whatever AdvertiseMechanisms offered.
    static void SaslProcessInit(pn_transport_t* transport, const char* mechanism, const pn_bytes_t* received)
    {
        ServiceBusStandIn& self = Owner(transport);
        Login login{mechanism, "", false};
        if (login.mechanism == "MSSBCBS") {
            login.accepted = true;
        } else if (login.mechanism == "PLAIN" && received != nullptr) {
            // authzid NUL authcid NUL password
            const std::string text(received->start, received->size);
            // For the bytes NUL "user" NUL "pw", first is 0 and second is 5, so the user is the 4
            // characters from 1 and the password is all from 6 on. With fewer than two NULs second
            // is npos and the login fails.
            const std::size_t first = text.find('\0');
            const std::size_t second = first == std::string::npos ? first : text.find('\0', first + 1);
            if (second != std::string::npos) {
                login.user = text.substr(first + 1, second - first - 1);
                login.accepted = login.user == self._user && text.substr(second + 1) == self._password;
            }
        }
        if (login.accepted)
            pnx_sasl_set_succeeded(transport, login.user.c_str(), nullptr);
        else
            pnx_sasl_set_failed(transport);
        // The result has to be set before the outcome state is asked for, because the outcome
        // frame carries it to the client.
        pnx_sasl_set_desired_state(transport, SASL_POSTED_OUTCOME);
        std::lock_guard<std::mutex> guard(self._lock);
        self._logins.push_back(login);
    }
    static void SaslProcessResponse(pn_transport_t*, const pn_bytes_t*) {}
    static bool SaslProcessMechanisms(pn_transport_t*, const char*) { return false; }
    static void SaslProcessChallenge(pn_transport_t*, const pn_bytes_t*) {}
    static void SaslProcessOutcome(pn_transport_t*, const pn_bytes_t*) {}
    static bool SaslCanEncrypt(pn_transport_t*) { return false; }
    static ssize_t SaslMaxEncryptSize(pn_transport_t*) { return 0; }
    static ssize_t SaslEncode(pn_transport_t*, pn_bytes_t, pn_bytes_t*) { return 0; }
    static ssize_t SaslDecode(pn_transport_t*, pn_bytes_t, pn_bytes_t*) { return 0; }
    static const pnx_sasl_implementation* ServerSasl()
    {
        // The entries are matched by position, so their order must follow the fields of
        // pnx_sasl_implementation. The table holds no state and is shared by all connections; what
        // differs between them comes through the context.
        static const pnx_sasl_implementation implementation = {
            SaslFree,           SaslList,           SaslInitServer,       SaslInitClient,         SaslPrepare,
            SaslProcessInit,    SaslProcessResponse, SaslProcessMechanisms, SaslProcessChallenge, SaslProcessOutcome,
            SaslCanEncrypt,     SaslMaxEncryptSize, SaslEncode,           SaslDecode,
        };
        return &implementation;
    }

    // One accepted connection. Its pending handlers each hold a shared_ptr to it, so it outlives
    // the operations it has started.
    class Peer : public std::enable_shared_from_this<Peer> {
    public:
        Peer(ServiceBusStandIn& owner, boost::asio::ip::tcp::socket socket)
            : _owner(owner)
            , _buffer(65536)
        {
            // Exactly one of _ws and _tls is set, for the whole life of the peer. AMQP is not
            // text, so the WebSocket has to send binary messages.
            if (owner._webSocket) {
                _ws.emplace(std::move(socket), owner._context);
                _ws->binary(true);
            } else {
                _tls.emplace(std::move(socket), owner._context);
            }
            pn_connection_driver_init(&_driver, nullptr, nullptr);
            // The server role is set before pn_sasl creates the SASL layer, which takes its side
            // from the transport.
            pn_transport_set_server(_driver.transport);
            pn_sasl_t* sasl = pn_sasl(_driver.transport);
            // TLS is done by Asio outside Proton, which therefore sees a plain transport and would
            // not allow PLAIN on it by default.
            pn_sasl_set_allow_insecure_mechs(sasl, true);
            pnx_sasl_set_implementation(_driver.transport, ServerSasl(), &_owner);
        }
        ~Peer() { pn_connection_driver_destroy(&_driver); }

        void Start()
        {
            // The TLS handshake comes first on both fronts; the WebSocket front then needs the
            // HTTP upgrade before any AMQP byte may flow.
            Tls().async_handshake(boost::asio::ssl::stream_base::server,
                                  [self = shared_from_this()](const boost::system::error_code& ec) {
                                      if (ec)
                                          return self->Drop();
                                      if (self->_ws)
                                          return self->Upgrade();
                                      self->Opened();
                                  });
        }

        // Closes the TCP socket at once, with no AMQP close and no TLS shutdown. Several paths can
        // end here for the same peer, so the flag makes repeats harmless and keeps the count from
        // going down twice. The peer itself is not destroyed, and operations still pending on the
        // socket complete with an error.
        void Drop()
        {
            if (_dropped)
                return;
            _dropped = true;
            if (_counted)
                --_owner._openConnections;
            boost::system::error_code ignored;
            Tls().lowest_layer().close(ignored);
        }

        void DetachLinks(const std::string& name, bool withError)
        {
            // Only links still open on this side are visited, and each one with the name is
            // closed, whichever session it belongs to.
            for (pn_link_t* link = pn_link_head(_driver.connection, PN_LOCAL_ACTIVE); link != nullptr;
                 link = pn_link_next(link, PN_LOCAL_ACTIVE)) {
                if (name != pn_link_name(link))
                    continue;
                // The condition goes out in the detach frame, so it must be set before the link is
                // closed.
                if (withError)
                    pn_condition_set_name(pn_link_condition(link), "amqp:link:detach-forced");
                pn_link_close(link);
            }
            Process();
        }

        void CloseConnection()
        {
            // As with a detach, the error must be in place before the close that carries it. The
            // socket stays open for now: Write drops it once the driver has nothing more to send.
            pn_condition_set_name(pn_connection_condition(_driver.connection), "amqp:connection:forced");
            pn_connection_close(_driver.connection);
            Process();
        }

        // Sends what is queued for the addresses of the attached receivers.
        void Pump()
        {
            // Both sides must have the link open. This also leaves out refused links, which are
            // closed on this side.
            for (pn_link_t* link = pn_link_head(_driver.connection, PN_LOCAL_ACTIVE | PN_REMOTE_ACTIVE); link != nullptr;
                 link = pn_link_next(link, PN_LOCAL_ACTIVE | PN_REMOTE_ACTIVE)) {
                if (!pn_link_is_sender(link))
                    continue;
                // The local source is the copy Attached made of the address the gateway asked for.
                const char* address = pn_terminus_get_address(pn_link_source(link));
                if (address == nullptr)
                    continue;
                auto& queue = _owner._queues[address];
                // Each message uses up one credit at pn_link_advance. With 3 messages queued and a
                // credit of 2, two are sent and the third waits until a flow event brings Pump
                // back.
                while (!queue.empty() && pn_link_credit(link) > 0) {
                    // The tag is the 8 raw bytes of a counter shared by all links of the peer, so
                    // no two unsettled deliveries have the same one.
                    const std::uint64_t tag = ++_tag;
                    pn_delivery(link, pn_dtag(reinterpret_cast<const char*>(&tag), sizeof tag));
                    pn_link_send(link, queue.front().data(), queue.front().size());
                    pn_link_advance(link);
                    queue.pop_front();
                }
            }
            Process();
        }

    private:
        // The TLS layer on either front, for the handshake, the HTTP read and the closing of the
        // socket.
        Stream& Tls() { return _ws ? _ws->next_layer() : *_tls; }

        void Opened()
        {
            // The flag is set along with the count, so Drop takes away only what was added here. A
            // peer that fails before this point leaves the count alone.
            ++_owner._openConnections;
            _counted = true;
            Read();
            Process();
        }

        // The upgrade request must name the resource and the sub-protocol.
        void Upgrade()
        {
            // The request and the buffer must live until the read completes, so the handler shares
            // ownership of them.
            auto request = std::make_shared<boost::beast::http::request<boost::beast::http::string_body>>();
            auto buffer = std::make_shared<boost::beast::flat_buffer>();
            boost::beast::http::async_read(
                Tls(), *buffer, *request,
                [self = shared_from_this(), request, buffer](const boost::system::error_code& ec, std::size_t) {
                    if (ec)
                        return self->Drop();
                    const std::string protocol(
                        (*request)[boost::beast::http::field::sec_websocket_protocol]);
                    {
                        std::lock_guard<std::mutex> guard(self->_owner._lock);
                        self->_owner._upgrades.push_back({std::string(request->target()), protocol});
                    }
                    if (request->target() != "/$servicebus/websocket" || protocol != "AMQPWSB10")
                        return self->Drop();
                    // The chosen sub-protocol has to be in the response, and the decorator adds it
                    // there, so it must be set before async_accept builds the answer.
                    self->_ws->set_option(boost::beast::websocket::stream_base::decorator(
                        [](boost::beast::websocket::response_type& response) {
                            response.set(boost::beast::http::field::sec_websocket_protocol, "AMQPWSB10");
                        }));
                    self->_ws->async_accept(*request, [self](const boost::system::error_code& ec) {
                        if (ec)
                            return self->Drop();
                        self->Opened();
                    });
                });
        }

        // Both fronts fill the same _buffer, so only one read may be pending at a time. WebSocket
        // message borders are ignored: AMQP is read as one stream of bytes.
        template <typename Handler>
        void ReadSome(Handler&& handler)
        {
            if (_ws)
                _ws->async_read_some(boost::asio::buffer(_buffer), std::forward<Handler>(handler));
            else
                _tls->async_read_some(boost::asio::buffer(_buffer), std::forward<Handler>(handler));
        }

        // Feeds one read into the driver and then arms the next. After a drop the handler returns
        // without a new read, which lets go of its hold on the peer.
        void Read()
        {
            ReadSome([self = shared_from_this()](const boost::system::error_code& ec, std::size_t size) {
                                        if (self->_dropped)
                                            return;
                                        if (ec) {
                                            // The driver is told that the input has ended and its
                                            // last events are handled before the socket goes.
                                            pn_connection_driver_read_close(&self->_driver);
                                            self->Process();
                                            return self->Drop();
                                        }
                                        std::size_t used = 0;
                                        while (used < size) {
                                            // The driver may have less room than was read, so the
                                            // bytes go in by pieces, with Process after each to
                                            // make room again. For example, 10000 bytes with room
                                            // for 4096 go in as 4096, 4096 and 1808. No room at
                                            // all means that the transport takes no more input,
                                            // and the rest is discarded.
                                            const pn_rwbytes_t room = pn_connection_driver_read_buffer(&self->_driver);
                                            if (room.size == 0)
                                                break;
                                            const std::size_t taken = std::min(room.size, size - used);
                                            std::memcpy(room.start, self->_buffer.data() + used, taken);
                                            pn_connection_driver_read_done(&self->_driver, taken);
                                            used += taken;
                                            self->Process();
                                        }
                                        self->Read();
                                    });
        }

        // Must follow anything that changes the driver's state, be it input, a local close or a
        // message to send, because the change reaches the socket only through the Write at the
        // end.
        void Process()
        {
            if (_dropped)
                return;
            while (pn_event_t* event = pn_connection_driver_next_event(&_driver))
                Handle(event);
            Write();
        }

        void Write()
        {
            // One write at a time: the stream allows no overlapping writes, and the bytes must
            // leave in order. What the driver produces meanwhile is picked up by the Process call
            // when the running write ends.
            if (_writing || _dropped)
                return;
            const pn_bytes_t pending = pn_connection_driver_write_buffer(&_driver);
            if (pending.size == 0) {
                // Nothing pending and the output closed means that the AMQP exchange is over, so
                // the socket can go. Nothing pending with the output still open just means idle.
                if (pn_connection_driver_write_closed(&_driver))
                    Drop();
                return;
            }
            // write_done lets the driver reuse its buffer, so the bytes are copied first, and the
            // handler keeps the copy alive until the write ends.
            auto bytes = std::make_shared<std::string>(pending.start, pending.size);
            pn_connection_driver_write_done(&_driver, pending.size);
            _writing = true;
            auto done = [self = shared_from_this(), bytes](const boost::system::error_code& ec, std::size_t) {
                self->_writing = false;
                if (ec)
                    return self->Drop();
                self->Process();
            };
            if (_ws)
                _ws->async_write(boost::asio::buffer(*bytes), std::move(done));
            else
                boost::asio::async_write(*_tls, boost::asio::buffer(*bytes), std::move(done));
        }

        void Handle(pn_event_t* event)
        {
            switch (pn_event_type(event)) {
            case PN_CONNECTION_REMOTE_OPEN:
                // Kept for the Attach records. The connection opens before its links attach, so
                // the name is there by then.
                _container = pn_connection_remote_container(_driver.connection);
                pn_connection_open(_driver.connection);
                break;
            case PN_SESSION_REMOTE_OPEN:
                pn_session_open(pn_event_session(event));
                break;
            case PN_LINK_REMOTE_OPEN:
                Attached(pn_event_link(event));
                break;
            case PN_LINK_FLOW:
                // Pump calls Process, which takes further events from the driver while this one is
                // still being handled. The event must not be touched after this call.
                Pump();
                break;
            case PN_DELIVERY:
                Delivered(pn_event_delivery(event));
                break;
            case PN_LINK_REMOTE_CLOSE:
                // Answers the gateway's detach with one from this side, which completes the
                // closing of the link.
                pn_link_close(pn_event_link(event));
                break;
            case PN_CONNECTION_REMOTE_CLOSE:
                pn_connection_close(_driver.connection);
                break;
            default:
                break;
            }
        }

        // Records the attach and then either refuses it or mirrors it. Messages kept for a
        // receiving link are not sent here but when the gateway's credit arrives as a flow event.
        void Attached(pn_link_t* link)
        {
            if (pn_link_state(link) & PN_LOCAL_ACTIVE)
                return;
            Attach attach;
            attach.connectionContainer = _container;
            attach.name = pn_link_name(link);
            // The directions are reversed between the two ends: a receiver here is a link on which
            // the gateway sends.
            attach.gatewaySends = pn_link_is_receiver(link);
            const char* source = pn_terminus_get_address(pn_link_remote_source(link));
            const char* target = pn_terminus_get_address(pn_link_remote_target(link));
            attach.source = source ? source : "";
            attach.target = target ? target : "";
            bool refused = false;
            {
                std::lock_guard<std::mutex> guard(_owner._lock);
                _owner._attaches.push_back(attach);
                // The address that counts is the node on this side: the target when the gateway
                // sends, the source when it receives. Refusing "q1" therefore stops both senders
                // to it and receivers from it.
                refused = _owner._refused.count(attach.gatewaySends ? attach.target : attach.source) > 0;
            }
            if (refused) {
                // AMQP refuses a link by answering the attach without the terminus and then
                // detaching with an error. So the link is opened first, even though it is closed
                // at once.
                pn_terminus_set_type(attach.gatewaySends ? pn_link_target(link) : pn_link_source(link), PN_UNSPECIFIED);
                pn_link_open(link);
                pn_condition_set_name(pn_link_condition(link), "amqp:unauthorized-access");
                pn_link_close(link);
                return;
            }
            // The terminus addresses are copied before the open so that the attach answer confirms
            // them; Pump and PutToken later find their links by the local source.
            pn_terminus_copy(pn_link_source(link), pn_link_remote_source(link));
            pn_terminus_copy(pn_link_target(link), pn_link_remote_target(link));
            pn_link_open(link);
            // The gateway can send nothing without credit. Delivered gives back one for each
            // message it takes, so the window stays at 100.
            if (attach.gatewaySends)
                pn_link_flow(link, 100);
        }

        void Delivered(pn_delivery_t* delivery)
        {
            pn_link_t* link = pn_delivery_link(delivery);
            if (pn_link_is_sender(link)) {
                // For a message sent from here, the gateway's outcome or its settlement ends the
                // delivery, whether it accepted the message or not.
                if (pn_delivery_remote_state(delivery) != 0 || pn_delivery_settled(delivery))
                    pn_delivery_settle(delivery);
                return;
            }
            // A large message can arrive in several frames, each with an event of its own. Nothing
            // is read until the last has come, so the pending size below is that of the whole
            // message.
            if (!pn_delivery_readable(delivery) || pn_delivery_partial(delivery))
                return;
            std::string bytes(pn_delivery_pending(delivery), '\0');
            const ssize_t got = pn_link_recv(link, bytes.data(), bytes.size());
            // A negative result from pn_link_recv is a status code and not a length, so it leaves
            // the text empty.
            bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            AmqpMessage message;
            DecodeAmqpMessage(bytes.data(), bytes.size(), message);
            // The outcome is only queued here and leaves with the Write after this event, so by
            // the time the gateway sees it the message is already recorded.
            pn_delivery_update(delivery, PN_ACCEPTED);
            pn_delivery_settle(delivery);
            pn_link_flow(link, 1);
            const char* address = pn_terminus_get_address(pn_link_remote_target(link));
            const std::string target = address ? address : "";
            if (target == "$cbs") {
                PutToken(link, message);
                return;
            }
            std::lock_guard<std::mutex> guard(_owner._lock);
            _owner._messages.push_back({target, message});
        }

        // Records the token, then answers on the first open sending link from "$cbs" in the same
        // session as the request. Without such a link the token is still recorded but no answer is
        // sent or kept.
        void PutToken(pn_link_t* requests, const AmqpMessage& request)
        {
            int status = 0;
            {
                std::lock_guard<std::mutex> guard(_owner._lock);
                _owner._tokens.push_back({request.Property("type"), request.Property("name"), request.value});
                status = _owner._tokenStatus;
            }
            AmqpMessage answer;
            // The gateway can match the answer to its request by this id, as several put-tokens
            // may share the link.
            answer.correlationId = request.messageId;
            answer.SetProperty("status-code", std::to_string(status));
            answer.integerProperties.push_back("status-code");
            // Any status other than 202 gets the same text, so 401 and 500 both read
            // "Unauthorized".
            answer.SetProperty("status-description", status == 202 ? "Accepted" : "Unauthorized");
            pn_session_t* session = pn_link_session(requests);
            for (pn_link_t* link = pn_link_head(_driver.connection, PN_LOCAL_ACTIVE); link != nullptr;
                 link = pn_link_next(link, PN_LOCAL_ACTIVE)) {
                const char* source = pn_terminus_get_address(pn_link_source(link));
                if (pn_link_session(link) != session || !pn_link_is_sender(link) || source == nullptr ||
                    std::strcmp(source, "$cbs") != 0)
                    continue;
                const std::string bytes = EncodeAmqpMessage(answer);
                const std::uint64_t tag = ++_tag;
                pn_delivery_t* delivery = pn_delivery(link, pn_dtag(reinterpret_cast<const char*>(&tag), sizeof tag));
                pn_link_send(link, bytes.data(), bytes.size());
                pn_link_advance(link);
                // Settled at once, so the answer needs no outcome from the gateway.
                pn_delivery_settle(delivery);
                return;
            }
        }

        ServiceBusStandIn& _owner;
        std::optional<Stream> _tls;
        std::optional<WsStream> _ws;
        std::vector<char> _buffer;
        pn_connection_driver_t _driver{};
        std::string _container;
        std::uint64_t _tag = 0;
        bool _writing = false;
        bool _dropped = false;
        bool _counted = false;
    };

    bool _webSocket;
    // Declared before the acceptor, the work guard and the peers, which use it, so it is built
    // before them and destroyed after them.
    boost::asio::io_context _io;
    boost::asio::ssl::context _context;
    boost::asio::ip::tcp::acceptor _acceptor;
    // Keeps run() from returning when no operation is pending, so that OnThread can still get its
    // work done.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> _work;
    std::string _user;
    std::string _password;
    unsigned short _port = 0;
    std::vector<std::shared_ptr<Peer>> _peers;
    std::map<std::string, std::deque<std::string>> _queues;
    std::atomic<int> _openConnections{0};

    mutable std::mutex _lock;
    int _tokenStatus = 202;
    std::set<std::string> _refused;
    std::vector<Login> _logins;
    // Read and written on the stand-in's thread only.
    std::string _mechanisms = "PLAIN MSSBCBS";
    std::vector<Attach> _attaches;
    std::vector<Token> _tokens;
    std::vector<Received> _messages;
    std::vector<Upgrade> _upgrades;
    std::thread _thread;
};
