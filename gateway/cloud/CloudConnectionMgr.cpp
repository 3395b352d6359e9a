#include "cloud/CloudConnectionMgr.h"

#include "cloud/CloudTransportFactory.h"
#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/ConfigManager.h"
#include "core/GatewayStrand.h"
#include "core/GatewayUtils.h"

#include <boost/asio/post.hpp>
#include <json/reader.h>

#include <charconv>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// The member that names a message's kind.
const std::string TypeMember = "type";

// A member's value as an application property: texts as they are, other
// values as compact JSON.
std::string PropertyText(const Json::Value& value)
{
    if (value.isString())
        return value.asString();
    if (value.isNumeric() || value.isBool() || value.isNull())
        return value.asString();
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string ErrorText(const boost::system::error_code& ec)
{
    return std::string(ec.category().name()) + ":" + std::to_string(ec.value());
}

// The manager whose Init runs on this thread: until it returns, the link's
// work runs inline there, so a transport that reports its events from inside
// InitSender is served at once (the strand has no handler yet: Init runs
// before the loop or on the strand).
thread_local const CloudConnectionMgr* t_initialising = nullptr;

} // namespace

std::shared_ptr<CloudConnectionMgr> CloudConnectionMgr::GetInstance()
{
    // Never destroyed: a destructor at process exit would release timers of
    // an io_context that is already gone.
    static const auto* instance = new std::shared_ptr<CloudConnectionMgr>(Create());
    return *instance;
}

std::shared_ptr<CloudConnectionMgr> CloudConnectionMgr::Create()
{
    return std::shared_ptr<CloudConnectionMgr>(new CloudConnectionMgr());
}

CloudConnectionMgr::CloudConnectionMgr()
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    _writer.reset(builder.newStreamWriter());
}

CloudConnectionMgr::~CloudConnectionMgr() = default;

bool CloudConnectionMgr::OnLinkThread() const
{
    if (t_initialising == this)
        return true;
    try {
        return GetGatewayStrand().running_in_this_thread();
    } catch (const std::logic_error&) {
        return false; // no context yet: nothing of the link runs anywhere
    }
}

void CloudConnectionMgr::OnStrand(std::function<void()> work)
{
    if (OnLinkThread()) {
        work();
        return;
    }
    boost::asio::post(GetGatewayStrand(), std::move(work));
}

bool CloudConnectionMgr::Init()
{
    const CloudConnectionMgr* outer = t_initialising;
    t_initialising = this;
    struct Restore {
        const CloudConnectionMgr* previous;
        ~Restore() { t_initialising = previous; }
    } restore{outer};

    ConfigManager* config = ConfigManager::GetInstance();
    std::string provider;
    config->GetProviderName(provider);
    AbsLog(ABS_INFO, "CloudConnectionMgr: Service Provider: " + provider);
    if (provider != "rabbitmq" && provider != "azureservicebus") {
        AbsLog(ABS_CRITICAL, "CloudConnectionMgr: Service provider unrecognized");
        return true;
    }
    _shuttingDown = false;
    // Every message is stamped with these, in this order. Nothing is stored
    // under "project_id", so that name never reaches a message.
    std::string systemId;
    std::string tenantId;
    config->GetSystemID(systemId);
    config->GetTenantID(tenantId);
    _identity = {{systemId, "systemid"}, {tenantId, "tenantid"}, {config->GetGatewayGuid(), "gatewayid"}};
    const std::size_t limit = ReadQueueLimit();
    {
        std::lock_guard<std::mutex> guard(_queueLock);
        _queueLimit = limit;
    }
    InitConnection();
    return true;
}

std::size_t CloudConnectionMgr::ReadQueueLimit() const
{
    return ConfigManager::GetInstance()->GetNumberSetting(SendQueueLimit);
}

bool CloudConnectionMgr::InitConnection()
{
    AbsLog(ABS_INFO, "CloudConnectionMgr: Init connection");
    _trafficDump = ConfigManager::GetInstance()->IsCloudTrafficDump();
    _connecting = true;

    ConfigManager::GetInstance()->GetProviderName(_providerName);
    const std::optional<CloudTransportKind> kind = CloudTransportFactory::Find(_providerName);
    std::shared_ptr<ICloudConnection> transport;
    if (kind && kind->create) {
        try {
            transport = kind->create();
        } catch (const std::exception& e) {
            AbsLog(ABS_CRITICAL, "CloudConnectionMgr: Transport for " + _providerName + " not created: " + e.what());
        }
    } else {
        AbsLog(ABS_CRITICAL, "CloudConnectionMgr: No transport for provider " + _providerName);
    }
    if (!transport) {
        _connecting = false;
        return false;
    }

    // A live transport would keep its links open beside the new one's.
    if (_transport) {
        try {
            _transport->DeInit();
        } catch (const std::exception& e) {
            AbsLog(ABS_ERROR, std::string("CloudConnectionMgr: Closing the previous transport failed: ") + e.what());
        }
    }
    _pollTimer.reset();
    // The new links are not up before they say so.
    _senderConnected = false;
    _transport = transport;
    _polled = kind->polled;
    const std::uint64_t generation = ++_generation;

    std::weak_ptr<CloudConnectionMgr> weak = weak_from_this();
    transport->SetEventHandler([weak, generation](EventType event) {
        if (auto self = weak.lock())
            self->OnEvent(event, generation);
    });
    transport->SetMessageHandler([weak, generation](const std::string& text) {
        if (auto self = weak.lock())
            self->OnMessage(text, generation);
    });

    OpenLink(true);
    if (_transport == transport)
        OpenLink(false);
    if (_polled && _transport == transport)
        EnsurePollTimer();
    return true;
}

void CloudConnectionMgr::OnEvent(EventType event, std::uint64_t generation)
{
    auto self = shared_from_this();
    OnStrand([self, event, generation] {
        if (generation == self->_generation)
            self->HandleEvent(event);
    });
}

void CloudConnectionMgr::HandleEvent(EventType event)
{
    if (_shuttingDown)
        return;
    switch (event) {
    case SenderConnected: {
        AbsLog(ABS_INFO, "CloudConnectionMgr: sender connected");
        _senderConnected = true;
        SendHeartbeat();
        RestartWatchdogTimer();
        RestartHeartbeatWaitTimer();
        const std::string version = ConfigManager::GetInstance()->GetGatewayVersion();
        AbsLog(ABS_INFO, "CloudConnectionMgr: Gateway Version: " + version);
        Json::Value message(Json::objectValue);
        message["type"] = "gatewayversion";
        message["version"] = version;
        SendMessage(message);
        std::function<void()> callback;
        {
            std::lock_guard<std::mutex> guard(_settingsLock);
            callback = _connectedCallback;
        }
        if (callback) {
            try {
                callback();
            } catch (const std::exception& e) {
                AbsLog(ABS_ERROR, std::string("CloudConnectionMgr: Connected action failed: ") + e.what());
            }
        }
        break;
    }
    case SenderDisconnected:
        _senderConnected = false;
        AbsLog(ABS_INFO, "CloudConnectionMgr: sender disconnected");
        ScheduleReopen(true);
        break;
    case ReceiverConnected:
        AbsLog(ABS_INFO, "CloudConnectionMgr: receiver connected");
        _connecting = false;
        // The link receives only through the poll loop, and a restart took
        // the loop's timer away with the old links.
        if (_polled)
            EnsurePollTimer();
        break;
    case ReceiverDisconnected:
        AbsLog(ABS_INFO, "CloudConnectionMgr: receiver disconnected.");
        _connecting = false;
        ScheduleReopen(false);
        break;
    }
}

void CloudConnectionMgr::ScheduleReopen(bool sender)
{
    std::weak_ptr<CloudConnectionMgr> weak = weak_from_this();
    const std::uint64_t generation = _generation;
    StartTimer(Timing().reconnectDelay.count(), [weak, generation, sender] {
        auto self = weak.lock();
        if (!self)
            return;
        boost::asio::post(GetGatewayStrand(), [self, generation, sender] {
            if (self->_shuttingDown || generation != self->_generation)
                return;
            AbsLog(ABS_INFO, sender ? "CloudConnectionMgr: sender reconnecting" : "CloudConnectionMgr: receiver reconnecting.");
            if (!self->_transport)
                return;
            self->_connecting = true;
            self->OpenLink(sender);
        });
    });
}

void CloudConnectionMgr::OpenLink(bool sender)
{
    try {
        if (sender)
            _transport->InitSender();
        else
            _transport->InitReceiver();
    } catch (const std::exception& e) {
        // Retried as a link that reported its loss.
        AbsLog(ABS_ERROR, std::string("CloudConnectionMgr: Opening the ") + (sender ? "sender" : "receiver") +
                           " failed: " + e.what());
        HandleEvent(sender ? SenderDisconnected : ReceiverDisconnected);
    }
}

void CloudConnectionMgr::OnMessage(const std::string& text, std::uint64_t generation)
{
    auto self = shared_from_this();
    OnStrand([self, text, generation] {
        if (generation == self->_generation)
            self->HandleMessage(text);
    });
}

void CloudConnectionMgr::HandleMessage(const std::string& text)
{
    DumpTraffic("RX", text);
    Json::Value message;
    std::string errors;
    const Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const bool parsed = reader->parse(text.data(), text.data() + text.size(), &message, &errors);

    AbsLog(ABS_DEBUG, "CloudConnectionMgr: Message received.");
    // Whatever it holds, a message is a sign of life of the cloud.
    RestartHeartbeatWaitTimer();
    RestartWatchdogTimer();

    if (!parsed || !message.isObject()) {
        // The text itself may carry secrets: only its size goes to the log.
        AbsLog(ABS_WARNING, "CloudConnectionMgr: Dropped a received message of " + std::to_string(text.size()) +
                             " bytes that is not a JSON object" + (parsed ? std::string() : ": " + errors));
        return;
    }
    const Json::Value* command = message.find(CloudText::Command.data(), CloudText::Command.data() + CloudText::Command.size());
    if (command != nullptr && command->isString() && command->asString() == CloudText::Heartbeat) {
        AbsLog(ABS_INFO, "CloudConnectionMgr: Heartbeat received.");
        SendHeartbeat();
        return;
    }

    CommandSink sink;
    {
        std::lock_guard<std::mutex> guard(_settingsLock);
        sink = _commandSink;
    }
    if (!sink) {
        AbsLog(ABS_WARNING, "CloudConnectionMgr: No command end point; a received command is dropped");
        return;
    }
    try {
        sink(GenerateUuid(), shared_from_this(), message);
    } catch (const std::exception& e) {
        AbsLog(ABS_ERROR, std::string("CloudConnectionMgr: A received command failed: ") + e.what());
    } catch (...) {
        AbsLog(ABS_ERROR, "CloudConnectionMgr: A received command failed with an unknown exception");
    }
}

bool CloudConnectionMgr::SendMessage(const Json::Value& message)
{
    if (!message.isObject()) {
        AbsLog(ABS_ERROR, "CloudConnectionMgr: A message that is not a JSON object is not sent");
        return false;
    }
    Enqueue(message, false);
    RequestFlush();
    return true;
}

bool CloudConnectionMgr::Send(const Json::Value& message) { return SendMessage(message); }

void CloudConnectionMgr::SendText(const std::string&, const Json::Value& message) { SendMessage(message); }

void CloudConnectionMgr::Enqueue(Json::Value message, bool front)
{
    std::size_t limit = 0;
    std::size_t dropped = 0;
    std::string droppedType;
    {
        std::lock_guard<std::mutex> guard(_queueLock);
        if (front)
            _queue.push_front(std::move(message));
        else
            _queue.push_back(std::move(message));
        limit = _queueLimit;
        if (_queue.size() > limit) {
            droppedType = PropertyText(_queue.front().get(TypeMember, _queue.front().get(CloudText::Command, "")));
            _queue.pop_front();
            dropped = ++_dropped;
        }
    }
    if (dropped == 1)
        AbsLog(ABS_WARNING, "CloudConnectionMgr: Send queue full at " + std::to_string(limit) +
                             " messages; the oldest messages are dropped");
    if (dropped > 0)
        AbsLog(ABS_DEBUG, "CloudConnectionMgr: Dropped a queued message of type '" + droppedType + "'");
}

void CloudConnectionMgr::RequestFlush()
{
    if (!_senderConnected)
        return;
    if (OnLinkThread()) {
        FlushQueue();
        return;
    }
    // One posted flush sends everything queued up to its run; the sends
    // queued while it waits need no flush of their own.
    if (_flushPosted.exchange(true))
        return;
    std::weak_ptr<CloudConnectionMgr> weak = weak_from_this();
    try {
        boost::asio::post(GetGatewayStrand(), [weak] {
            if (auto self = weak.lock()) {
                self->_flushPosted = false;
                self->FlushQueue();
            }
        });
    } catch (const std::logic_error&) {
        _flushPosted = false;
    }
}

void CloudConnectionMgr::FlushQueue()
{
    if (!_senderConnected || _flushing)
        return;
    _flushing = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{_flushing};

    const std::shared_ptr<ICloudConnection> transport = _transport;
    while (transport && _senderConnected) {
        Json::Value message;
        {
            std::lock_guard<std::mutex> guard(_queueLock);
            if (_queue.empty()) {
                if (_dropped > 0)
                    AbsLog(ABS_WARNING, "CloudConnectionMgr: " + std::to_string(_dropped) +
                                         " messages were dropped while the send queue was full");
                _dropped = 0;
                break;
            }
            // Taken out so that sends from other threads never wait for the
            // transport; put back in front when it refuses.
            message = std::move(_queue.front());
            _queue.pop_front();
        }
        bool addedId = false;
        bool sent = false;
        std::string text;
        try {
            text = BuildMessageText(message, addedId);
            sent = transport->Send(text, BuildApplicationProperties(message));
        } catch (const std::exception& e) {
            AbsLog(ABS_ERROR, std::string("CloudConnectionMgr: Sending a message failed: ") + e.what());
        }
        if (!sent) {
            // Sent again at the next flush, with a new id when it had none.
            if (addedId)
                message.removeMember(CloudText::CorrelationId);
            Enqueue(std::move(message), true);
            break;
        }
        DumpTraffic("TX", text);
    }
}

std::string CloudConnectionMgr::BuildMessageText(Json::Value& message, bool& addedId)
{
    for (const auto& [value, name] : _identity)
        message[name] = value;
    addedId = false;
    if (!message.isMember(CloudText::CorrelationId)) {
        message[CloudText::CorrelationId] = GenerateUuid();
        addedId = true;
    }
    // One stream for every message: making a stream costs more than
    // writing a small message into it.
    _text.str(std::string());
    _text.clear();
    _writer->write(message, &_text);
    return _text.str();
}

MessageProperties CloudConnectionMgr::BuildApplicationProperties(const Json::Value& message) const
{
    MessageProperties properties;
    properties.reserve(_identity.size() + 1);
    properties.assign(_identity.begin(), _identity.end());
    if (const Json::Value* type = message.find(TypeMember.data(), TypeMember.data() + TypeMember.size()))
        properties.emplace_back(PropertyText(*type), TypeMember);
    else if (const Json::Value* command =
                 message.find(CloudText::Command.data(), CloudText::Command.data() + CloudText::Command.size()))
        properties.emplace_back(PropertyText(*command), TypeMember);
    return properties;
}

void CloudConnectionMgr::SendHeartbeat()
{
    AbsLog(ABS_INFO, "CloudConnectionMgr: Sending heartbeat");
    Json::Value message(Json::objectValue);
    message[TypeMember] = CloudText::Heartbeat;
    SendMessage(message);
}

void CloudConnectionMgr::RestartTimer(std::shared_ptr<Timer>& timer, std::chrono::milliseconds after,
                                      const char* restarting, const char* refused,
                                      void (CloudConnectionMgr::*handler)(const boost::system::error_code&))
{
    AbsLog(ABS_DEBUG, restarting);
    if (_shuttingDown) {
        AbsLog(ABS_WARNING, refused);
        return;
    }
    if (!timer)
        timer = std::make_shared<Timer>(GetGatewayStrand());
    // Moving the expiry cancels the pending wait, whose handler then sees
    // operation_aborted and does nothing.
    timer->expires_after(after);
    std::weak_ptr<CloudConnectionMgr> weak = weak_from_this();
    timer->async_wait([weak, handler](const boost::system::error_code& ec) {
        if (auto self = weak.lock())
            ((*self).*handler)(ec);
    });
}

void CloudConnectionMgr::RestartWatchdogTimer()
{
    RestartTimer(_watchdogTimer, Timing().heartbeatPeriod, "CloudConnectionMgr: Heartbeat WD is restarting",
                 "CloudConnectionMgr: Hearbeat is not reseting because of state is shutting down",
                 &CloudConnectionMgr::OnWatchdogTimer);
}

void CloudConnectionMgr::RestartHeartbeatWaitTimer()
{
    RestartTimer(_heartbeatWaitTimer, Timing().heartbeatWait, "CloudConnectionMgr: Heartbeat wait is restarting",
                 "CloudConnectionMgr: Hearbeat check is not reseting because of state is shutting down",
                 &CloudConnectionMgr::OnHeartbeatWaitTimer);
}

bool CloudConnectionMgr::TimerFired(const boost::system::error_code& ec) const
{
    // A cancelled wait, the end of the link or an unregistered gateway leave
    // the timers without work.
    return ec != boost::asio::error::operation_aborted && !_shuttingDown &&
           ConfigManager::GetInstance()->IsGatewayRegistered();
}

void CloudConnectionMgr::OnWatchdogTimer(const boost::system::error_code& ec)
{
    AbsLog(ABS_DEBUG, "CloudConnectionMgr: Heartbeat WD received EC is " + ErrorText(ec));
    if (!TimerFired(ec))
        return;
    AbsLog(ABS_INFO, "CloudConnectionMgr: Heartbeat send directly.");
    SendHeartbeat();
}

void CloudConnectionMgr::OnHeartbeatWaitTimer(const boost::system::error_code& ec)
{
    AbsLog(ABS_DEBUG, "CloudConnectionMgr: Heartbeat Wait received EC is " + ErrorText(ec));
    if (!TimerFired(ec))
        return;
    AbsLog(ABS_WARNING, "CloudConnectionMgr: Heartbeat is not received");
    if (_connecting) {
        AbsLog(ABS_WARNING, "CloudConnectionMgr: Connecting in progress.");
        // Checked again later: a link whose other half never comes up (a
        // broker that hangs mid-connect) would otherwise never be restarted.
        RestartHeartbeatWaitTimer();
        return;
    }
    AbsLog(ABS_WARNING, "CloudConnectionMgr: Restarting connection.");
    if (!_senderConnected)
        return;
    AbsLog(ABS_INFO, "CloudConnectionMgr: Restarting connection");
    CloseConnection(false);
}

void CloudConnectionMgr::EnsurePollTimer()
{
    if (!_pollTimer)
        _pollTimer = std::make_shared<Timer>(GetGatewayStrand());
    ArmPollTimer();
}

void CloudConnectionMgr::ArmPollTimer()
{
    if (!_pollTimer)
        return;
    _pollTimer->expires_after(Timing().pollPeriod);
    std::weak_ptr<CloudConnectionMgr> weak = weak_from_this();
    _pollTimer->async_wait([weak](const boost::system::error_code& ec) {
        if (auto self = weak.lock())
            self->OnPollTimer(ec);
    });
}

void CloudConnectionMgr::OnPollTimer(const boost::system::error_code& ec)
{
    if (!TimerFired(ec))
        return;
    FlushQueue();
    if (const std::shared_ptr<ICloudConnection> transport = _transport) {
        try {
            transport->Poll();
        } catch (const std::exception& e) {
            AbsLog(ABS_ERROR, std::string("CloudConnectionMgr: Receiving failed: ") + e.what());
        }
    }
    ArmPollTimer();
}

void CloudConnectionMgr::CloseConnection(bool dropQueue)
{
    AbsLog(ABS_INFO, "CloudConnectionMgr: Start closing connection");
    if (dropQueue) {
        std::deque<Json::Value> dropped;
        {
            std::lock_guard<std::mutex> guard(_queueLock);
            dropped.swap(_queue);
            _dropped = 0;
        }
        if (!dropped.empty())
            AbsLog(ABS_WARNING, "CloudConnectionMgr: " + std::to_string(dropped.size()) +
                                 " unsent messages dropped as the link ends");
    }
    // Releasing a timer cancels its pending wait.
    _pollTimer.reset();
    _watchdogTimer.reset();
    _heartbeatWaitTimer.reset();
    if (!_transport)
        return;
    // Nothing more goes into links that are being closed; what is queued
    // waits for the next connect.
    _senderConnected = false;
    try {
        _transport->DeInit();
    } catch (const std::exception& e) {
        AbsLog(ABS_ERROR, std::string("CloudConnectionMgr: Closing the transport failed: ") + e.what());
    }
    if (_shuttingDown) {
        _transport.reset();
        _connecting = false;
        return;
    }
    // The links come back as after a loss: both are opened again after the
    // reconnect delay.
    auto self = shared_from_this();
    const std::uint64_t generation = _generation;
    const GatewayStrand strand = GetGatewayStrand();
    boost::asio::post(strand, [self, generation] {
        if (self->_shuttingDown || generation != self->_generation)
            return;
        AbsLog(ABS_INFO, "CloudConnectionMgr: receiver disconnected.");
        self->_connecting = false;
        self->ScheduleReopen(false);
    });
    boost::asio::post(strand, [self, generation] {
        if (generation == self->_generation)
            self->HandleEvent(SenderDisconnected);
    });
}

void CloudConnectionMgr::Shutdown()
{
    auto self = shared_from_this();
    RunOnGatewayStrand([self] {
        AbsLog(ABS_INFO, "CloudConnectionMgr: shutting down");
        self->_shuttingDown = true;
        AbsLog(ABS_INFO, "CloudConnectionMgr: Gateway exit command");
        Json::Value exit(Json::objectValue);
        exit[CloudText::Command] = CloudText::Exit;
        self->Enqueue(exit, false);
        self->FlushQueue();
        self->CloseConnection(true);
    });
}

void CloudConnectionMgr::DumpTraffic(const char* direction, const std::string& text)
{
    if (!_trafficDump)
        return;
    // The log writer masks the credentials a message may carry.
    ABSLoggable::GetInstance(ABS_INFO) << "CDUMP " << direction << " " << text << "endabsl";
}

void CloudConnectionMgr::SetConnectedCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> guard(_settingsLock);
    _connectedCallback = std::move(callback);
}

void CloudConnectionMgr::SetCommandSink(CommandSink sink)
{
    std::lock_guard<std::mutex> guard(_settingsLock);
    _commandSink = std::move(sink);
}

void CloudConnectionMgr::SetTrafficDump(bool enabled) { _trafficDump = enabled; }

void CloudConnectionMgr::SetTiming(const CloudLinkTiming& timing)
{
    std::lock_guard<std::mutex> guard(_settingsLock);
    _timing = timing;
}

CloudLinkTiming CloudConnectionMgr::Timing() const
{
    std::lock_guard<std::mutex> guard(_settingsLock);
    return _timing;
}

std::size_t CloudConnectionMgr::QueuedCount() const
{
    std::lock_guard<std::mutex> guard(_queueLock);
    return _queue.size();
}
