#include "DeviceManager/StartupRegistration.h"

#include "Structure/LibContext.h"
#include "Structure/ClassRegistry.h"
#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/PlatformRegistration.h"
#include "Presets/PresetsPO.h"
#include "Laws/PlatformControlLaws.h"
#include "Host/ZorvaInterCom.h"

#include <gtest/gtest.h>

#include <filesystem>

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
