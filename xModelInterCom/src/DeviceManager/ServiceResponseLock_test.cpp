#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Log/testsupport/LogCapture.h"
#include "Ryn/DeviceServices/testsupport/ServiceHost.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Ryn/ZorvaDA/DA_KelZorvaVoip.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace XModel {
namespace {

// A device whose "voip" object has the state parameters the VoIP
// abstraction sets.
const char* const kVoipClass =
    R"(<ProcessingObject Version="1" ClassName="velmor.test.VoipState">)"
    R"(<Parameter Name="Off Hook" ID="1" ClassName="velmor.common.boolean"/>)"
    R"(<Parameter Name="Ringing" ID="2" ClassName="velmor.common.boolean"/>)"
    R"(<Parameter Name="Answering" ID="3" ClassName="velmor.common.boolean"/>)"
    R"(<Parameter Name="Ending" ID="4" ClassName="velmor.common.boolean"/>)"
    R"(<Parameter Name="Caller ID" ID="5" ClassName="velmor.common.string"/>)"
    R"(<Parameter Name="Dial String" ID="6" ClassName="velmor.common.string"/>)"
    R"(</ProcessingObject>)";
const char* const kPhoneClass = R"(<ProcessingObject Version="1" ClassName="velmor.test.Phone"/>)";
const char* const kPhoneDesign =
    R"(<Design Version="1" Name="d"><QuintrelDevice Name="phone" ClassName="velmor.test.Phone">)"
    R"(<ObjectInstance Name="voip" ClassName="velmor.test.VoipState"/></QuintrelDevice></Design>)";

// A VoIP abstraction on a device the host made through the C interface, its
// service answering from a thread of its own.
class ServiceResponseLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = libContextCreate(0);
        libXDataFreePointer(libContextAddClassXML(context, kVoipClass, false));
        libXDataFreePointer(libContextAddClassXML(context, kPhoneClass, false));
        device = libDeviceCreate(context, "phone", "velmor.test.Phone", 0);
        ASSERT_NE(device, 0);
        ASSERT_TRUE(libDeviceActivateDesignFile(device, kPhoneDesign, 15));
        DeviceLock held = lockDevice(device);
        po = held.device()->getRootObject().findObjectByPath("voip", kAdministratorAddress);
        ASSERT_NE(po, nullptr);
        host.address = "Voip1:5";
        da = std::make_unique<zorva::DA_KelZorvaVoip>(&host, 3, "da", nullptr);
        da->setParentPO(po);
        da->initialize();
    }
    void TearDown() override
    {
        {
            DeviceLock held = lockDevice(device);
            da.reset();
        }
        libContextDestroy(context);
    }
    bool ringing()
    {
        DeviceLock held = lockDevice(device);
        return po->findParameter("Ringing", false, kAdministratorAddress)->getNumber(kAdministratorAddress, {}) != 0;
    }
    void respondRinging()
    {
        host.last->respond("GetCallStatusRsp", static_cast<std::int32_t>(da->contextId()), "{\"status\":3}");
    }

    std::int32_t context = 0;
    std::int32_t device = 0;
    ModelObject* po = nullptr;
    sditest::ServiceHost host;
    std::unique_ptr<zorva::DA_KelZorvaVoip> da;
};

TEST_F(ServiceResponseLock, AResponseIsAppliedToTheModelOfAManagersDevice)
{
    testsupport::LogCapture capture;
    ASSERT_NE(host.last, nullptr);
    respondRinging();
    ASSERT_TRUE(ryntest::eventually([&] { return host.last->delivered() == 1; }));
    EXPECT_TRUE(ringing());
    EXPECT_FALSE(capture.contains("no device lock"));
}

// The lock is the device's own: a response waits while an export or the
// device's worker holds the device, and is applied once it is let go.
TEST_F(ServiceResponseLock, AResponseWaitsWhileTheDeviceIsHeld)
{
    {
        DeviceLock held = lockDevice(device);
        respondRinging();
        ASSERT_TRUE(ryntest::eventually([&] { return da->busyLockTries() >= 2; }));
        EXPECT_EQ(host.last->delivered(), 0u);
    }
    ASSERT_TRUE(ryntest::eventually([&] { return host.last->delivered() == 1; }));
    EXPECT_TRUE(ringing());
}

} // namespace
} // namespace XModel
