#pragma once

#include "messages/QntlExport.h"

namespace Quintrel {

struct ServiceFactory;

// Fills the slots of the command interface, device state and event
// subscription services. The library does this for DefaultServiceFactory
// when it is loaded; tests that build an engine with a factory of their own
// call it themselves.
QNTL_API void AddDeviceServices(ServiceFactory& factory);

} // namespace Quintrel
