#include "handlers/DebugCommand.h"

#include "cloud/CloudConnectionMgr.h"
#include "core/ConfigManager.h"
#include "core/CloudText.h"
#include "handlers/GatewayConnectionEndPoint.h"

#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"

namespace {

const std::string kDumpTraffic = "dump-traffic";
const std::string kCloudDumpTraffic = "cloud-dump-traffic";

} // namespace

void DebugCommand::HandleRequest(const std::string& requestId, const Json::Value& request,
                                 const std::shared_ptr<IClientConnection>&)
{
    const Json::Value& data = request.isObject() ? request[CloudText::Data] : Json::Value::nullSingleton();
    if (!data.isObject()) {
        SendStatus(0, "wrong schema", CloudText::Debug, requestId);
        return;
    }
    if (data[kDumpTraffic].isBool())
        Quintrel::CreateDriver()->SetDumpTraffic(data[kDumpTraffic].asBool());
    if (data[kCloudDumpTraffic].isBool()) {
        const bool on = data[kCloudDumpTraffic].asBool();
        CloudConnectionMgr::GetInstance()->SetTrafficDump(on);
        ConfigManager::GetInstance()->SetCloudTrafficDump(on);
    }

    Json::Value result(Json::objectValue);
    for (const std::string& name : data.getMemberNames()) {
        if (name == kDumpTraffic || name == kCloudDumpTraffic)
            continue;
        Json::Value status;
        if (GatewayConnectionEndPoint::GetInstance()->GetHandlerStatus(name, Json::Value(data[name].asString()),
                                                                       status))
            result[name] = status;
        else
            result[name + "-err"] = "Command not found";
    }
    SendResult(CloudText::Debug, 1, "", result, requestId);
}
