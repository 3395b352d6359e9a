#include "DeviceManager/StartupRegistration.h"

#include "Structure/LibContext.h"
#include "Structure/ClassRegistry.h"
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
    EXPECT_FALSE(DeviceManager::instance().getContext(root)->classRegistry().hasClass("velmor.fixture.Deep"));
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

TEST(PlatformRegistrationTest, NewContextsKnowThePresetsClass)
{
    registerPlatformStartup();
    const std::int32_t root = libContextCreate(0);
    const auto context = DeviceManager::instance().getContext(root);
    EXPECT_NE(context->classRegistry().createObject(PresetsPO::kTypeId, "presets", "", false), nullptr);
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
