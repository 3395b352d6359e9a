#pragma once

#include "cloud/AmqpMessage.h"
#include "cloud/ICloudConnection.h"
#include "cloud/SASLAuth.h"

#include <boost/asio/steady_timer.hpp>

#include <proton/connection_driver.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct pn_event_t;
struct pn_link_t;
struct pn_session_t;

// The states a link goes through, in the texts of the log lines.
enum class AmqpLinkState { Invalid = 0, Idle = 1, Opening = 2, Open = 3, Closing = 4, Error = 5 };
const char* SenderStateText(int state);
const char* ReceiverStateText(int state);
const char* SendResultText(int result);
const char* CbsOpenResultText(int result);
const char* CbsOperationResultText(int result);

enum class AmqpLinkRole { Sender, Receiver };

// The "$cbs" node of one connection: a sender and a receiver link pair on
// the client's session. Open attaches both; PutToken sends one put-token
// request and reads its status from the answer.
class azCBS {
public:
    enum OpenResult { OpenInvalid = 0, OpenOk = 1, OpenError = 2, OpenCancelled = 3 };
    enum OperationResult { OperationInvalid = 0, OperationOk = 1, OperationCbsError = 2, OperationFailed = 3,
                           OperationInstanceClosed = 4 };
    using OpenComplete = std::function<void(OpenResult)>;
    using Error = std::function<void()>;
    using PutTokenComplete =
        std::function<void(OperationResult, std::uint32_t status, const std::optional<std::string>& description)>;

    explicit azCBS(pn_session_t* session);
    ~azCBS();

    azCBS(const azCBS&) = delete;
    azCBS& operator=(const azCBS&) = delete;

    // 0 when the request was taken.
    int Open(OpenComplete opened, Error error);
    int PutToken(const std::string& type, const std::string& audience, const std::string& token,
                 PutTokenComplete complete);

    // Events of the connection; true when the event was about the node.
    bool OnLinkOpened(pn_link_t* link);
    bool OnLinkClosed(pn_link_t* link);
    bool OnDelivery(pn_link_t* link, const AmqpMessage& message);
    // The connection ended: a node still opening fails, a pending request
    // ends as closed.
    void OnConnectionLost();
    bool Owns(pn_link_t* link) const { return link == _sender || link == _receiver; }

private:
    enum class State { Idle, Opening, Open, Failed };
    void SendPending();

    pn_session_t* _session;
    pn_link_t* _sender = nullptr;
    pn_link_t* _receiver = nullptr;
    State _state = State::Idle;
    OpenComplete _opened;
    Error _error;
    PutTokenComplete _complete;
    std::optional<AmqpMessage> _pending;
    std::uint64_t _nextId = 1;
    std::optional<std::uint64_t> _awaiting;
};

// One AMQP 1.0 connection with one session, an optional "$cbs" node and
// one link with its sender or receiver, over the SASL layer and the byte
// stream of a SASLAuth. The engine (Proton's connection driver) is fed by
// the byte stream's completions and a tick timer on the gateway strand;
// nothing here has a thread of its own.
//
// The link-state function gets true when the link attaches, false once when
// it leaves the opening or open state in any way (detach with or without an
// error, the peer's close, an IO error); a close of our own reports
// nothing. Received data sections reach the message function one by one;
// every received message is settled as accepted.
//
// Thread contract: every call on the gateway strand; callbacks run there.
// Internal callbacks hold the client weakly: a released client is closed
// and freed, and nothing runs on it afterwards.
class AMQPClient : public std::enable_shared_from_this<AMQPClient> {
public:
    static constexpr std::uint32_t DefaultLinkCredit = 10000;

    explicit AMQPClient(std::shared_ptr<SASLAuth> sasl);
    ~AMQPClient();

    AMQPClient(const AMQPClient&) = delete;
    AMQPClient& operator=(const AMQPClient&) = delete;

    void CreateConnection(const std::string& containerId);
    pn_session_t* GetSession() const { return _session; }
    pn_link_t* GetLink() const { return _link; }
    void CreateLink(const std::string& name, AmqpLinkRole role, const std::string& source, const std::string& target);
    void SetOnLinkState(std::function<void(bool)> function) { _onLinkState = std::move(function); }
    // True when the node opened and the token was answered with 202; false
    // when the node failed to open or the token was refused.
    void SetOnCBSOpen(std::function<void(bool)> function) { _onCbsOpen = std::move(function); }
    bool Authenticate(const std::string& type, const std::string& audience, const std::string& token);
    bool CreateSender();
    bool CreateReceiver(std::function<void(const std::string&)> function);
    // The text as one data section, the (value, name) pairs as application
    // properties (a repeated name keeps its place and takes the later value).
    // True when the attached link took the message; false without a link,
    // before it is attached, after a close, or over the peer's size limit.
    // An unsettled send ends with the peer's outcome or the link's end;
    // `timeoutMs` is kept for the callers' sake and bounds nothing.
    bool SendMessage(const std::string& text, const MessageProperties& properties, int timeoutMs);
    void Close();

    AmqpLinkState LinkState() const { return _state; }

private:
    void Start();
    void Process();
    void Dispatch(pn_event_t* event);
    void Flush();
    void ArmTick();
    void OnOpened(bool ok);
    void OnBytes(const char* data, std::size_t size);
    void OnIoError();
    void SetState(AmqpLinkState state);
    void ReceiveDelivery(pn_event_t* event);
    void ConnectionLost();

    std::shared_ptr<SASLAuth> _sasl;
    pn_connection_driver_t _driver{};
    bool _driverMade = false;
    pn_session_t* _session = nullptr;
    std::unique_ptr<azCBS> _cbs;
    pn_link_t* _link = nullptr;
    AmqpLinkRole _role = AmqpLinkRole::Sender;
    AmqpLinkState _state = AmqpLinkState::Idle;
    std::function<void(bool)> _onCbsOpen;
    std::function<void(bool)> _onLinkState;
    std::function<void(const std::string&)> _onMessage;
    boost::asio::steady_timer _tick;
    bool _started = false;
    bool _ioOpen = false;
    bool _closed = false;
    bool _processing = false;
    bool _again = false;
    std::uint64_t _deliveryTag = 0;
};
