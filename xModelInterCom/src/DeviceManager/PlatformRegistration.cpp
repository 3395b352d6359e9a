#include "DeviceManager/PlatformRegistration.h"

#include "Context/LibContext.h"
#include "DeviceManager/DeviceManager.h"
#include "Composition/PlatformObjectTypes.h"
#include "processing/DateLibrary.h"

#include <dlfcn.h>

#include <system_error>

namespace XModel {

std::unique_ptr<ICDevice> ZorvaDeviceFactory::create(LibContext* context, std::int32_t, const std::string& className,
                                                     const std::string& name, std::int32_t hostHandle)
{
    auto device = std::make_unique<ICDevice>(context, kDeviceNumber, className, name, hostHandle);
    device->setDeviceAbstractionFactory(&daFactory_);
    return device;
}

std::filesystem::path moduleFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code error;
    const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path() : file.parent_path();
}

void registerPlatformFactories()
{
    // Made once, complete before the first device, destroyed at exit.
    static ZorvaDeviceFactory deviceFactory;
    DeviceManager& manager = DeviceManager::instance();
    manager.setDeviceFactory(&deviceFactory);
    manager.setContextInitializer([base = manager.contextInitializer()](LibContext* context) {
        base(context);
        // A child context reaches its root's classes; registering them
        // again would swap creators under the root's other devices.
        if (context->ownsRegistries())
            registerPlatformObjectTypes(context);
    });

    // With an empty module folder the folder is relative to the current one.
    const std::filesystem::path resource = moduleFolder() / "resource";
    std::error_code ignored;
    if (!std::filesystem::is_directory(resource, ignored))
        std::filesystem::create_directories(resource, ignored);
    // The date library reads the system's zone database, so there is no
    // install folder to set; a database that cannot be read is ignored.
    try {
        date::get_tzdb();
    } catch (...) {
    }
}

} // namespace XModel
