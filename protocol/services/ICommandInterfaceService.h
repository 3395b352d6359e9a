#pragma once

#include "services/IServiceBase.h"

namespace Quintrel {

// The "exec" service. Its senders and handler setters are added by the
// service's own code; the engine only creates it and hands it out.
class QNTL_API ICommandInterfaceService : public IServiceBase {
};

} // namespace Quintrel
