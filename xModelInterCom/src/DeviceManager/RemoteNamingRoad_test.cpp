// A signal name of device A that comes from a parameter of device B,
// through the client side and the test host's router: B's text reaches the
// naming object's link parameter on A and flows on from there, and keeps
// doing so after B goes and comes back.
#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "Laws/ControlLawStringFormat.h"
#include "Link/ICDevice.h"
#include "Structure/ParameterBase.h"
#include "processing/PO_SignalNaming.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace XModel {
namespace RemoteNamingRoadTest {

using Clock = std::chrono::steady_clock;

std::string parameter(const std::string& name, const std::string& law)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"" + law + "\"/>";
}

// "/Audio/A" takes its input name from B's "Level" and hands it on through
// its override "$" to "/Audio/S"; "/Logic/SN" names the "/Audio" box.
class RemoteNamingRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = testsupport::makeRoadContext();
        testsupport::takeHostRequests();
        libRouterServiceActive(true);
        router = std::make_unique<testsupport::LinkRouter>(1);
        const std::string classes[] = {
            "<ProcessingObject Version=\"1\" ClassName=\"" + std::string(PO_SignalNaming::kTypeId) +
                "\"><StringAttribute Name=\"Container\" Default=\"/Audio\"/></ProcessingObject>",
            "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Remote\"><Input Name=\"In1\" Type=\"Audio\">" +
                parameter("NameIn1", "velmor.ctrlaw.signame") + parameter("Link1", "velmor.ctrlaw.signame.link") +
                parameter("Path1", "velmor.ctrlaw.signame.path") + "</Input><Output Name=\"Out1\" Type=\"Audio\">" +
                parameter("NameOut1", "velmor.ctrlaw.signame") + parameter("Ovr1", "velmor.ctrlaw.signame.override") +
                "</Output></ProcessingObject>",
            "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Sink\"><Input Name=\"In1\" Type=\"Audio\">" +
                parameter("NameIn1", "velmor.ctrlaw.signame") + "</Input></ProcessingObject>",
        };
        for (const std::string& text : classes)
            libXDataFreePointer(libContextAddClassXML(context, text.c_str(), false));
        a = testsupport::makeRoadDevice(context, "A");
        b = testsupport::makeRoadDevice(context, "B");
        ASSERT_NE(a, 0);
        ASSERT_NE(b, 0);
        // The boxes the host's object operations work in.
        onA([](ICDevice& device) {
            for (const char* box : {"Audio", "Logic"})
                device.getRootObject().addChild(new ModelObject(0, "velmor.test.Box", box));
        });
        testsupport::HostRecord none = testsupport::textPairsRecord({});
        for (const auto& [path, cls] :
             {std::pair{"/Audio/A", "velmor.test.Remote"}, std::pair{"/Audio/S", "velmor.test.Sink"},
              std::pair{"/Logic/SN", PO_SignalNaming::kTypeId}})
            ASSERT_TRUE(libRouterObjectCreate(a, path, cls, &none)) << path;
        ASSERT_TRUE(libRouterObjectWireCreate(a, "/Audio/A", "Out1", "/Audio/S", "In1"));
        onA([](ICDevice& device) {
            device.runCreationCompletePasses();
            DeviceManager::enableBusinessLogic(device);
        });
        setTextOn(a, "/Audio/A", "Ovr1", "$");
        setTextOn(a, "/Audio/A", "Path1", "//B/Level");
    }
    void TearDown() override
    {
        libContextDestroy(context);
        router.reset();
        libRouterServiceActive(false);
    }

    void onA(const std::function<void(ICDevice&)>& f)
    {
        DeviceLock locked = lockDevice(a);
        f(*locked.device());
    }
    std::string textOn(std::int32_t device, const std::string& object, const std::string& name)
    {
        DeviceLock locked = lockDevice(device);
        ModelObject& root = locked.device()->getRootObject();
        ModelObject& o = object.empty() ? root : *root.findObjectByPath(object, kAdministratorAddress);
        return o.findParameter(name, kAdministratorAddress)
            .toString(kAdministratorAddress, ControlLawStringFormat(), false, false);
    }
    void setTextOn(std::int32_t device, const std::string& object, const std::string& name, const std::string& text)
    {
        DeviceLock locked = lockDevice(device);
        ModelObject& root = locked.device()->getRootObject();
        ModelObject& o = object.empty() ? root : *root.findObjectByPath(object, kAdministratorAddress);
        o.findParameter(name, kAdministratorAddress).setFromString(text, kAdministratorAddress, true, false, false);
    }
    // Replies arrive on the workers, so each look is a fresh one under the
    // locks; false after a generous deadline.
    static bool eventually(const std::function<bool()>& holds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (holds())
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    bool sinkNamed(const std::string& text)
    {
        return eventually([&] { return textOn(a, "/Audio/S", "NameIn1").find(text) != std::string::npos; });
    }

    std::int32_t context = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::unique_ptr<testsupport::LinkRouter> router;
};

TEST_F(RemoteNamingRoad, BsTextNamesAsPortsAndFollowsItsChanges)
{
    libOnDeviceDiscovery(a, "B", true);
    const std::string first = textOn(b, "", "Level");
    ASSERT_TRUE(sinkNamed(first)) << textOn(a, "/Audio/S", "NameIn1") << " for " << first;
    setTextOn(b, "", "Level", "-12");
    const std::string second = textOn(b, "", "Level");
    ASSERT_NE(second, first);
    EXPECT_TRUE(sinkNamed(second)) << textOn(a, "/Audio/S", "NameIn1") << " for " << second;
    EXPECT_TRUE(eventually([&] { return textOn(a, "/Audio/A", "Link1") == second; }));
}

TEST_F(RemoteNamingRoad, BGoingAndComingBackIsNamedAgain)
{
    libOnDeviceDiscovery(a, "B", true);
    ASSERT_TRUE(sinkNamed(textOn(b, "", "Level")));
    libDeviceDestroy(b);
    b = testsupport::makeRoadDevice(context, "B");
    ASSERT_NE(b, 0);
    setTextOn(b, "", "Level", "-25");
    libOnDeviceDiscovery(a, "B", true);
    EXPECT_TRUE(sinkNamed(textOn(b, "", "Level"))) << textOn(a, "/Audio/S", "NameIn1");
}

} // namespace RemoteNamingRoadTest
} // namespace XModel
