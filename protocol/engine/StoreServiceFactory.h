#pragma once

#include "messages/QntlExport.h"

namespace Quintrel {

struct ServiceFactory;

// Fills the factory's slots of the services made with the device's store:
// folder modification, folder navigator and subscriptions.
QNTL_API void AddStoreServices(ServiceFactory& factory);

} // namespace Quintrel
