#include "StartupRegistration.h"

#include "Context/LibContext.h"
#include "DeviceManager/DeviceManager.h"
#include "Zorva/PlatformControlLaws.h"

namespace XModel {

void registerPlatformStartup()
{
    DeviceManager::instance().setContextInitializer([](LibContext* context) {
        // A child reaches its root's registry, which got the laws when the
        // root was made; registering again would only retire live laws.
        if (context->ownsRegistries())
            zorva::registerControlLaws(&context->controlLawRegistry());
    });
}

namespace {
[[maybe_unused]] const bool registeredAtLoad = (registerPlatformStartup(), true);
} // namespace

} // namespace XModel
