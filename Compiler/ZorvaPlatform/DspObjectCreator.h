#pragma once

// The object-configuration creators of the Zorva platform: each builds a
// throw-away device abstraction of one class, loads the node's "#PROP/"
// properties into it and lets it describe itself as a DSP object, so that
// how each object is laid out on the DSP stays with its device abstraction.

#include "Graph/DspObjectConfig.h"
#include "Graph/ModelGraph.h"
#include "Values/AnyValue.h"
#include "Variant/Variant.h"

#include <memory>
#include <string>

namespace zorva {

// The node's name as a DSP instance name: every ':' becomes '_'.
std::string dspInstanceName(const std::string& nodeName);

// Calls store(name, value) for every node property whose key begins with
// "#PROP/", in key order, with the rest of the key as the name.
template <class Store>
void forEachDeviceProperty(const XModel::GraphNode& node, Store&& store)
{
    static const std::string prefix = "#PROP/";
    for (const auto& [key, value] : node.properties())
        if (key.compare(0, prefix.size(), prefix) == 0)
            store(key.substr(prefix.size()), value);
}

// The configuration of the DSP object of class DA standing for the node.
// The device abstraction belongs to this call alone: detached, with no
// transport and no property source, and gone when the call returns or
// throws. A property of a type its class does not read fails in configure.
template <class DA>
XModel::DspObjectConfig makeDspObjectConfig(const XModel::GraphNode& node, const XModel::DspSettings& settings)
{
    const std::string instanceName = dspInstanceName(node.name());
    auto da = std::make_unique<DA>(nullptr, 0, "compilerDA", nullptr);
    forEachDeviceProperty(node, [&da](const std::string& name, const XModel::Variant& value) {
        da->setProperty(name, XModel::toAnyValue(value));
    });
    return da->configure(instanceName, settings);
}

} // namespace zorva
