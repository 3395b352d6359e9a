#include "engine/DeviceImplFactory.h"

#include "device/DeviceImpl.h"
#include "engine/DriverDeviceEngine.h"

#include <memory>

namespace Quintrel {

DeviceHandleFactory DeviceImplFactory(QuintrelDriver& driver)
{
    QuintrelDriver* engine = &driver;
    return [engine](const DeviceRecord& record, uint64_t maxQueueDepth, bool staticRoute) {
        auto device = std::make_shared<DeviceImpl>(std::make_shared<DriverDeviceEngine>(*engine), record,
                                                   maxQueueDepth);
        device->SetStaticRoute(staticRoute);
        return std::static_pointer_cast<IDiscoveredDevice>(device);
    };
}

} // namespace Quintrel
