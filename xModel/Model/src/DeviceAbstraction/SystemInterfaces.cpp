/*
 * Fills in four device abstraction declarations, each with one property default and one port of id
 * 1.
 */
#include "DeviceAbstraction/SystemInterfaces.h"

namespace XModel {

DA_SystemSourcesInterface::DA_SystemSourcesInterface() : DeviceAbstractionInterface("SystemSources")
{
    // The port below finds its width through this key, so the key and its widthProperty string
    // must stay equal; the default 1u makes it one element wide.
    properties["channels"] = AnyValue(1u);
    addOutPort({.id = 1, .name = "o_sources", .widthProperty = "channels"});
}

DA_SystemSinksInterface::DA_SystemSinksInterface() : DeviceAbstractionInterface("SystemSinks")
{
    properties["channels"] = AnyValue(1u);
    addInPort({.id = 1, .name = "i_sinks", .widthProperty = "channels"});
}

DA_SourceInterface::DA_SourceInterface() : DeviceAbstractionInterface("Source")
{
    properties["path"] = AnyValue(MString());
    addOutPort({.id = 1, .name = "o_source"});
}

DA_SinkInterface::DA_SinkInterface() : DeviceAbstractionInterface("Sink")
{
    properties["path"] = AnyValue(MString());
    addInPort({.id = 1, .name = "i_sink"});
}

} // namespace XModel
