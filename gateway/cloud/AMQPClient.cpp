/*
 * Bytes from the stream enter Proton's driver in OnBytes, Process turns them into events, Dispatch
 * hands each event to the "$cbs" node or to the client's own link, and Flush writes out what the
 * engine produced. CreateConnection must come first because the links and the node hang on its
 * session, and CreateLink must come before CreateSender or CreateReceiver. The stream opens with
 * the first Authenticate, CreateSender or CreateReceiver that reaches Start. Calls on the engine
 * only queue work, which leaves with a later Process. The _closed flag silences the owner's
 * callbacks from the moment Close sets it.
 */
#include "cloud/AMQPClient.h"

#include "core/ABSLoggable.h"
#include "core/GatewayStrand.h"

#include <proton/condition.h>
#include <proton/connection.h>
#include <proton/delivery.h>
#include <proton/disposition.h>
#include <proton/event.h>
#include <proton/link.h>
#include <proton/session.h>
#include <proton/terminus.h>
#include <proton/transport.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>

namespace {

// The range check comes before the indexing, so a value outside the list gives "NULL":
// SendResultText(5) has five texts, 0 to 4, and falls outside. The returned pointer outlives the
// list because the texts are string literals.
const char* NameAt(int value, std::initializer_list<const char*> texts)
{
    if (value < 0 || value >= static_cast<int>(texts.size()))
        return "NULL";
    return texts.begin()[value];
}

// An unset condition reads "nullptr" in the log. Otherwise name and description are joined by a
// space, as in "amqp:connection:io the connection's byte stream failed" after OnIoError.
std::string ConditionText(pn_condition_t* condition)
{
    if (condition == nullptr || !pn_condition_is_set(condition))
        return "nullptr";
    const char* description = pn_condition_get_description(condition);
    const char* name = pn_condition_get_name(condition);
    return std::string(name ? name : "") + (description ? std::string(" ") + description : std::string());
}

// A peer refuses a link by attaching without the terminus we asked for
// (and detaching at once).
bool Refused(pn_link_t* link)
{
    // The terminus to check is the one at the peer's end: the target when we send, the source when
    // we receive.
    pn_terminus_t* terminus = pn_link_is_sender(link) ? pn_link_remote_target(link) : pn_link_remote_source(link);
    return pn_terminus_get_type(terminus) == PN_UNSPECIFIED;
}

// The tag is the counter's eight raw bytes, which Proton copies into the delivery. It must differ
// from the tags of the link's other unsettled deliveries, so callers pass a rising number. The
// advance ends the message; without it, later bytes would join the same delivery. Settling is left
// to the caller.
pn_delivery_t* SendBytes(pn_link_t* link, std::uint64_t tag, const std::string& bytes)
{
    pn_delivery_t* delivery = pn_delivery(link, pn_dtag(reinterpret_cast<const char*>(&tag), sizeof tag));
    pn_link_send(link, bytes.data(), bytes.size());
    pn_link_advance(link);
    return delivery;
}

// The whole message of a complete delivery.
std::string ReadDelivery(pn_link_t* link, pn_delivery_t* delivery)
{
    // The pending size is a first guess, and the loop reads until Proton returns zero or an end
    // code. With 300 bytes pending, the first read fills the string, the string grows to max(600,
    // 1024) = 1024, the next read finds the end and the result is cut back to 300.
    std::string bytes(pn_delivery_pending(delivery), '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(std::max<std::size_t>(bytes.size() * 2, 1024));
        const ssize_t got = pn_link_recv(link, bytes.data() + used, bytes.size() - used);
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

constexpr const char* CbsAddress = "$cbs";
constexpr const char* CbsReplyAddress = "cbs";

} // namespace

// The texts stand in the order of AmqpLinkState, whose number is the index: Idle is 1. A state
// inserted in the enum needs its text at the same place here and in ReceiverStateText.
const char* SenderStateText(int state)
{
    return NameAt(state, {"MESSAGE_SENDER_STATE_INVALID", "MESSAGE_SENDER_STATE_IDLE", "MESSAGE_SENDER_STATE_OPENING",
                        "MESSAGE_SENDER_STATE_OPEN", "MESSAGE_SENDER_STATE_CLOSING", "MESSAGE_SENDER_STATE_ERROR"});
}

const char* ReceiverStateText(int state)
{
    return NameAt(state, {"MESSAGE_RECEIVER_STATE_INVALID", "MESSAGE_RECEIVER_STATE_IDLE", "MESSAGE_RECEIVER_STATE_OPENING",
                        "MESSAGE_RECEIVER_STATE_OPEN", "MESSAGE_RECEIVER_STATE_CLOSING",
                        "MESSAGE_RECEIVER_STATE_ERROR"});
}

const char* SendResultText(int result)
{
    return NameAt(result, {"MESSAGE_SEND_RESULT_INVALID", "MESSAGE_SEND_OK", "MESSAGE_SEND_ERROR", "MESSAGE_SEND_TIMEOUT",
                         "MESSAGE_SEND_CANCELLED"});
}

// Indexed by azCBS::OpenResult, so the order must follow that enum.
const char* CbsOpenResultText(int result)
{
    return NameAt(result, {"CBS_OPEN_COMPLETE_RESULT_INVALID", "CBS_OPEN_OK", "CBS_OPEN_ERROR", "CBS_OPEN_CANCELLED"});
}

// Indexed by azCBS::OperationResult, so the order must follow that enum.
const char* CbsOperationResultText(int result)
{
    return NameAt(result, {"CBS_OPERATION_RESULT_INVALID", "CBS_OPERATION_RESULT_OK", "CBS_OPERATION_RESULT_CBS_ERROR",
                         "CBS_OPERATION_RESULT_OPERATION_FAILED", "CBS_OPERATION_RESULT_INSTANCE_CLOSED"});
}

// ---- azCBS ----

azCBS::azCBS(pn_session_t* session)
    : _session(session)
{
}

azCBS::~azCBS() = default;

// Works once per object, since the state never returns to Idle. It only queues the two attaches;
// the client's Process sends them, and OnLinkOpened or OnConnectionLost tells the outcome.
int azCBS::Open(OpenComplete opened, Error error)
{
    if (_state != State::Idle || _session == nullptr)
        return -1;
    _opened = std::move(opened);
    _error = std::move(error);
    _sender = pn_sender(_session, "cbs-sender");
    // The two links mirror each other: requests go from "cbs" to "$cbs", answers from "$cbs" to
    // "cbs", which is also the request's reply-to.
    pn_terminus_set_address(pn_link_source(_sender), CbsReplyAddress);
    pn_terminus_set_address(pn_link_target(_sender), CbsAddress);
    // Requests are sent settled, so no delivery outcome is awaited; the verdict comes as a message
    // on the receiver.
    pn_link_set_snd_settle_mode(_sender, PN_SND_SETTLED);
    _receiver = pn_receiver(_session, "cbs-receiver");
    pn_terminus_set_address(pn_link_source(_receiver), CbsAddress);
    pn_terminus_set_address(pn_link_target(_receiver), CbsReplyAddress);
    pn_link_open(_sender);
    pn_link_open(_receiver);
    // Without credit the peer could not send its answer. ReceiveDelivery raises the credit after
    // the first one.
    pn_link_flow(_receiver, 10);
    _state = State::Opening;
    return 0;
}

// May be called right after Open: the request then waits in _pending until both links are
// attached. One request is tracked at a time, so a second call replaces the awaited id and the
// callback of the first.
int azCBS::PutToken(const std::string& type, const std::string& audience, const std::string& token,
                    PutTokenComplete complete)
{
    if (_state != State::Opening && _state != State::Open)
        return -1;
    AmqpMessage request;
    request.messageId = _nextId++;
    request.to = CbsAddress;
    request.replyTo = CbsReplyAddress;
    request.SetProperty("operation", "put-token");
    request.SetProperty("type", type);
    request.SetProperty("name", audience);
    request.hasValue = true;
    request.value = token;
    _awaiting = request.messageId;
    _pending = std::move(request);
    _complete = std::move(complete);
    SendPending();
    return 0;
}

// Called by PutToken and again when the node opens, so whichever comes later sends the request.
// _awaiting stays set after the send, because the answer is matched against it.
void azCBS::SendPending()
{
    if (_state != State::Open || !_pending)
        return;
    const std::string bytes = EncodeAmqpMessage(*_pending);
    pn_delivery_settle(SendBytes(_sender, *_pending->messageId, bytes));
    _pending.reset();
}

bool azCBS::OnLinkOpened(pn_link_t* link)
{
    // True means the event was the node's, even when nothing is done with it, so that Dispatch
    // doesn't take the link for one of its own.
    if (!Owns(link))
        return false;
    // A refused attach leaves the node opening; the detach that follows it reports the failure
    // through OnLinkClosed.
    if (_state != State::Opening || Refused(link))
        return true;
    // Both links must be up. The first attach to arrive finds the other one not yet active and
    // changes nothing.
    const auto up = [](pn_link_t* l) { return (pn_link_state(l) & PN_REMOTE_ACTIVE) != 0 && !Refused(l); };
    if (up(_sender) && up(_receiver)) {
        // The state changes before SendPending, which sends only in the Open state.
        _state = State::Open;
        SendPending();
        if (_opened)
            _opened(OpenOk);
    }
    return true;
}

// Losing either link ends the whole node. The other link's detach then finds the state Failed and
// reports nothing more.
bool azCBS::OnLinkClosed(pn_link_t* link)
{
    if (!Owns(link))
        return false;
    pn_link_close(link);
    OnConnectionLost();
    return true;
}

void azCBS::OnConnectionLost()
{
    // The old state is kept and Failed is set before any callback runs, so a repeated call, or one
    // made from a callback, reports nothing twice. A node lost while opening with a token waiting
    // calls both _opened and _complete.
    const State was = _state;
    if (was == State::Opening || was == State::Open)
        _state = State::Failed;
    if (was == State::Opening && _opened)
        _opened(OpenError);
    else if (was == State::Open && _error)
        _error();
    if (_awaiting && (was == State::Opening || was == State::Open)) {
        _awaiting.reset();
        _pending.reset();
        if (_complete)
            _complete(OperationInstanceClosed, 0, std::nullopt);
    }
}

bool azCBS::OnDelivery(pn_link_t* link, const AmqpMessage& message)
{
    if (link != _receiver)
        return Owns(link);
    // An answer counts only when its correlation id equals the id of the request still awaited.
    // Late answers and strangers are swallowed.
    if (!_awaiting || message.correlationId != _awaiting)
        return true;
    _awaiting.reset();
    const std::string code = message.Property("status-code");
    std::uint32_t status = 0;
    // The whole text must be a number. "202" gives OperationOk, "401" gives OperationFailed, and
    // "202x" or an empty text gives OperationCbsError; for the empty one the status stays 0.
    const auto parsed = std::from_chars(code.data(), code.data() + code.size(), status);
    // Stays empty when the answer has no description, which differs from an empty one; of repeated
    // descriptions the last is kept.
    std::optional<std::string> description;
    for (const auto& [name, text] : message.properties)
        if (name == "status-description")
            description = text;
    const bool ok = parsed.ec == std::errc() && parsed.ptr == code.data() + code.size();
    const OperationResult result = !ok ? OperationCbsError : (status >= 200 && status < 300) ? OperationOk : OperationFailed;
    if (_complete)
        _complete(result, status, description);
    return true;
}

// ---- AMQPClient ----

AMQPClient::AMQPClient(std::shared_ptr<SASLAuth> sasl)
    : _sasl(std::move(sasl))
    , _tick(GetGatewayStrand())
{
}

AMQPClient::~AMQPClient()
{
    _tick.cancel();
    // The node holds raw pointers to links that belong to the driver's connection, so it goes
    // before the driver.
    _cbs.reset();
    // A closed client's stream ends on its own once the close frame is out.
    if (_sasl && _sasl->IO() && !(_closed && _started))
        _sasl->IO()->Close();
    if (_driverMade)
        pn_connection_driver_destroy(&_driver);
}

// A second call is ignored, so the session and the links made on it stay valid.
void AMQPClient::CreateConnection(const std::string& containerId)
{
    if (_driverMade)
        return;
    pn_connection_t* connection = pn_connection();
    pn_transport_t* transport = pn_transport();
    _sasl->Apply(connection, transport);
    pn_connection_set_container(connection, containerId.c_str());
    pn_connection_set_hostname(connection, _sasl->IO()->Host().c_str());
    // The byte stream fails when nothing arrives for its read time-out, so
    // the peer is asked for traffic (empty frames when idle) within it.
    pn_transport_set_idle_timeout(
        transport, static_cast<pn_millis_t>(std::chrono::milliseconds(_sasl->IO()->ReadTimeout()).count()));
    // From here the driver owns connection and transport, and the session and links live as long
    // as they do. The destructor frees them all through the driver.
    pn_connection_driver_init(&_driver, connection, transport);
    _driverMade = true;
    _session = pn_session(connection);
}

// Only describes the link; the attach is queued by CreateSender or CreateReceiver, which check
// that the role fits. Without a session nothing is made, and both of them then return false.
void AMQPClient::CreateLink(const std::string& name, AmqpLinkRole role, const std::string& source,
                            const std::string& target)
{
    if (_session == nullptr)
        return;
    _role = role;
    _link = role == AmqpLinkRole::Sender ? pn_sender(_session, name.c_str()) : pn_receiver(_session, name.c_str());
    pn_terminus_set_address(pn_link_source(_link), source.c_str());
    pn_terminus_set_address(pn_link_target(_link), target.c_str());
}

bool AMQPClient::Authenticate(const std::string& type, const std::string& audience, const std::string& token)
{
    std::weak_ptr<AMQPClient> weak = shared_from_this();
    _cbs = std::make_unique<azCBS>(_session);
    // One outcome reaches the owner: the first failure, or the accepted token.
    auto reported = std::make_shared<bool>(false);
    // Shared by the open and the token callbacks, which can both fail for one cause: a connection
    // lost while opening gives OpenError and then OperationInstanceClosed, and only the first gets
    // through.
    auto report = [weak, reported](bool ok) {
        auto self = weak.lock();
        if (!self || *reported || self->_closed)
            return;
        *reported = true;
        if (self->_onCbsOpen)
            self->_onCbsOpen(ok);
    };
    const int opened = _cbs->Open(
        [report](azCBS::OpenResult result) {
            AbsLog(ABS_DEBUG, std::string("CBS open complete: ") + CbsOpenResultText(result));
            // A successful open isn't reported, because the owner waits for the answer to the
            // token.
            if (result == azCBS::OpenError)
                report(false);
        },
        [] { AbsLog(ABS_DEBUG, "CBS Error"); });
    if (opened != 0)
        return false;
    const int put = _cbs->PutToken(type, audience, token,
                                   [report](azCBS::OperationResult result, std::uint32_t status,
                                            const std::optional<std::string>& description) {
                                       AbsLog(ABS_DEBUG, std::string("CBS put_token: ") + CbsOperationResultText(result) +
                                                          " status_code=" + std::to_string(status) +
                                                          " status_description=" + description.value_or(""));
                                       // Stricter than the node's own range of 200 to 299: a
                                       // status of 200 is OperationOk there, yet the owner is told
                                       // false.
                                       report(result == azCBS::OperationOk && status == 202);
                                   });
    Start();
    return put == 0;
}

bool AMQPClient::CreateSender()
{
    auto self = shared_from_this();
    if (_link == nullptr || _role != AmqpLinkRole::Sender)
        return false;
    pn_link_open(_link);
    // Set before Start, because SetState reports a failure only when it leaves Opening or Open.
    SetState(AmqpLinkState::Opening);
    // Does nothing on a running connection. When the owner calls this from its CBS callback, the
    // attach leaves with the Process pass that is running that callback.
    Start();
    return true;
}

bool AMQPClient::CreateReceiver(std::function<void(const std::string&)> function)
{
    _onMessage = std::move(function);
    auto self = shared_from_this();
    if (_link == nullptr || _role != AmqpLinkRole::Receiver)
        return false;
    pn_link_open(_link);
    // The peer can send only against credit, so the first grant goes out with the attach.
    pn_link_flow(_link, DefaultLinkCredit);
    SetState(AmqpLinkState::Opening);
    Start();
    return true;
}

bool AMQPClient::SendMessage(const std::string& text, const MessageProperties& properties, int)
{
    auto self = shared_from_this();
    if (_link == nullptr || _role != AmqpLinkRole::Sender || _state != AmqpLinkState::Open || _closed)
        return false;
    AmqpMessage message;
    message.data.push_back(text);
    // The pair holds the value first and the name second, the reverse of SetProperty's order.
    for (const auto& [value, name] : properties)
        message.SetProperty(name, value);
    const std::string bytes = EncodeAmqpMessage(message);
    // Zero means that the peer set no limit. The encoded size is compared, properties and framing
    // included, not just the text's length.
    const std::uint64_t limit = pn_link_remote_max_message_size(_link);
    if (bytes.empty() || (limit != 0 && bytes.size() > limit)) {
        AbsLog(ABS_WARNING, "SendMessage: message of " + std::to_string(bytes.size()) + " bytes over the link's limit of " +
                             std::to_string(limit));
        return false;
    }
    pn_delivery_t* delivery = SendBytes(_link, ++_deliveryTag, bytes);
    // On a settled link no outcome will arrive, so the delivery is finished and logged here.
    if (pn_link_snd_settle_mode(_link) == PN_SND_SETTLED) {
        pn_delivery_settle(delivery);
        AbsLog(ABS_DEBUG, std::string("SendMessage result: ") + SendResultText(1));
    }
    // Inside a callback this only marks another round, and the outer Process sends the bytes.
    Process();
    return true;
}

void AMQPClient::Close()
{
    if (!_driverMade || _closed)
        return;
    // Set before the engine runs again, so that nothing the close sets off reaches the owner.
    _closed = true;
    pn_connection_t* connection = _driver.connection;
    pn_condition_t* condition = pn_connection_condition(connection);
    pn_condition_set_name(condition, "abort");
    pn_condition_set_description(condition, "closing");
    pn_connection_close(connection);
    // Assigned directly rather than through SetState, so that our own close is neither logged nor
    // reported as a lost link.
    _state = AmqpLinkState::Idle;
    if (!_started)
        return;
    Process();
    // The close frame gets a moment to leave before the stream ends.
    auto io = _sasl->IO();
    auto timer = std::make_shared<boost::asio::steady_timer>(GetGatewayStrand(), std::chrono::milliseconds(200));
    // The handler holds the stream and the timer itself, not the client, so the stream is closed
    // even if the client is released within the 200 ms.
    timer->async_wait([io, timer](const boost::system::error_code&) { io->Close(); });
}

// Runs once, for whichever caller comes first; later calls return at the check.
void AMQPClient::Start()
{
    if (_started || !_driverMade || _closed)
        return;
    _started = true;
    pn_connection_open(_driver.connection);
    pn_session_open(_session);
    std::weak_ptr<AMQPClient> weak = shared_from_this();
    _sasl->IO()->Open(
        [weak](bool ok) {
            if (auto self = weak.lock())
                self->OnOpened(ok);
        },
        [weak](const char* data, std::size_t size) {
            if (auto self = weak.lock())
                self->OnBytes(data, size);
        },
        [weak] {
            if (auto self = weak.lock())
                self->OnIoError();
        });
    // The stream may not be open yet. Events are handled now, while Flush keeps the output in the
    // driver until OnOpened.
    Process();
}

void AMQPClient::OnOpened(bool ok)
{
    if (!ok) {
        OnIoError();
        return;
    }
    _ioOpen = true;
    Process();
}

// The driver's buffer may take less than the stream delivers, so Process runs after each portion
// to make room: with 4096 bytes free each time, 10000 arrive as 4096, 4096 and 1808. A buffer of
// size zero means that the driver takes no more input, and the rest is dropped.
void AMQPClient::OnBytes(const char* data, std::size_t size)
{
    while (size > 0) {
        const pn_rwbytes_t buffer = pn_connection_driver_read_buffer(&_driver);
        if (buffer.size == 0)
            break;
        const std::size_t taken = std::min(size, buffer.size);
        std::memcpy(buffer.start, data, taken);
        pn_connection_driver_read_done(&_driver, taken);
        data += taken;
        size -= taken;
        Process();
    }
}

void AMQPClient::OnIoError()
{
    // Cleared first, so that the Process below doesn't write to the failed stream. The error is
    // put into the driver, which raises it as a transport event, and so the loss takes the same
    // path through ConnectionLost as one caused by the peer.
    _ioOpen = false;
    pn_connection_driver_errorf(&_driver, "amqp:connection:io", "the connection's byte stream failed");
    pn_connection_driver_close(&_driver);
    Process();
}

void AMQPClient::Process()
{
    if (!_driverMade)
        return;
    // Callbacks run inside Dispatch and may call SendMessage or Close, which come back here. The
    // inner call only asks for another round, so events are never dispatched from within an event.
    if (_processing) {
        _again = true;
        return;
    }
    // Keeps the client alive to the end of the loop, even when a callback releases its last owner.
    auto self = shared_from_this();
    _processing = true;
    do {
        _again = false;
        while (pn_event_t* event = pn_connection_driver_next_event(&_driver))
            Dispatch(event);
        // Writing can raise new events, such as the transport's close, so the loop looks for
        // events again afterwards.
        Flush();
    } while (_again || pn_connection_driver_has_event(&_driver));
    _processing = false;
    ArmTick();
}

void AMQPClient::Flush()
{
    if (!_ioOpen)
        return;
    for (;;) {
        const pn_bytes_t pending = pn_connection_driver_write_buffer(&_driver);
        if (pending.size == 0)
            return;
        _sasl->IO()->Send(pending.start, pending.size);
        // Tells the driver that these bytes are gone; without it the same bytes would come back
        // from the write buffer.
        pn_connection_driver_write_done(&_driver, pending.size);
    }
}

void AMQPClient::ArmTick()
{
    if (pn_connection_driver_finished(&_driver))
        return;
    using namespace std::chrono;
    const auto now = steady_clock::now();
    // The steady clock in milliseconds serves both as the time given to Proton and as the base of
    // the deadline it returns, so the deadline converts straight back to a time point. Zero means
    // that no deadline is due.
    const std::int64_t nowMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::int64_t next = pn_transport_tick(_driver.transport, nowMs);
    if (next <= 0)
        return;
    // Moving the expiry cancels the earlier wait, whose handler gets an error and returns, so one
    // tick at most is outstanding.
    _tick.expires_at(steady_clock::time_point(milliseconds(next)));
    std::weak_ptr<AMQPClient> weak = shared_from_this();
    _tick.async_wait([weak](const boost::system::error_code& ec) {
        if (ec)
            return;
        if (auto self = weak.lock())
            self->Process();
    });
}

void AMQPClient::SetState(AmqpLinkState state)
{
    // Several events can announce the same loss; this check lets the first one count.
    if (state == _state)
        return;
    const AmqpLinkState was = _state;
    _state = state;
    const char* (*text)(int) = _role == AmqpLinkRole::Sender ? SenderStateText : ReceiverStateText;
    AbsLog(ABS_DEBUG, std::string(_role == AmqpLinkRole::Sender ? "Sender: " : "Receiver: ") +
                       text(static_cast<int>(was)) + " -> " + text(static_cast<int>(state)));
    if (_closed || !_onLinkState)
        return;
    // Opening to Open reports true, and Open to Error or Idle reports false. Error to Idle reports
    // nothing, because the loss was already told.
    if (state == AmqpLinkState::Open)
        _onLinkState(true);
    else if (was == AmqpLinkState::Opening || was == AmqpLinkState::Open)
        _onLinkState(false);
}

// One lost connection can bring the peer's close, a transport error and the transport's end, each
// leading here. The node's and the link's states make the repeats harmless.
void AMQPClient::ConnectionLost()
{
    if (_cbs)
        _cbs->OnConnectionLost();
    if (_state == AmqpLinkState::Opening || _state == AmqpLinkState::Open)
        SetState(AmqpLinkState::Error);
}

void AMQPClient::Dispatch(pn_event_t* event)
{
    switch (pn_event_type(event)) {
    case PN_CONNECTION_REMOTE_CLOSE: {
        pn_connection_t* connection = pn_event_connection(event);
        AbsLog(ABS_DEBUG, "Connection: close received description=" + ConditionText(pn_connection_remote_condition(connection)));
        // Answers the peer's close, unless ours has already been queued.
        if (!_closed)
            pn_connection_close(connection);
        ConnectionLost();
        break;
    }
    case PN_SESSION_REMOTE_CLOSE: {
        // The peer ended the session: its links, and the security node's,
        // end with it.
        pn_session_t* session = pn_event_session(event);
        pn_condition_t* condition = pn_session_remote_condition(session);
        AbsLog(ABS_DEBUG, "Session: end received description=" + ConditionText(condition));
        pn_session_close(session);
        // The peer may have begun a session of its own; its end doesn't touch our links.
        if (session != _session)
            break;
        if (_cbs)
            _cbs->OnConnectionLost();
        // Either state reports the loss to the owner as false; the condition only decides whether
        // it is kept as an error or as a plain end.
        if (_state == AmqpLinkState::Opening || _state == AmqpLinkState::Open)
            SetState(pn_condition_is_set(condition) ? AmqpLinkState::Error : AmqpLinkState::Idle);
        break;
    }
    case PN_LINK_REMOTE_OPEN: {
        pn_link_t* link = pn_event_link(event);
        if (_cbs && _cbs->OnLinkOpened(link))
            break;
        if (link == _link) {
            // A refused attach leaves the link opening, and the detach that follows reports false.
            if (!Refused(link))
                SetState(AmqpLinkState::Open);
        } else if (pn_link_state(link) & PN_LOCAL_UNINIT) {
            AbsLog(ABS_DEBUG, std::string("Session: new link attached: ") + pn_link_name(link));
            // The peer started this link, and opening our end completes its attach.
            pn_link_open(link);
        }
        break;
    }
    case PN_LINK_REMOTE_CLOSE:
    // A detach is treated like a close: the link isn't resumed.
    case PN_LINK_REMOTE_DETACH: {
        pn_link_t* link = pn_event_link(event);
        if (_cbs && _cbs->OnLinkClosed(link))
            break;
        if (link == _link) {
            pn_condition_t* condition = pn_link_remote_condition(link);
            AbsLog(ABS_DEBUG, "Link: detach received description=" + ConditionText(condition));
            pn_link_close(link);
            SetState(pn_condition_is_set(condition) ? AmqpLinkState::Error : AmqpLinkState::Idle);
        }
        break;
    }
    case PN_DELIVERY:
        ReceiveDelivery(event);
        break;
    case PN_TRANSPORT_ERROR:
        AbsLog(ABS_DEBUG, "Connection: transport error description=" +
                           ConditionText(pn_transport_condition(pn_event_transport(event))));
        ConnectionLost();
        break;
    case PN_TRANSPORT_CLOSED:
        // The loss is reported before the stream is closed. After our own Close, the timer set
        // there closes the stream instead.
        ConnectionLost();
        _ioOpen = false;
        if (!_closed)
            _sasl->IO()->Close();
        break;
    default:
        break;
    }
}

void AMQPClient::ReceiveDelivery(pn_event_t* event)
{
    pn_delivery_t* delivery = pn_event_delivery(event);
    pn_link_t* link = pn_delivery_link(delivery);
    if (pn_link_is_sender(link)) {
        if (pn_delivery_updated(delivery) && !pn_delivery_settled(delivery)) {
            const bool accepted = pn_delivery_remote_state(delivery) == PN_ACCEPTED;
            if (link == _link)
                AbsLog(ABS_DEBUG, std::string("SendMessage result: ") + SendResultText(accepted ? 1 : 2));
            pn_delivery_settle(delivery);
        }
        return;
    }
    // The link's own bound holds while a message arrives: the bytes buffered
    // so far count, so an endless message is cut off at the bound rather
    // than gathered whole first.
    const std::uint64_t limit = pn_link_max_message_size(link);
    if (limit != 0 && pn_delivery_pending(delivery) > limit) {
        AbsLog(ABS_ERROR, std::string(pn_link_name(link)) + ": a message of more than " + std::to_string(limit) +
                           " bytes is refused and the link closed");
        pn_delivery_update(delivery, PN_REJECTED);
        pn_delivery_settle(delivery);
        pn_condition_t* condition = pn_link_condition(link);
        pn_condition_set_name(condition, "amqp:link:message-size-exceeded");
        pn_condition_set_description(condition, "message larger than the link's maximum message size");
        pn_link_close(link);
        // Reports the loss at once, without waiting for the peer's detach; when that comes,
        // SetState doesn't report again.
        if (link == _link)
            SetState(AmqpLinkState::Error);
        return;
    }
    // A message in several frames raises an event for each part. Nothing is taken out until the
    // last part is there, so ReadDelivery gets the message whole.
    if (!pn_delivery_readable(delivery) || pn_delivery_partial(delivery))
        return;
    const std::string bytes = ReadDelivery(link, delivery);
    AmqpMessage message;
    const bool decoded = DecodeAmqpMessage(bytes.data(), bytes.size(), message);
    // Accepted even when decoding failed, so that the peer regards an unreadable message as
    // delivered.
    pn_delivery_update(delivery, PN_ACCEPTED);
    pn_delivery_settle(delivery);
    // Credit is topped up in large steps rather than per message: at 4999 left, 5001 are granted
    // to return to 10000. The node's receiver, begun with 10, is raised the same way.
    if (pn_link_credit(link) < static_cast<int>(DefaultLinkCredit / 2))
        pn_link_flow(link, DefaultLinkCredit - pn_link_credit(link));
    if (_cbs && _cbs->Owns(link)) {
        _cbs->OnDelivery(link, message);
        return;
    }
    if (link != _link || !decoded || _closed)
        return;
    // A copy, because the function may replace _onMessage through CreateReceiver while it runs.
    const auto function = _onMessage;
    if (!function)
        return;
    for (const std::string& section : message.data) {
        function(section);
        // The function may close the client; the message's remaining sections are then dropped.
        if (_closed)
            return;
    }
}
