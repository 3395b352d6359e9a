#include "deploy/DeviceDeployment.h"

#include "deploy/DeploymentJob.h"
#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/GatewayIoContext.h"

#include <boost/asio/post.hpp>

#include <utility>

DeviceDeployment::~DeviceDeployment() = default;

std::size_t DeviceDeployment::Jobs() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _jobs.size();
}

void DeviceDeployment::HandleRequest(const std::string& requestId, const Json::Value& request,
                                     const std::shared_ptr<IClientConnection>& connection)
{
    const Json::Value& data = request["data"];
    if (!data.isObject() || !data["url"].isString()) {
        ABSLoggable::GetInstance(ABS_INFO) << (request["command"].isString() ? request["command"].asString() : "")
                                           << ": Invalid data object " << "endabsl";
        SendStatus(5, "Invalid Data", CloudText::Deploy, requestId);
        return;
    }
    const std::string url = data["url"].asString();
    auto job = std::make_shared<Deployment::Upgrade>();
    {
        std::lock_guard<std::mutex> guard(_lock);
        _jobs[requestId] = job;
    }
    std::weak_ptr<DeviceDeployment> weak = weak_from_this();
    job->Start(
        url,
        [connection](const std::string& text, int32_t value, const std::vector<std::string>& ids) {
            boost::asio::post(GetGatewayIoContext(),
                              [connection, text, value, ids] { SendProgressReply(text, value, ids, connection); });
        },
        [weak, requestId] {
            boost::asio::post(GetGatewayIoContext(), [weak, requestId] {
                if (auto self = weak.lock())
                    self->OnJobCompleted(requestId);
            });
        },
        [connection](const std::string& text, int32_t value, const std::vector<std::string>& ids) {
            boost::asio::post(GetGatewayIoContext(),
                              [connection, text, value, ids] { SendStatusReply(text, value, ids, connection); });
        });
    ProcessNextRequest(requestId);
}

Json::Value DeviceDeployment::Reply(const std::string& text)
{
    Json::Value reply;
    reply["command"] = CloudText::Deploy;
    reply["message"] = text;
    return reply;
}

namespace {

void AddDevices(Json::Value& reply, const std::vector<std::string>& ids)
{
    if (ids.empty())
        return;
    Json::Value& list = reply["deviceid"] = Json::Value(Json::arrayValue);
    for (const std::string& id : ids)
        list.append(id);
}

} // namespace

void DeviceDeployment::SendProgressReply(const std::string& text, int32_t value, const std::vector<std::string>& ids,
                                         const std::shared_ptr<IClientConnection>& connection)
{
    Json::Value reply = Reply(text);
    reply["progress"] = value;
    reply["status"] = 0;
    AddDevices(reply, ids);
    if (connection)
        connection->Send(reply);
}

void DeviceDeployment::SendStatusReply(const std::string& text, int32_t value, const std::vector<std::string>& ids,
                                       const std::shared_ptr<IClientConnection>& connection)
{
    Json::Value reply = Reply(text);
    reply["status"] = value;
    AddDevices(reply, ids);
    if (connection)
        connection->Send(reply);
}

void DeviceDeployment::OnJobCompleted(const std::string& requestId)
{
    ABSLoggable::GetInstance(ABS_INFO) << "Deployement for req ID:" << requestId << "Completed" << "endabsl";
    std::shared_ptr<Deployment::Upgrade> ended;
    {
        std::lock_guard<std::mutex> guard(_lock);
        const auto found = _jobs.find(requestId);
        if (found == _jobs.end())
            return;
        ended = std::move(found->second);
        _jobs.erase(found);
    }
}
