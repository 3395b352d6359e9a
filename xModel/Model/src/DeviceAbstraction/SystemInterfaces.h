#pragma once

#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Types/Export.h"

namespace XModel {

// The four declarations every factory knows by itself: the device's
// sources and sinks, each a port of "channels" elements, and one source or
// sink named by its "path".
class XMODEL_API DA_SystemSourcesInterface : public DeviceAbstractionInterface {
public:
    DA_SystemSourcesInterface();
};

class XMODEL_API DA_SystemSinksInterface : public DeviceAbstractionInterface {
public:
    DA_SystemSinksInterface();
};

class XMODEL_API DA_SourceInterface : public DeviceAbstractionInterface {
public:
    DA_SourceInterface();
};

class XMODEL_API DA_SinkInterface : public DeviceAbstractionInterface {
public:
    DA_SinkInterface();
};

} // namespace XModel
