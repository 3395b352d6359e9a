#include "cloud/GatewayConnectionManager.h"

#include "cloud/CloudConnectionMgr.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

#include <json/value.h>

bool GatewayConnectionManager::Start()
{
    if (!ConfigManager::GetInstance()->IsGatewayRegistered()) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Gateway Registration Details not found" << "endabsl";
        return true;
    }
    const std::shared_ptr<CloudConnectionMgr> link = CloudConnectionMgr::GetInstance();
    link->Init();
    ABSLoggable::GetInstance(ABS_INFO) << "Cloud Connection init sucessfull" << "endabsl";
    Json::Value ready(Json::objectValue);
    ready["type"] = "gatewayready";
    link->Send(ready);
    return true;
}

void GatewayConnectionManager::Stop() { CloudConnectionMgr::GetInstance()->Shutdown(); }
