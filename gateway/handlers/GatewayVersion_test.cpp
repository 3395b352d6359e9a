#include "handlers/GatewayVersion.h"

#include "core/testsupport/LogCapture.h"
#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/TestEngine.h"

#include "transport/BuildInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(GatewayVersion, RepliesWithTheEnginesBuildInformation)
{
    TestEngine engine;
    LogCapture log;
    CommandClient client;
    Quintrel::BuildInfo info;
    engine.Engine().GetBuildInfo(info);
    const Json::Value reply = client.Ask(R"({"type":"version","context":{"n":1},"data":{"ignored":true}})");
    GatewayConnectionEndPoint::ReleaseInstance();

    Json::Value data(Json::objectValue);
    data["version"] = info.version;
    data["git-branch"] = info.branch;
    data["git-rev"] = info.commit;
    data["build-user"] = info.buildHost;
    data["build-date"] = info.buildDate;
    data["build-time"] = info.buildTime;
    EXPECT_EQ(reply["status"], 0);
    EXPECT_EQ(reply["command"], "version");
    EXPECT_EQ(reply["message"], "Success");
    EXPECT_EQ(reply["data"], data);
    EXPECT_EQ(reply["context"], CommandClient::Parse(R"({"n":1})"));
    EXPECT_EQ(reply["data"]["version"], Quintrel::ProtocolVersion);
}

} // namespace
