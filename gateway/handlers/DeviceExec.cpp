#include "handlers/DeviceExec.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "handlers/EngineDevices.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "engine/QuintrelDriver.h"

#include <json/writer.h>

#include <algorithm>

namespace {

const std::string kArguments = "arguments";
const std::string kErrorDetails = "errordetails";
const std::string kResult = "result";
const std::string kRequestId = "requestid";
const std::string kLostConnection = "Device lost connection during command";

bool Drop(std::vector<std::string>& ids, const std::string& id)
{
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end())
        return false;
    ids.erase(found);
    return true;
}

Json::Value ErrorForDevices(const std::string& error, const Json::Value& ids)
{
    Json::Value entry(Json::objectValue);
    entry[CloudText::Error] = error;
    entry[CloudText::DeviceId] = ids;
    return entry;
}

} // namespace

DeviceExec::Parameters DeviceExec::ConvertArguments(const Json::Value& arguments)
{
    Parameters parameters;
    if (arguments.isObject()) {
        for (const std::string& name : arguments.getMemberNames())
            parameters.named[name] = arguments[name].asString();
    } else if (arguments.isArray()) {
        for (const Json::Value& element : arguments)
            parameters.ordered.push_back(element.asString());
    } else if (arguments.isString()) {
        parameters.text = arguments.asString();
    }
    return parameters;
}

Json::Value DeviceExec::ExecData(const Json::Value& extra) const
{
    Json::Value data(Json::objectValue);
    data[CloudText::Subcommand] = _subcommand;
    data[CloudText::Path] = _path;
    data[kArguments] = _arguments;
    for (const std::string& name : extra.getMemberNames())
        data[name] = extra[name];
    return data;
}

void DeviceExec::HandleRequest(const std::string& requestId, const Json::Value& request,
                               const std::shared_ptr<IClientConnection>&)
{
    const Json::Value data = request.isObject() ? request[CloudText::Data] : Json::Value();
    if (data.empty() || !data.isObject()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Exec: Invalid data" << "endabsl";
        SendStatus(5, CloudText::InvalidData, CloudText::DeviceExec, requestId);
        return;
    }
    const Json::Value& ids = data[CloudText::DeviceId];
    const std::string path = data[CloudText::Path].asString();
    const std::string subcommand = data[CloudText::Subcommand].asString();
    const Json::Value arguments = data[kArguments];
    // A lone text or an object names no device.
    if (!ids.isArray() || ids.empty() || path.empty() || subcommand.empty()) {
        SendStatus(5, CloudText::InvalidData, CloudText::DeviceExec, requestId);
        return;
    }
    std::vector<std::string> deviceIds;
    for (const Json::Value& id : ids) {
        // A device listed twice is sent one exec, and so answers once.
        const std::string text = id.asString();
        if (std::find(deviceIds.begin(), deviceIds.end(), text) == deviceIds.end())
            deviceIds.push_back(text);
    }
    const Parameters parameters = ConvertArguments(arguments);

    {
        std::lock_guard<std::mutex> lock(_mutex);
        _requestId = requestId;
        _target = CaptureTarget(requestId);
        _path = path;
        _subcommand = subcommand;
        _arguments = arguments;
        _deviceIds = deviceIds;
        _pending.clear();
        _sent.clear();
        _notFound.clear();
        _errorDetails = Json::Value(Json::arrayValue);
        _over = false;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    ABSLoggable::GetInstance(ABS_INFO) << "Exec Command Path: " << path << " Command: " << subcommand
                                       << " Arguments: " << Json::writeString(writer, arguments) << "endabsl";

    const bool allSent = SendToDevices(deviceIds, parameters);
    std::vector<Reply> replies;
    ReplyTarget target;
    bool end = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_requestId != requestId)
            return;
        target = _target;
        if (!allSent && !_notFound.empty())
            _errorDetails.append(ErrorForDevices(CloudText::DeviceNotFound, TextArray(_notFound)));
        if (!allSent && _notFound.empty()) {
            // No engine: nothing was sent and nobody is listed.
            _errorDetails.append(ErrorForDevices("Quintrel Driver is not intialized", TextArray(_deviceIds)));
            _notFound = _deviceIds;
        }
        if (_pending.empty() && !_over) {
            FinishLocked(std::string(), replies);
            end = true;
        }
    }
    Deliver(target, replies, end);
}

bool DeviceExec::SendToDevices(const std::vector<std::string>& ids, const Parameters& parameters)
{
    Quintrel::IQuintrelDriver* engine = Quintrel::CreateDriver();
    // The engine hands "exec" answers on only once it has the command
    // interface; a host that made none gets it with the first exec.
    auto* driver = dynamic_cast<Quintrel::QuintrelDriver*>(engine);
    if (driver && !driver->GetCommandInterfaceService())
        driver->CreateCommandInterfaceService();
    Quintrel::IDeviceList* list = engine ? EngineDeviceList(engine->GetDiscoveryService()) : nullptr;
    if (!list) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Quintrel Driver is not intialized" << "endabsl";
        return false;
    }
    std::string requestId;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        requestId = _requestId;
    }
    const std::weak_ptr<DeviceExec> weak = weak_from_this();
    bool allSent = true;
    for (const std::string& id : ids) {
        const std::shared_ptr<Quintrel::IDevice> device = list->FindDeviceByGuid(id);
        bool sent = false;
        if (device && device->IsConnected()) {
            {
                std::lock_guard<std::mutex> lock(_mutex);
                _pending.push_back(id);
                _sent.push_back(id);
            }
            device->SetExecCallback([weak, id](const std::string&, const std::string&, bool status,
                                               const std::string& result, const std::string& answered) {
                if (const auto self = weak.lock())
                    self->OnExecResponse(id, status, result, answered);
            });
            auto completion = [weak, id, requestId](Quintrel::Completion::Code code, const std::string& text) {
                // Exec's false result reports a request that never left.
                if (code == Quintrel::Completion::NotSent)
                    return;
                if (const auto self = weak.lock())
                    self->OnExecCompletion(id, code, text, requestId);
            };
            const char* path = _path.c_str();
            const char* command = _subcommand.c_str();
            if (!parameters.named.empty())
                sent = device->Exec(path, command, parameters.named, requestId, completion);
            else if (parameters.ordered.empty())
                sent = device->Exec(path, command, parameters.text, requestId, completion);
            else
                sent = device->Exec(path, command, parameters.ordered, requestId, completion);
            if (!sent) {
                std::lock_guard<std::mutex> lock(_mutex);
                Drop(_pending, id);
                Drop(_sent, id);
            }
        }
        if (!sent) {
            ABSLoggable::GetInstance(ABS_WARNING) << "exec: device " << id << " not found" << "endabsl";
            std::lock_guard<std::mutex> lock(_mutex);
            _notFound.push_back(id);
            allSent = false;
        }
    }
    return allSent;
}

void DeviceExec::OnExecResponse(const std::string& deviceId, bool status, const std::string& result,
                                const std::string& requestId)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "Device Exec Response received" << "endabsl";
    ABSLoggable::GetInstance(ABS_DEBUG) << "Response Status " << status << " from: " << deviceId << "endabsl";
    std::vector<Reply> replies;
    ReplyTarget target;
    bool end = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (requestId != _requestId || !Drop(_pending, deviceId)) {
            ABSLoggable::GetInstance(ABS_INFO) << "Exec answer of " << deviceId << " for request " << requestId
                                               << " that is not pending: dropped" << "endabsl";
            return;
        }
        target = _target;
        if (!status) {
            Drop(_sent, deviceId);
            Json::Value extra(Json::objectValue);
            extra[kErrorDetails] = ErrorForDevices(result, deviceId);
            replies.push_back({23, CloudText::DeviceExecFailed, ExecData(extra)});
        }
        if (_pending.empty()) {
            FinishLocked(result, replies);
            end = true;
        }
    }
    Deliver(target, replies, end);
}

void DeviceExec::OnExecCompletion(const std::string& deviceId, int32_t code, const std::string& text,
                                  const std::string& requestId)
{
    std::vector<Reply> replies;
    ReplyTarget target;
    bool end = false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Completions come for requests whose answers came too: only a
        // device still pending in this very exec has failed.
        if (requestId != _requestId || !Drop(_pending, deviceId))
            return;
        target = _target;
        Drop(_sent, deviceId);
        int32_t status = 23;
        std::string error = CloudText::DeviceExecFailed;
        std::string message = text;
        if (code == Quintrel::Completion::Disconnect) {
            status = 38;
            error = message = kLostConnection;
        } else if (code == Quintrel::Completion::Timeout) {
            status = 8;
            error = message = CloudText::TimeOutError;
        }
        Json::Value details(Json::arrayValue);
        details.append(ErrorForDevices(error, TextArray({deviceId})));
        Json::Value extra(Json::objectValue);
        extra[kRequestId] = requestId;
        extra[kErrorDetails] = details;
        replies.push_back({status, message, ExecData(extra)});
        if (_pending.empty()) {
            FinishLocked(std::string(), replies);
            end = true;
        }
    }
    Deliver(target, replies, end);
}

void DeviceExec::FinishLocked(const std::string& result, std::vector<Reply>& replies)
{
    if (!_sent.empty()) {
        Json::Value extra(Json::objectValue);
        extra[CloudText::DeviceId] = TextArray(_sent);
        extra[kResult] = result;
        replies.push_back({0, CloudText::Success, ExecData(extra)});
        _sent.clear();
    }
    if (!_notFound.empty()) {
        Json::Value extra(Json::objectValue);
        extra[kErrorDetails] = _errorDetails;
        replies.push_back({23, CloudText::DeviceExecFailed, ExecData(extra)});
        _notFound.clear();
    }
    _over = true;
}

void DeviceExec::Deliver(const ReplyTarget& target, const std::vector<Reply>& replies, bool end)
{
    for (const Reply& reply : replies)
        SendTo(target, CloudText::DeviceExec, reply.status, reply.message, reply.data);
    if (end)
        ProcessNextRequest(target.requestId);
}
