#include "DeviceAbstraction/SystemInterfaces.h"

namespace XModel {

DA_SystemSourcesInterface::DA_SystemSourcesInterface() : DeviceAbstractionInterface("SystemSources")
{
    properties["channels"] = AnyValue(1u);
    addOutPort(1, "o_sources", "channels", "", 0);
}

DA_SystemSinksInterface::DA_SystemSinksInterface() : DeviceAbstractionInterface("SystemSinks")
{
    properties["channels"] = AnyValue(1u);
    addInPort(1, "i_sinks", "channels", "", 0);
}

DA_SourceInterface::DA_SourceInterface() : DeviceAbstractionInterface("Source")
{
    properties["path"] = AnyValue(MString());
    addOutPort(1, "o_source", "", "", 0);
}

DA_SinkInterface::DA_SinkInterface() : DeviceAbstractionInterface("Sink")
{
    properties["path"] = AnyValue(MString());
    addInPort(1, "i_sink", "", "", 0);
}

} // namespace XModel
