#pragma once

#include "Compiler/Core/CompileTarget.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace XModel {

namespace Log {
class Writer;
}

// Renders a graph as the named image of the debug report and answers the
// name the image file got (without its type); nothing is rendered while the
// report is off, and the name comes back as given.
using ImageRenderer = std::function<std::string(const ModelGraph& graph, const std::string& image)>;

struct TargetReport {
    std::ostream* page = nullptr;
    ImageRenderer render;
    // A device's entry in the package's device types, shown beside its name.
    std::function<std::string(const std::string& device)> deviceMapEntry;
    std::string imageType = "svg";
};

// Finishes every device's target graph after packing: each I/O node gets a
// port of its device ("#PORT") and that port's number ("PortID"), every
// signal entering or leaving a device is routed through the router, the
// devices section of the report is written, and the union of all target
// graphs comes back with its display colours and each cut pair joined
// again. A failure on one node throws XModelException "Failure to set up
// IO on device '<device>' for node <node>" with the cause and the graph.
ModelGraph buildTargetGraphs(CompileTarget::Target& target, const TargetReport& report,
                             const std::shared_ptr<Log::Writer>& log);

} // namespace XModel
