#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// Where the engine keeps its device root, the current folder of "cd", "ls"
// and "rls": one per engine, shared by every connection.
class QNTL_API IDeviceRoot {
public:
    virtual ~IDeviceRoot() = default;
    virtual void SetDeviceRoot(std::string root) = 0;
    virtual std::string GetDeviceRoot() = 0;
};

} // namespace Quintrel
