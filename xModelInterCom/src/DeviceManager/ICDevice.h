#pragma once

#include "Object/Device.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace XModel {

// The device behind a device handle of the C interface: a model device that
// knows the handle its host callbacks carry and has the recursive mutex that
// exports and the device's worker hold while they work on it.
class ICDevice : public Device {
public:
    ICDevice(LibContext* context, std::int32_t deviceNumber, const std::string& className, const std::string& name,
             std::int32_t hostHandle)
        : Device(context, deviceNumber, className, name), hostHandle_(hostHandle)
    {
    }

    std::int32_t hostHandle() const { return hostHandle_; }
    std::recursive_mutex& mutex() { return mutex_; }

private:
    std::int32_t hostHandle_;
    std::recursive_mutex mutex_;
};

// Makes the devices of the library's platform; registered at start-up.
class IDeviceFactory {
public:
    virtual ~IDeviceFactory() = default;
    virtual std::unique_ptr<ICDevice> create(LibContext* context, std::int32_t handle, const std::string& className,
                                             const std::string& name, std::int32_t hostHandle) = 0;
};

} // namespace XModel
