#pragma once

#include "services/IServiceBase.h"

namespace Quintrel {

// The "getdevicestate", "getpresetinfo" and "setip" service. Its senders are
// added by the service's own code.
class QNTL_API IDeviceStateService : public IServiceBase {
};

} // namespace Quintrel
