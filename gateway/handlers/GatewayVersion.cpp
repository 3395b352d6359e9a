#include "handlers/GatewayVersion.h"

#include "core/CloudText.h"

#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "transport/BuildInfo.h"

void GatewayVersion::HandleRequest(const std::string& requestId, const Json::Value&,
                                   const std::shared_ptr<IClientConnection>&)
{
    std::call_once(_read, [this] {
        Quintrel::BuildInfo info;
        Quintrel::CreateDriver()->GetBuildInfo(info);
        Json::Value data(Json::objectValue);
        data["version"] = info.version;
        data["git-branch"] = info.branch;
        data["git-rev"] = info.commit;
        data["build-user"] = info.buildHost;
        data["build-date"] = info.buildDate;
        data["build-time"] = info.buildTime;
        _data = std::move(data);
    });
    SendResult(CloudText::Version, 0, CloudText::Success, _data, requestId);
}
