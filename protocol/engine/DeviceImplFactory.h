#pragma once

#include "discovery/IDiscoveredDevice.h"
#include "messages/QntlExport.h"

namespace Quintrel {

class QuintrelDriver;

// The handle factory of discovery services run by this driver: real device
// proxies that connect and send through the driver. Discovery knows only the
// factory's type; the composition root installs this one.
QNTL_API DeviceHandleFactory DeviceImplFactory(QuintrelDriver& driver);

} // namespace Quintrel
