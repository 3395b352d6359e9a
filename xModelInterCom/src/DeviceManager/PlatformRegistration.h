#pragma once

#include "DeviceLink/ICDevice.h"
#include "Ryn/ZorvaDA/ZorvaDABaseFactory.h"

#include <filesystem>

namespace XModel {

// The platform's device factory: every device it makes reports device
// number 1234, whatever its handle, while its host callbacks still carry
// the host handle, and makes its device abstractions through the platform's
// device-abstraction factory, which this factory owns and every device
// shares.
class ZorvaDeviceFactory : public IDeviceFactory {
public:
    static constexpr std::int32_t kDeviceNumber = 1234;
    std::unique_ptr<ICDevice> create(LibContext* context, std::int32_t handle, const std::string& className,
                                     const std::string& name, std::int32_t hostHandle) override;
    zorva::ZorvaDABaseFactory& deviceAbstractionFactory() { return daFactory_; }

private:
    zorva::ZorvaDABaseFactory daFactory_;
};

// The folder of the library's own file; empty when it cannot be found.
std::filesystem::path moduleFolder();

// Registers the platform's device factory, adds the platform's object types
// to what every new context is stocked with, creates the "resource" folder beside
// the library and loads the time-zone database. Failures of the folder and
// of the database are ignored. Run by the start-up registration.
void registerPlatformFactories();

} // namespace XModel
