#pragma once

#include "services/IServiceBase.h"

namespace Quintrel {

// The "event", "subscribeevent" and "unsubscribeevent" service. Its
// operations are added by the service's own code.
class QNTL_API IEventSubscriptionService : public IServiceBase {
};

} // namespace Quintrel
