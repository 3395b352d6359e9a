#include "StartupRegistration.h"

#include "Context/LibContext.h"
#include "DeviceManager/DeviceManager.h"
#include "Zorva/PlatformControlLaws.h"
#include "ZorvaInterCom.h"

#include <gtest/gtest.h>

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
