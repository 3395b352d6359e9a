// Two devices of one context, A and B, each with a logic container that the
// host steps on a thread of its own: a source "S" feeds a driver "D" that
// sets the other device's "Level" over the link (the peer's sets) and an
// expression "E" that reads the source. A third thread sets both devices'
// levels as a host does. Under ThreadSanitizer the passes, the peer's sets
// and the host's sets must not race; afterwards the drivers still work.
#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "DeviceLink/ICDevice.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "ParameterCore/ParameterBase.h"
#include "logic/LogicLinkedParameters.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>

namespace XModel {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the XML of a class with one input and one output, each paired with a parameter of the
// same name ranging from 0 to 1. The members text is spliced in before the closing tag, so it must
// be whole elements or empty. The input's name can be chosen because the expression class needs
// one called "x", the name its script reads.
std::string portsClass(const std::string& name, const std::string& members, const std::string& input = "in")
{
    return R"(<ProcessingObject Version="1" ClassName=")" + name + R"("><Input Name=")" + input +
           R"(" Type="Any"/><Output Name="out" Type="Any"/><Parameter Name=")" + input +
           R"(" ID="1" ClassName="velmor.common.float" Min="0" Max="1"/>)"
           R"(<Parameter Name="out" ID="2" ClassName="velmor.common.float" Min="0" Max="1"/>)" +
           members + "</ProcessingObject>";
}

class LogicTwoDevicesAtOnceTest : public ::testing::Test {
protected:
    // The order matters: classes are added to the context before the devices are made, creators
    // are registered before objects of those classes are created, and wires come after the objects
    // at both their ends.
    void SetUp() override
    {
        context = testsupport::makeRoadContext();
        testsupport::takeHostRequests();
        libRouterServiceActive(true);
        router = std::make_unique<testsupport::LinkRouter>(1);
        // For "A" this makes velmor.test.DriveA with the path //A/Level, the class that device B
        // will use.
        for (const char* other : {"A", "B"})
            libXDataFreePointer(libContextAddClassXML(
                context,
                portsClass(std::string("velmor.test.Drive") + other,
                           std::string(R"(<StringAttribute Name="LinkedParameterPath" Default="//)") + other +
                               R"(/Level"/>)")
                    .c_str(),
                false));
        libXDataFreePointer(libContextAddClassXML(
            context, portsClass("velmor.test.Half", R"(<StringAttribute Name="Script" Default="x * 0.5"/>)", "x").c_str(),
            false));
        libXDataFreePointer(libContextAddClassXML(context, portsClass("velmor.test.Source", "").c_str(), false));
        devices = {testsupport::makeRoadDevice(context, "A"), testsupport::makeRoadDevice(context, "B")};
        ASSERT_NE(devices[0], 0);
        ASSERT_NE(devices[1], 0);
        for (std::size_t i = 0; i < 2; ++i) {
            {
                DeviceLock locked = lockDevice(devices[i]);
                ICDevice& device = *locked.device();
                // Both devices belong to one context and share its class registry, so the creators
                // are registered once, through the first device.
                if (i == 0) {
                    LibContext* lib = device.getLibContext();
                    ClassRegistry& registry = classRegistryOf(*lib);
                    registry.registerClass("velmor.logic.container",
                                           ModelObjectStructure(lib, "velmor.logic.container"));
                    registry.findCreator("velmor.logic.continuous")->registerAs(lib, "velmor.test.DriveA");
                    registry.findCreator("velmor.logic.continuous")->registerAs(lib, "velmor.test.DriveB");
                    registry.findCreator("velmor.logic.expression")->registerAs(lib, "velmor.test.Half");
                    registry.findCreator("velmor.logic.dest")->registerAs(lib, "velmor.test.Source");
                }
                // Each device needs its own "Logic" object, as the paths created below start
                // there.
                device.getRootObject().addChild(new ModelObject(0, "velmor.test.Box", "Logic"));
            }
            testsupport::HostRecord none = testsupport::textPairsRecord({});
            // The drivers are crossed: device 0, which is A, gets DriveB, and device 1 gets
            // DriveA.
            const std::string driver = i == 0 ? "velmor.test.DriveB" : "velmor.test.DriveA";
            for (const auto& [path, cls] : {std::pair<std::string, std::string>{"/Logic/C", "velmor.logic.container"},
                                            {"/Logic/C/S", "velmor.test.Source"},
                                            {"/Logic/C/D", driver},
                                            {"/Logic/C/E", "velmor.test.Half"}})
                ASSERT_TRUE(libRouterObjectCreate(devices[i], path.c_str(), cls.c_str(), &none)) << path;
            ASSERT_TRUE(libRouterObjectWireCreate(devices[i], "/Logic/C/S", "out", "/Logic/C/D", "in"));
            ASSERT_TRUE(libRouterObjectWireCreate(devices[i], "/Logic/C/S", "out", "/Logic/C/E", "x"));
            {
                // Runs once the objects and wires are all in place, under a fresh lock, since the
                // earlier one ended with its block.
                DeviceLock locked = lockDevice(devices[i]);
                locked.device()->runCreationCompletePasses();
            }
            // From here on the test steps the container itself with libRouterLogicTick.
            ASSERT_EQ(libRouterLogicEnable(devices[i], "/Logic/C", false), 0);
        }
    }
    void TearDown() override
    {
        // The context goes while the router still exists, and the service is switched off last.
        libContextDestroy(context);
        router.reset();
        libRouterServiceActive(false);
    }

    ModelObject& objectOf(ICDevice& device, const std::string& path)
    {
        // An empty path means the root object, where "Level" is found. Any other path must exist,
        // because the result is dereferenced unchecked. The callers hold the device's lock while
        // they use the reference.
        return path.empty() ? device.getRootObject() : *device.getRootObject().findObjectByPath(path, kAdministratorAddress);
    }
    void setOn(std::int32_t device, const std::string& object, const std::string& name, double x)
    {
        DeviceLock locked = lockDevice(device);
        objectOf(*locked.device(), object).findParameter(name, kAdministratorAddress).setFromNumber(
            x, kAdministratorAddress, {.notify = true});
    }
    double numberOn(std::int32_t device, const std::string& object, const std::string& name)
    {
        DeviceLock locked = lockDevice(device);
        return objectOf(*locked.device(), object).findParameter(name, kAdministratorAddress).getNumber(
            kAdministratorAddress, {});
    }
    double positionOf(std::int32_t device)
    {
        // Reads "Level" as a normalized position, so it can be compared directly with a driver's
        // value between 0 and 1.
        DeviceLock locked = lockDevice(device);
        return locked.device()->getRootObject().findParameter("Level", kAdministratorAddress).getNormalized(
            kAdministratorAddress, {});
    }
    std::int32_t driverState(std::int32_t device)
    {
        DeviceLock locked = lockDevice(device);
        // The cast is to a reference, so an object of another type throws instead of giving a null
        // pointer.
        return dynamic_cast<LinkedParameterLogic&>(objectOf(*locked.device(), "/Logic/C/D")).remoteState();
    }
    // Steps both containers until the condition holds; false after a
    // generous deadline.
    bool stepUntil(const std::function<bool()>& holds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            // Both containers step before each look, since the conditions used here depend on both
            // devices.
            for (const std::int32_t device : devices)
                libRouterLogicTick(device, "/Logic/C", 100);
            if (holds())
                return true;
            std::this_thread::yield();
        }
        return false;
    }

    std::int32_t context = 0;
    // Index 0 is A and index 1 is B.
    std::array<std::int32_t, 2> devices{};
    std::unique_ptr<testsupport::LinkRouter> router;
};

TEST_F(LogicTwoDevicesAtOnceTest, PassesOnBothDevicesRunWhileThePeerAndTheHostSetParameters)
{
    // Each device is told that the other is there. The test then waits until both drivers report
    // state 2 before it starts the threads, so that the links are up during the concurrent part.
    libOnDeviceDiscovery(devices[0], "B", true);
    libOnDeviceDiscovery(devices[1], "A", true);
    ASSERT_TRUE(stepUntil([&] { return driverState(devices[0]) == 2 && driverState(devices[1]) == 2; }));

    constexpr int kPasses = 200;
    std::array<std::thread, 2> stepping;
    // The index is captured by value, because the loop changes its own copy while the threads run.
    for (std::size_t i = 0; i < 2; ++i)
        stepping[i] = std::thread([&, i] {
            for (int pass = 0; pass < kPasses; ++pass) {
                // The source cycles through 0.0 to 0.9, so pass 13 sets 0.3 and successive passes
                // give the driver a new value.
                setOn(devices[i], "/Logic/C/S", "out", (pass % 10) / 10.0);
                // The container holds three objects, S, D and E, and each tick must return 3 even
                // while other threads set parameters.
                EXPECT_EQ(libRouterLogicTick(devices[i], "/Logic/C", 100), 3) << i << " " << pass;
            }
        });
    // Competes with the drivers for the same parameter on both devices. The levels run from 0 down
    // to -39 and start over, so n = 45 sets -5.
    std::thread host([&] {
        for (int n = 0; n < kPasses; ++n)
            for (const std::int32_t device : devices)
                setOn(device, "", "Level", -static_cast<double>(n % 40));
    });
    // All three threads must end before the final values are set, or a late write could replace
    // them.
    for (std::thread& t : stepping)
        t.join();
    host.join();

    // Each driver still sets the other device, and each expression reads
    // its own source.
    setOn(devices[0], "/Logic/C/S", "out", 0.25);
    setOn(devices[1], "/Logic/C/S", "out", 0.75);
    // The indexes cross over: A's source at 0.25 must show up on B, and B's 0.75 on A. Two
    // different values make a driver that reached the wrong device visible.
    EXPECT_TRUE(stepUntil([&] {
        return std::abs(positionOf(devices[1]) - 0.25) < 1e-5 && std::abs(positionOf(devices[0]) - 0.75) < 1e-5;
    })) << positionOf(devices[0]) << " " << positionOf(devices[1]);
    // The script halves the source of its own device: 0.25 gives 0.125 and 0.75 gives 0.375. These
    // values are exact in binary, so no wider tolerance is needed, unlike the positions above,
    // which pass through the range of "Level".
    EXPECT_DOUBLE_EQ(numberOn(devices[0], "/Logic/C/E", "out"), 0.125);
    EXPECT_DOUBLE_EQ(numberOn(devices[1], "/Logic/C/E", "out"), 0.375);
}

} // namespace
} // namespace XModel
