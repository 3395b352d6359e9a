#include "DeviceManager/StartupRegistration.h"

#include "Context/LibContext.h"
#include "Structure/Classes/ClassRegistry.h"
#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/PlatformRegistration.h"
#include "Presets/PresetsPO.h"
#include "Laws/PlatformControlLaws.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace XModel {
namespace {

TEST(StartupRegistrationTest, EveryNewContextReachesThePlatformLaws)
{
    registerPlatformStartup();
    const std::int32_t root = libContextCreate(0);
    const std::int32_t child = libContextCreate(root);
    const auto rootContext = DeviceManager::instance().getContext(root);
    const auto childContext = DeviceManager::instance().getContext(child);
    EXPECT_TRUE(rootContext->controlLawRegistry().contains(zorva::controlLawName("signame")));
    EXPECT_TRUE(childContext->controlLawRegistry().contains(zorva::controlLawName("powergain")));
    // The child's creation retired none of its root's laws.
    EXPECT_EQ(rootContext->controlLawRegistry().retiredCount(), 0u);
    libContextDestroy(child);
    libContextDestroy(root);
}

// The class reader behind the C interface refuses a class text that nests
// 100,000 elements behind byte-order marks, and the host gets an empty
// answer instead of a crash.
TEST(StartupRegistrationTest, ADeepClassTextIsRefusedThroughTheExport)
{
    registerPlatformStartup();
    const std::int32_t root = libContextCreate(0);
    std::string deep = "<ProcessingObject Version=\"1\" ClassName=\"velmor.fixture.Deep\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<PerChannel NumberScript=\"1\"\xEF\xBB\xBF>";
    testsupport::ApiLogScope log;
    XData* answer = libContextAddClassXML(root, deep.c_str(), false);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->length, 0);
    libXDataFreePointer(answer);
    EXPECT_NE(log.lines().find("exception: XML nesting deeper than 256 elements"), std::string::npos);
    EXPECT_FALSE(classRegistryOf(*DeviceManager::instance().getContext(root)).hasClass("velmor.fixture.Deep"));
    libContextDestroy(root);
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

TEST(PlatformRegistrationTest, PlatformDevicesAreNumbered1234AndKeepTheirHostHandle)
{
    registerPlatformStartup();
    const std::int32_t context = libContextCreate(0);
    auto device = DeviceManager::instance().newDevice(DeviceManager::instance().getContext(context).get(), 77,
                                                      "velmor.test.Box", "dev", 77);
    EXPECT_EQ(device->getDeviceId(), 1234);
    EXPECT_EQ(device->hostHandle(), 77);
    device.reset();
    libContextDestroy(context);
}

TEST(PlatformRegistrationTest, PlatformDevicesShareThePlatformDeviceAbstractionFactory)
{
    registerPlatformStartup();
    const std::int32_t context = libContextCreate(0);
    LibContext* lib = DeviceManager::instance().getContext(context).get();
    auto first = DeviceManager::instance().newDevice(lib, 5, "velmor.test.Box", "first", 5);
    auto second = DeviceManager::instance().newDevice(lib, 6, "velmor.test.Box", "second", 6);
    DeviceAbstractionFactory& factory = first->getDeviceAbstractionFactory();
    EXPECT_NE(dynamic_cast<zorva::ZorvaDABaseFactory*>(&factory), nullptr);
    EXPECT_NE(&factory, &first->ownDeviceAbstractionFactory());
    EXPECT_EQ(&factory, &second->getDeviceAbstractionFactory()) << "one process-wide factory";
    EXPECT_TRUE(factory.hasInterface("KelZorvaGateDA"));
    EXPECT_TRUE(factory.hasInterface("KelZorvaVoipDA"));
    EXPECT_FALSE(first->ownDeviceAbstractionFactory().hasInterface("KelZorvaGateDA"));
    first.reset();
    second.reset();
    libContextDestroy(context);
}

// A platform abstraction whose size properties ask for more elements than
// an array may hold fails the activation, which names the abstraction and
// its size; one within the limit activates.
TEST(PlatformRegistrationTest, AnAbstractionArrayOverTheLimitFailsTheActivationNamingIt)
{
    registerPlatformStartup();
    const std::int32_t context = libContextCreate(0);
    const struct {
        const char* inputs;
        const char* outputs;
        const char* refusal;
    } cases[] = {
        {"4", "2", nullptr},
        {"65536", "65537", ": p_gain of 65536 x 65537 elements is over the limit of 16777216"},
        {"2147483647", "2", ": p_gain of 2147483647 x 2 elements is over the limit of 16777216"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string className = "velmor.test.Matrix" + std::to_string(n);
        const std::string deviceName = "matrix" + std::to_string(n++);
        const std::string classXml = "<ProcessingObject Version=\"1\" ClassName=\"" + className +
                                     "\"><DeviceAbstraction Name=\"M\" ID=\"1\" TypeName=\"KelZorvaMatrixMixerDA\">"
                                     "<Float64Property Name=\"inputs\">" + std::string(c.inputs) +
                                     "</Float64Property><Float64Property Name=\"outputs\">" + c.outputs +
                                     "</Float64Property></DeviceAbstraction></ProcessingObject>";
        libXDataFreePointer(libContextAddClassXML(context, classXml.c_str(), false));
        libXDataFreePointer(libContextAddClassXML(
            context, "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Box\"/>", false));
        const std::int32_t device = libDeviceCreate(context, deviceName.c_str(), "velmor.test.Box", 0);
        ASSERT_NE(device, 0);
        const std::string design = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"" + deviceName +
                                   "\" ClassName=\"velmor.test.Box\"><ObjectInstance Name=\"Mix\" ClassName=\"" +
                                   className + "\"/></QuintrelDevice></Design>";
        testsupport::ApiLogScope log;
        const bool activated = libDeviceActivateDesignFile(device, design.c_str(), 15);
        const std::string lines = log.lines();
        EXPECT_EQ(activated, c.refusal == nullptr) << c.inputs << ": " << lines;
        if (c.refusal != nullptr) {
            EXPECT_NE(lines.find("Device abstraction "), std::string::npos) << lines;
            EXPECT_NE(lines.find("/Mix/M (KelZorvaMatrixMixerDA)" + std::string(c.refusal)), std::string::npos)
                << lines;
        }
        libDeviceDestroy(device);
    }
    libContextDestroy(context);
}

TEST(PlatformRegistrationTest, NewContextsKnowThePresetsClass)
{
    registerPlatformStartup();
    const std::int32_t root = libContextCreate(0);
    const auto context = DeviceManager::instance().getContext(root);
    EXPECT_NE(classRegistryOf(*context).createObject(PresetsPO::kTypeId, "presets", "", false), nullptr);
    libContextDestroy(root);
}

TEST(PlatformRegistrationTest, TheResourceFolderLiesBesideTheLibrary)
{
    registerPlatformStartup();
    const std::filesystem::path folder = moduleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder / "resource"));
    EXPECT_FALSE(std::filesystem::exists(folder / "resource" / "tzdata"));
}

} // namespace
} // namespace XModel
