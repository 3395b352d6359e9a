#pragma once

#include "messages/QntlExport.h"

namespace Quintrel {

struct ServiceFactory;

// Fills the factory's discovery slot: the discovery service over the real
// engine, making device proxies as its handles unless a program put its own
// handle factory in place.
QNTL_API void AddDiscoveryService(ServiceFactory& factory);

} // namespace Quintrel
