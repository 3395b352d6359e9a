#include "core/CloudText.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Two constants with one text would make two commands, members or replies
// indistinguishable; a copy-and-paste slip shows up here.
TEST(CloudTextTest, EveryTextIsDistinctAndHasNoStrayBlank)
{
    using namespace CloudText;
    const std::vector<const std::string*> all = {
        &Code, &Command, &Data, &DeviceId, &Error, &Format, &Guid, &Ip, &Mac, &Message, &Name, &Path, &Port, &Params,
        &Progress, &Request, &Response, &Routes, &State, &Status, &Timeout, &Value, &List, &Deregister, &Version,
        &Get, &Set, &SetIpParams, &Register, &Unknown, &Heartbeat, &Flag, &ForceUnregister, &Unregister, &Subscribe,
        &Unsubscribe, &FirmwareUpgrade, &SubLog, &UnsubLog, &DownloadFile, &DeviceExec, &DeviceLocate, &Debug,
        &CorrelationId, &Exit, &GetRoutes, &SetRoutes, &SetVerificationCode, &DeviceMatching, &DeviceIdentify,
        &Deploy, &Authenticate, &Reboot, &StartTls, &Success, &InvalidData, &InvalidRequest, &DeviceNotFound,
        &DescriptorFileError, &TimeOutError, &FileTransferInProgress, &DescriptorFileUnavailable, &GatewayDbError,
        &UnsubscribeFailed, &ServerNotInitialized, &Processing, &DeviceExecFailed, &DeviceSetIpFailed, &DataMissing,
        &RoutesMissing, &RoutesSizeInvalid, &InvalidRouteIpOrPort, &InvalidVerificationCode, &DeviceIdMissing,
        &SystemError, &InvalidIpAddress, &InvalidPort, &DeviceMatchingFailed, &OfflineSubscriptionSaved,
        &InvalidDeviceUuid, &LocateNeedsKey, &DeviceNotConnected, &DeviceLostConnection};
    std::map<std::string, int> seen;
    for (const std::string* text : all) {
        ASSERT_FALSE(text->empty());
        EXPECT_NE(text->front(), ' ') << *text;
        EXPECT_NE(text->back(), ' ') << *text;
        EXPECT_EQ(++seen[*text], 1) << "\"" << *text << "\" stands twice";
    }
    EXPECT_EQ(seen.size(), 83u);
}

} // namespace
