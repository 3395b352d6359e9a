#pragma once

#include "messages/QntlExport.h"

namespace Quintrel {

struct ServiceFactory;

// Fills the slots of the command interface, device state, file transfer and event
// subscription services. DefaultServiceFactory has them; tests that build
// an engine with a factory of their own call it themselves.
QNTL_API void AddDeviceServices(ServiceFactory& factory);

} // namespace Quintrel
