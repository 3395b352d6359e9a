// Logic objects of device A tied to the parameter "Level" of device B,
// through the client side and the test host's router: a follower hears
// B's changes, a driver sets B, and both survive B going and coming back
// and renames on A.
#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "DeviceLink/ICDevice.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "ParameterCore/ParameterBase.h"
#include "logic/LogicContainer.h"
#include "logic/LogicLinkedParameters.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace XModel {
namespace {

using Clock = std::chrono::steady_clock;

std::string linkedClass(const std::string& name, const std::string& path)
{
    return R"(<ProcessingObject Version="1" ClassName=")" + name +
           R"("><Input Name="in" Type="Any"/><Output Name="out" Type="Any"/>)"
           R"(<Parameter Name="in" ID="1" ClassName="velmor.common.float" Min="0" Max="1"/>)"
           R"(<Parameter Name="out" ID="2" ClassName="velmor.common.float" Min="0" Max="1"/>)"
           R"(<StringAttribute Name="LinkedParameterPath" Default=")" +
           path + R"("/></ProcessingObject>)";
}

// On A, in the container "/Logic/C" stepped by the test: "F" follows //B/Level,
// "D" drives it from the source "S", and "L" follows A's own "/Logic/G/Level".
class LinkedLogicRoadTest : public ::testing::Test {
protected:
    template <class F> auto onA(F&& f)
    {
        DeviceLock locked = lockDevice(a);
        return f(*locked.device());
    }
    void SetUp() override
    {
        context = testsupport::makeRoadContext();
        testsupport::takeHostRequests();
        libRouterServiceActive(true);
        router = std::make_unique<testsupport::LinkRouter>(1);
        for (const auto& [name, path] : {std::pair{"velmor.test.FollowB", "//B/Level"},
                                         std::pair{"velmor.test.DriveB", "//B/Level"},
                                         std::pair{"velmor.test.FollowG", "/Logic/G/Level"}})
            libXDataFreePointer(libContextAddClassXML(context, linkedClass(name, path).c_str(), false));
        libXDataFreePointer(libContextAddClassXML(
            context,
            R"(<ProcessingObject Version="1" ClassName="velmor.test.Source"><Output Name="out" Type="Any"/>)"
            R"(<Parameter Name="out" ID="1" ClassName="velmor.common.float" Min="0" Max="1"/></ProcessingObject>)",
            false));
        a = testsupport::makeRoadDevice(context, "A");
        b = testsupport::makeRoadDevice(context, "B");
        ASSERT_NE(a, 0);
        ASSERT_NE(b, 0);
        onA([&](ICDevice& device) {
            LibContext* lib = device.getLibContext();
            ClassRegistry& registry = classRegistryOf(*lib);
            registry.registerClass("velmor.logic.container", ModelObjectStructure(lib, "velmor.logic.container"));
            registry.findCreator("velmor.logic.continuous")->registerAs(lib, "velmor.test.FollowB");
            registry.findCreator("velmor.logic.continuous")->registerAs(lib, "velmor.test.DriveB");
            registry.findCreator("velmor.logic.binary")->registerAs(lib, "velmor.test.FollowG");
            registry.findCreator("velmor.logic.dest")->registerAs(lib, "velmor.test.Source");
            // The box the host's object operations work in.
            device.getRootObject().addChild(new ModelObject(0, "velmor.test.Box", "Logic"));
            return 0;
        });
        testsupport::HostRecord none = testsupport::textPairsRecord({});
        for (const auto& [path, cls] : {std::pair{"/Logic/G", "velmor.road.Amp"}, std::pair{"/Logic/C", "velmor.logic.container"},
                                        std::pair{"/Logic/C/S", "velmor.test.Source"},
                                        std::pair{"/Logic/C/F", "velmor.test.FollowB"},
                                        std::pair{"/Logic/C/D", "velmor.test.DriveB"},
                                        std::pair{"/Logic/C/L", "velmor.test.FollowG"}})
            ASSERT_TRUE(libRouterObjectCreate(a, path, cls, &none)) << path;
        ASSERT_TRUE(libRouterObjectWireCreate(a, "/Logic/C/S", "out", "/Logic/C/D", "in"));
        onA([&](ICDevice& device) {
            device.runCreationCompletePasses();
            return 0;
        });
        ASSERT_EQ(libRouterLogicEnable(a, "/Logic/C", false), 0);
    }
    void TearDown() override
    {
        libContextDestroy(context);
        router.reset();
        libRouterServiceActive(false);
    }

    ModelObject& objectOf(ICDevice& device, const std::string& path)
    {
        return *device.getRootObject().findObjectByPath(path, kAdministratorAddress);
    }
    double numberOn(std::int32_t device, const std::string& object, const std::string& name)
    {
        DeviceLock locked = lockDevice(device);
        ModelObject& o = object.empty() ? locked.device()->getRootObject() : objectOf(*locked.device(), object);
        return o.findParameter(name, kAdministratorAddress).getNumber(kAdministratorAddress, {});
    }
    void setOn(std::int32_t device, const std::string& object, const std::string& name, double x)
    {
        DeviceLock locked = lockDevice(device);
        ModelObject& o = object.empty() ? locked.device()->getRootObject() : objectOf(*locked.device(), object);
        o.findParameter(name, kAdministratorAddress).setFromNumber(x, kAdministratorAddress, {.notify = true});
    }
    void setLevelOfB(double level) { setOn(b, "", "Level", level); }
    double positionOfB()
    {
        DeviceLock locked = lockDevice(b);
        return locked.device()
            ->getRootObject()
            .findParameter("Level", kAdministratorAddress)
            .getNormalized(kAdministratorAddress, {});
    }
    std::int32_t remoteStateOf(const std::string& path)
    {
        return onA([&](ICDevice& device) {
            return dynamic_cast<LinkedParameterLogic&>(objectOf(device, path)).remoteState();
        });
    }
    // Steps A's container until the condition holds; false after a
    // generous deadline. Replies arrive on the workers, so each look is a
    // fresh one under the locks.
    bool stepUntil(const std::function<bool()>& holds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            libRouterLogicTick(a, "/Logic/C", 100);
            if (holds())
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    // The driver "D" sends B its input once its link is answered, and that
    // write may still be on its way when a test sets B itself: driving the
    // value the test set makes B end there whichever comes last.
    void holdDriverAt(double position) { setOn(a, "/Logic/C/S", "out", position); }
    // The host tells A that B is there; the objects subscribe and are
    // answered.
    bool discoverB()
    {
        libOnDeviceDiscovery(a, "B", true);
        return stepUntil([&] { return remoteStateOf("/Logic/C/F") == 2 && remoteStateOf("/Logic/C/D") == 2; });
    }

    std::int32_t context = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::unique_ptr<testsupport::LinkRouter> router;
};

TEST_F(LinkedLogicRoadTest, ASetOnBReachesTheFollowerOnA)
{
    ASSERT_TRUE(discoverB());
    setLevelOfB(-10.0);
    const double expected = positionOfB();
    holdDriverAt(expected);
    EXPECT_TRUE(stepUntil([&] { return std::abs(numberOn(a, "/Logic/C/F", "out") - expected) < 1e-5; }))
        << numberOn(a, "/Logic/C/F", "out") << " for " << expected;
}

TEST_F(LinkedLogicRoadTest, TheDriverSetsBAndItsOwnWriteDoesNotComeBack)
{
    ASSERT_TRUE(discoverB());
    setOn(a, "/Logic/C/S", "out", 0.25);
    EXPECT_TRUE(stepUntil([&] { return std::abs(positionOfB() - 0.25) < 1e-5; })) << positionOfB();
    // B publishes the value back to A's subscribers; the driver's input
    // stays what its wire gives it.
    EXPECT_TRUE(stepUntil([&] { return std::abs(numberOn(a, "/Logic/C/F", "in") - 0.25) < 1e-5; }));
    EXPECT_DOUBLE_EQ(numberOn(a, "/Logic/C/D", "in"), 0.25);
}

TEST_F(LinkedLogicRoadTest, BGoingAndComingBackIsFollowedAgain)
{
    ASSERT_TRUE(discoverB());
    libDeviceDestroy(b);
    ASSERT_TRUE(stepUntil([&] { return remoteStateOf("/Logic/C/F") == 0 && remoteStateOf("/Logic/C/D") == 0; }));
    b = testsupport::makeRoadDevice(context, "B");
    ASSERT_NE(b, 0);
    ASSERT_TRUE(discoverB());
    setLevelOfB(-30.0);
    const double expected = positionOfB();
    holdDriverAt(expected);
    EXPECT_TRUE(stepUntil([&] { return std::abs(numberOn(a, "/Logic/C/F", "out") - expected) < 1e-5; }));
}

TEST_F(LinkedLogicRoadTest, ALocalFollowerKeepsItsParameterAcrossARename)
{
    ASSERT_TRUE(libRouterObjectRename(a, "/Logic/G", "G2"));
    const std::string path = onA([&](ICDevice& device) {
        return dynamic_cast<LinkedParameterLogic&>(objectOf(device, "/Logic/C/L")).linkedPath().toString();
    });
    EXPECT_EQ(path, "/Logic/G2/Level");
    setOn(a, "/Logic/G2", "Level", -20.0);
    EXPECT_TRUE(stepUntil([&] { return numberOn(a, "/Logic/C/L", "out") > 0.0; }));
}

// Traffic on both workers, the router and the test's own thread at once:
// B's level changing, A's source driving, renames on A, B closing and
// coming back.
TEST_F(LinkedLogicRoadTest, RenamesClosesAndReconnectsWhileValuesFlow)
{
    ASSERT_TRUE(discoverB());
    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> current{b};
    std::thread levels([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::int32_t device = current.load();
            DeviceLock locked = lockDevice(device);
            if (locked.device() == nullptr)
                continue;
            locked.device()->getRootObject().findParameter("Level", kAdministratorAddress).setFromNumber(
                -static_cast<double>(i % 40), kAdministratorAddress, {.notify = true});
        }
    });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(libRouterObjectRename(a, round % 2 == 0 ? "/Logic/G" : "/Logic/G2", round % 2 == 0 ? "G2" : "G"));
        setOn(a, "/Logic/C/S", "out", 0.1 * (round + 1));
        const std::int32_t old = current.load();
        current.store(0);
        libDeviceDestroy(old);
        ASSERT_TRUE(stepUntil([&] { return remoteStateOf("/Logic/C/F") == 0; }));
        const std::int32_t fresh = testsupport::makeRoadDevice(context, "B");
        ASSERT_NE(fresh, 0);
        b = fresh;
        current.store(fresh);
        ASSERT_TRUE(discoverB());
    }
    stop.store(true);
    levels.join();
    // The last driver value reached the last B.
    setOn(a, "/Logic/C/S", "out", 0.75);
    EXPECT_TRUE(stepUntil([&] { return std::abs(positionOfB() - 0.75) < 1e-5; })) << positionOfB();
}

} // namespace
} // namespace XModel
