#include "handlers/GatewayVersion.h"

#include "core/testsupport/LogCapture.h"
#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/TestEngine.h"

#include "transport/BuildInfo.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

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

    const std::pair<const char*, std::string Quintrel::BuildInfo::*> fields[] = {
        {"version", &Quintrel::BuildInfo::version},       {"git-branch", &Quintrel::BuildInfo::branch},
        {"git-rev", &Quintrel::BuildInfo::commit},        {"build-user", &Quintrel::BuildInfo::buildHost},
        {"build-date", &Quintrel::BuildInfo::buildDate},  {"build-time", &Quintrel::BuildInfo::buildTime},
    };
    ASSERT_EQ(reply["data"].size(), std::size(fields));
    for (const auto& [key, field] : fields)
        EXPECT_EQ(reply["data"][key], info.*field) << key;
    EXPECT_EQ(reply["status"], 0);
    EXPECT_EQ(reply["command"], "version");
    EXPECT_EQ(reply["message"], "Success");
    EXPECT_EQ(reply["context"], CommandClient::Parse(R"({"n":1})"));
    EXPECT_EQ(reply["data"]["version"], Quintrel::ProtocolVersion);
}

} // namespace
