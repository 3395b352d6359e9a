#include "handlers/GetSet.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/DeviceManager.h"
#include "core/GatewayIoContext.h"

#include "discovery/DeviceInfo.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "messages/MultiGetValue.h"
#include "messages/MultiSetValue.h"
#include "messages/ObjectParamContainer.h"
#include "services/FolderLookup.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

const std::string kVariant = "variant";
const std::string kTimedOut = "request time out";
const std::string kInvalidParameters = "Invalid parameters";

std::atomic<int64_t> responseTimeoutMs{GetSet::DefaultResponseTimeout.count()};

std::shared_ptr<Quintrel::IDevice> FindConnectedDevice(const std::string& guid)
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    Quintrel::IDiscoveryService* discovery = engine ? engine->GetDiscoveryService() : nullptr;
    Quintrel::IDeviceList* devices = discovery ? discovery->GetDeviceList() : nullptr;
    std::shared_ptr<Quintrel::IDevice> device = devices ? devices->FindDeviceByGuid(guid) : nullptr;
    return device && device->IsConnected() ? device : nullptr;
}

Json::Value ErrorEntry(const std::string& guid, const std::string& error)
{
    Json::Value entry;
    entry[CloudText::DeviceId] = guid;
    entry[CloudText::Error] = error;
    return entry;
}

} // namespace

// One device asked piece by piece: its pieces are queued in the device
// manager under an owner name of this ask alone.
struct GetSet::PieceAsk {
    uint64_t serial = 0;
    std::string guid;
    std::string owner;
    std::shared_ptr<Quintrel::IDevice> device;
};

void GetSet::SetResponseTimeout(std::chrono::milliseconds timeout)
{
    responseTimeoutMs = timeout.count();
}

std::chrono::milliseconds GetSet::ResponseTimeout()
{
    return std::chrono::milliseconds(responseTimeoutMs.load());
}

std::unique_ptr<Quintrel::MultiSetGetWorker> GetSet::NewWorker() const
{
    if (_isSet)
        return std::make_unique<Quintrel::MultiSetValue>();
    return std::make_unique<Quintrel::MultiGetValue>();
}

std::string GetSet::CommandName()
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _commandName;
}

int32_t GetSet::Kind() const
{
    return _isSet ? DeviceManager::KindSet : DeviceManager::KindGet;
}

void GetSet::HandleRequest(const std::string& requestId, const Json::Value& request,
                           const std::shared_ptr<IClientConnection>&)
{
    // The name the request was routed by: "type", else "command".
    const std::string command = CommandNameOf(request);
    const Json::Value& data = request.isObject() ? request[CloudText::Data] : Json::Value::nullSingleton();
    std::vector<const Json::Value*> entries;
    if (data.isObject()) {
        entries.push_back(&data);
    } else if (data.isArray()) {
        for (const Json::Value& entry : data)
            entries.push_back(&entry);
    } else {
        ABSLoggable::GetInstance(ABS_INFO) << command << ": Invalid data object " << "endabsl";
        SendStatus(5, CloudText::InvalidData, command, requestId);
        return;
    }
    for (const Json::Value* entry : entries)
        if (!ValidateEntry(command, *entry)) {
            SendStatus(5, CloudText::InvalidData, command, requestId);
            return;
        }
    StartRequest(requestId, command, entries);
}

bool GetSet::ValidateEntry(const std::string& command, const Json::Value& entry) const
{
    auto refuse = [&command](const char* why) {
        ABSLoggable::GetInstance(ABS_INFO) << command << why << "endabsl";
        return false;
    };
    if (!entry.isObject() || !entry[CloudText::DeviceId].isArray() || !entry[CloudText::Request].isArray())
        return refuse(": Device id or request is not valid array");
    for (const Json::Value& guid : entry[CloudText::DeviceId])
        if (!guid.isString())
            return refuse(": Invalid device id");
    for (const Json::Value& element : entry[CloudText::Request]) {
        if (!element.isObject())
            return refuse(": Path is missing or not valid");
        if (_isSet && !element.isMember(CloudText::Value))
            return refuse(": Value is mising");
        if (!element[CloudText::Path].isString())
            return refuse(": Path is missing or not valid");
    }
    return true;
}

void GetSet::StartRequest(const std::string& requestId, const std::string& command,
                          const std::vector<const Json::Value*>& entries)
{
    uint64_t serial = 0;
    bool awaiting = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        serial = ++_serial;
        _open = true;
        _requestId = requestId;
        _commandName = command;
        _deviceResponses = Json::Value(Json::arrayValue);
        _pieceAsks.clear();
        // Every ask is awaited before the first one leaves: an answer that
        // comes back at once must not find the list empty.
        _outstandingDevices.clear();
        _askedFormats.clear();
        for (const Json::Value* entry : entries) {
            for (const Json::Value& guid : (*entry)[CloudText::DeviceId])
                _outstandingDevices.push_back(guid.asString());
            // Read as the devices are asked, so that the paths are named as
            // the answers name them.
            Quintrel::ObjectParamContainer asked;
            asked.FromJson((*entry)[CloudText::Request], kVariant);
            for (const Json::Value& item : asked.ToJson())
                _askedFormats.emplace(item[CloudText::Path].asString(), item[CloudText::Format].asString());
        }
        awaiting = !_outstandingDevices.empty();
    }
    if (!awaiting) {
        std::unique_lock<std::mutex> lock(_mutex);
        Finish(lock);
        return;
    }
    for (const Json::Value* entry : entries) {
        // Read once for all the entry's devices.
        Quintrel::ObjectParamContainer values;
        // An element without a format is asked for as a variant.
        const bool valid = values.FromJson((*entry)[CloudText::Request], kVariant);
        const Json::Value& guids = (*entry)[CloudText::DeviceId];
        for (Json::ArrayIndex i = 0; i < guids.size(); ++i)
            SendToDevice(serial, guids[i].asString(), valid ? &values : nullptr, i + 1 == guids.size());
    }
    // Not when every device was answered for already (none could be asked).
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        open = serial == _serial && _open;
    }
    if (open)
        ArmTimer(serial);
}

void GetSet::SendToDevice(uint64_t serial, const std::string& guid, Quintrel::ObjectParamContainer* requests,
                          bool last)
{
    const std::string command = CommandName();
    ABSLoggable::GetInstance(ABS_DEBUG) << command << ": Sending request to device: " << guid << "endabsl";
    std::shared_ptr<Quintrel::IDevice> device = FindConnectedDevice(guid);
    if (!device) {
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": device not found: " << guid << "endabsl";
        AddDeviceError(serial, guid, CloudText::DeviceNotFound);
        return;
    }
    if (!requests) {
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": Invalid parameters in request" << "endabsl";
        AddDeviceError(serial, guid, kInvalidParameters);
        return;
    }
    // Each device is sent a copy; the entry's last one takes the entry's own.
    Quintrel::ObjectParamContainer copy;
    Quintrel::ObjectParamContainer& values = last ? *requests : (copy = *requests);
    SendDeviceRequest(serial, guid, device, values);
}

void GetSet::SendDeviceRequest(uint64_t serial, const std::string& guid,
                               const std::shared_ptr<Quintrel::IDevice>& device, Quintrel::ObjectParamContainer& values)
{
    auto manager = DeviceManager::GetInstance();
    if (!manager->MgetNotListed(device)) {
        SendPieces(serial, guid, device, values);
        return;
    }
    std::weak_ptr<GetSet> weak = weak_from_this();
    auto reply = [weak, serial, guid](const Quintrel::ObjectParamContainer& answer) {
        if (auto self = weak.lock())
            self->OnDeviceResponse(serial, guid, answer);
    };
    const bool sent = _isSet ? manager->SendSet(device, values, reply) : manager->SendGet(device, values, reply);
    if (!sent)
        AddDeviceError(serial, guid, CloudText::DeviceNotFound);
}

void GetSet::SendPieces(uint64_t serial, const std::string& guid, const std::shared_ptr<Quintrel::IDevice>& device,
                        Quintrel::ObjectParamContainer& values)
{
    auto ask = std::make_shared<PieceAsk>();
    ask->serial = serial;
    ask->guid = guid;
    ask->device = device;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (serial != _serial || !_open)
            return;
        // Unique per ask, so a device listed twice keeps two queues.
        ask->owner = _requestId + "#" + std::to_string(++_nextAsk);
        _pieceAsks.push_back(ask);
    }
    auto manager = DeviceManager::GetInstance();
    const Quintrel::FolderLookup lookup;
    for (const std::string& name : values.GetContainerNames()) {
        const Quintrel::ObjectParamContainer::Containers* containers = values.GetContainers(name);
        if (!containers)
            continue;
        for (const Quintrel::ContainerFormatValue& container : *containers) {
            Quintrel::ObjectParamContainer piece;
            piece.AddContainers(name, container);
            std::unique_ptr<Quintrel::MultiSetGetWorker> worker = NewWorker();
            lookup.ProcessObjectsIntoWorkerMessage(_isSet, *worker, piece);
            manager->PushPendingRequest(device, ask->owner, Kind(), worker->ToNetworkFormat(true));
        }
    }
    if (!SendNextPiece(ask)) {
        manager->ClearPendingRequests(device, ask->owner, Kind());
        AddDeviceError(serial, ask->guid, CloudText::DeviceNotFound);
    }
}

bool GetSet::SendNextPiece(const std::shared_ptr<PieceAsk>& ask)
{
    auto manager = DeviceManager::GetInstance();
    std::string line;
    if (!manager->PopPendingRequest(ask->device, ask->owner, Kind(), line))
        return false;
    std::unique_ptr<Quintrel::MultiSetGetWorker> worker = NewWorker();
    std::string error;
    if (!worker->FromNetworkFormat(true, line, error)) {
        const std::string command = CommandName();
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": queued request does not parse: " << error
                                              << "endabsl";
        return false;
    }
    Quintrel::ObjectParamContainer piece;
    // A set's pieces keep their values.
    Quintrel::FolderLookup().BuildObjects(worker->GetValues(), piece, _isSet);
    std::weak_ptr<GetSet> weak = weak_from_this();
    auto reply = [weak, ask](const Quintrel::ObjectParamContainer& answer) {
        if (auto self = weak.lock())
            self->OnPieceReply(ask, answer);
    };
    return _isSet ? manager->SendSet(ask->device, piece, reply) : manager->SendGet(ask->device, piece, reply);
}

void GetSet::OnPieceReply(const std::shared_ptr<PieceAsk>& ask, const Quintrel::ObjectParamContainer& reply)
{
    auto manager = DeviceManager::GetInstance();
    bool ended = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ended = ask->serial != _serial || !_open;
    }
    if (ended) {
        // The request has ended; its remaining pieces are not sent.
        manager->ClearPendingRequests(ask->device, ask->owner, Kind());
        return;
    }
    const Quintrel::FolderLookup lookup;
    {
        Quintrel::ObjectParamContainer answer = reply;
        std::unique_ptr<Quintrel::MultiSetGetWorker> worker = NewWorker();
        lookup.ProcessObjectsIntoWorkerMessage(_isSet, *worker, answer);
        manager->AddPendingRequestKey(ask->device, ask->owner, Kind(), worker->ToNetworkFormat(false));
    }
    if (SendNextPiece(ask))
        return;
    std::string combined;
    manager->BuildPendingReply(ask->device, ask->owner, Kind(), combined);
    manager->ClearPendingRequests(ask->device, ask->owner, Kind());
    Quintrel::ObjectParamContainer whole;
    std::unique_ptr<Quintrel::MultiSetGetWorker> worker = NewWorker();
    std::string error;
    if (worker->FromNetworkFormat(false, combined, error)) {
        lookup.BuildObjects(worker->GetValues(), whole, true);
    } else {
        const std::string command = CommandName();
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": combined reply of " << ask->guid
                                              << " does not parse: " << error << "endabsl";
    }
    OnDeviceResponse(ask->serial, ask->guid, whole);
}

void GetSet::AddDeviceError(uint64_t serial, const std::string& guid, const std::string& error)
{
    Settle(serial, guid, ErrorEntry(guid, error));
}

void GetSet::OnDeviceResponse(uint64_t serial, const std::string& guid, const Quintrel::ObjectParamContainer& reply)
{
    const std::string command = CommandName();
    {
        // The reply's text is made only when the record is written.
        auto record = ABSLoggable::GetInstance(ABS_DEBUG);
        if (record.Active())
            record << command << ": Value Response: " << reply.ToString() << "endabsl";
    }
    Json::Value params = reply.ToJson();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (Json::Value& item : params)
            if (item.isObject() && !item.isMember(CloudText::Format)) {
                auto asked = _askedFormats.find(item[CloudText::Path].asString());
                item[CloudText::Format] = asked != _askedFormats.end() ? asked->second : kVariant;
            }
    }
    Json::Value entry;
    entry[CloudText::DeviceId] = guid;
    entry[CloudText::Params] = std::move(params);
    Settle(serial, guid, std::move(entry));
}

void GetSet::Settle(uint64_t serial, const std::string& guid, Json::Value entry)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (serial != _serial || !_open) {
        lock.unlock();
        ABSLoggable::GetInstance(ABS_DEBUG) << "Late answer of " << guid << " dropped: its request has ended"
                                            << "endabsl";
        return;
    }
    auto awaited = std::find(_outstandingDevices.begin(), _outstandingDevices.end(), guid);
    if (awaited == _outstandingDevices.end()) {
        lock.unlock();
        ABSLoggable::GetInstance(ABS_DEBUG) << "Answer of " << guid << " dropped: it was not awaited" << "endabsl";
        return;
    }
    _outstandingDevices.erase(awaited);
    _deviceResponses.append(std::move(entry));
    if (_outstandingDevices.empty())
        Finish(lock);
}

void GetSet::OnTimeout(uint64_t serial)
{
    std::unique_lock<std::mutex> lock(_mutex);
    if (serial != _serial || !_open)
        return;
    {
        // The log is never written while the request's state is held: a
        // log record holds the log's lock while it is being written.
        const std::string command = _commandName;
        lock.unlock();
        ABSLoggable::GetInstance(ABS_WARNING) << command << ": Request timed out for few or all devices"
                                              << "endabsl";
        lock.lock();
        if (serial != _serial || !_open)
            return;
    }
    for (const std::string& guid : _outstandingDevices)
        _deviceResponses.append(ErrorEntry(guid, kTimedOut));
    _outstandingDevices.clear();
    Finish(lock);
}

void GetSet::Finish(std::unique_lock<std::mutex>& lock)
{
    _open = false;
    // Only an open request's id is read.
    const std::string requestId = std::move(_requestId);
    const std::string command = _commandName;
    Json::Value data;
    data[CloudText::Response] = std::move(_deviceResponses);
    _deviceResponses = Json::Value(Json::arrayValue);
    std::vector<std::shared_ptr<PieceAsk>> asks = std::move(_pieceAsks);
    _pieceAsks.clear();
    lock.unlock();

    // Pieces still queued for devices that did not answer in time.
    auto manager = DeviceManager::GetInstance();
    for (const auto& ask : asks)
        manager->ClearPendingRequests(ask->device, ask->owner, Kind());
    SendResult(command, 0, CloudText::Success, std::move(data), requestId);
}

void GetSet::ArmTimer(uint64_t serial)
{
    const auto deadline = std::chrono::steady_clock::now() + ResponseTimeout();
    boost::asio::io_context* io = nullptr;
    try {
        io = &GetGatewayIoContext();
    } catch (const std::logic_error&) {
        const std::string command = CommandName();
        ABSLoggable::GetInstance(ABS_ERROR) << command << ": no event loop for the answer timer" << "endabsl";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (serial != _serial || !_open)
            return;
        _deadline = deadline;
        // A timer that wakes sooner waits on for the rest when it does.
        if (_timerLoop == io && _timerExpiry <= deadline)
            return;
        _timerLoop = io;
        _timerExpiry = deadline;
    }
    std::weak_ptr<GetSet> weak = weak_from_this();
    boost::asio::post(*io, [weak, io] {
        if (auto self = weak.lock())
            self->WaitForExpiry(*io);
    });
}

void GetSet::WaitForExpiry(boost::asio::io_context& io)
{
    std::chrono::steady_clock::time_point expiry;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_timerLoop != &io)
            return;
        expiry = _timerExpiry;
    }
    if (!_responseTimer || &_responseTimer->get_executor().context() != &io)
        _responseTimer = std::make_unique<boost::asio::steady_timer>(io);
    // Setting the time ends a wait for another time, which then does nothing.
    _responseTimer->expires_at(expiry);
    std::weak_ptr<GetSet> weak = weak_from_this();
    _responseTimer->async_wait([weak, &io](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted)
            return;
        if (auto self = weak.lock())
            self->OnTimerExpiry(io);
    });
}

void GetSet::OnTimerExpiry(boost::asio::io_context& io)
{
    uint64_t serial = 0;
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_timerLoop != &io)
            return;
        if (!_open) {
            // No request is served: the timer rests until the next one.
            _timerLoop = nullptr;
            return;
        }
        due = std::chrono::steady_clock::now() >= _deadline;
        if (due)
            _timerLoop = nullptr;
        else
            _timerExpiry = _deadline;
        serial = _serial;
    }
    if (due)
        OnTimeout(serial);
    else
        WaitForExpiry(io);
}
