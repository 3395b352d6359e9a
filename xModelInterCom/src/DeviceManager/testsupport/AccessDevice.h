#pragma once

#include "DeviceManager/DeviceManager.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/DeviceLink/testsupport/AccessTree.h"

#include <cstdint>
#include <memory>

namespace XModel::testsupport {

// A device with the test tree (see AccessTree), entered in the device
// manager under a context of its own, for the exports that find it by its
// handle.
struct AccessDevice : AccessTree {
    AccessDevice()
    {
        context = libContextCreate(0);
        DeviceManager& manager = DeviceManager::instance();
        handle = manager.nextDeviceHandle();
        LibContext* libContext = manager.getContext(context).get();
        auto made = manager.newDevice(libContext, handle, "QuintrelRoot", "dev", handle);
        ICDevice* device = made.get();
        manager.insertDevice(context, std::move(made), handle);
        build(*device, *libContext);
    }
    ~AccessDevice() { libContextDestroy(context); }

    std::int32_t context = 0;
};

} // namespace XModel::testsupport
