#pragma once

#include "Compiler/Core/PipelineCompiler.h"
#include "Graph/DspObjectConfig.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace XModel {

// The back end for DSPs that run the RYN framework: after packing, every
// DSP's processing graph becomes a DSP configuration (its objects in run
// order with their buffers, framed by one object for the DSP's audio inputs
// and one for its outputs), priced and reported, and the compile results
// are stored as the package's output blocks. A platform compiler supplies
// the framework.
class RYNCompiler : public virtual PipelineCompiler {
public:
    RYNCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package);

    const std::vector<DspConfiguration>& configurations() const { return configurations_; }
    const std::map<std::string, std::uint8_t>& deviceIds() const { return deviceIds_; }

protected:
    // The framework that makes object configurations and prices them;
    // XModelException "Compiler dsp framework not available." here.
    virtual IDspFramework& framework();
    IDspFramework& dspFramework() override { return framework(); }
    // The base's ports and routes, then the configurations and the blocks.
    void buildTarget() override;
    // One DSP's configuration, appended; `usage` receives what it uses.
    virtual void compileDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device,
                            std::ostream& report, ResourceSet& usage);
    void reportResourceUsage(const CompileTarget::Device& device, const DspCostRecord& total,
                             const ResourceSet& usage);

private:
    std::vector<DspConfiguration> configurations_;
    std::map<std::string, std::uint8_t> deviceIds_;
    std::map<std::string, std::uint64_t> typeVersions_;
    std::map<std::string, std::map<std::string, GraphArcEnd>> meteringPoints_;
};

// Replaces the port indices a creator put into the buffer lists by buffer
// numbers: -1 stays (no port); an input without an arc is -1, an output
// without one -2. An index outside the node's ports throws
// std::invalid_argument.
void resolveObjectBuffers(DspObjectConfig& config, const GraphNode& node,
                          const std::map<GraphArcEnd, std::int32_t>& inputBuffers,
                          const std::map<GraphArcEnd, std::int32_t>& outputBuffers);

// "<used> of <capacity> <unit>", with a bar and a percentage in place of the
// used amount when the capacity is above 1024.
std::string formatResourceUsage(const ResourceSet& usage, const ResourceSet& capacity, const std::string& name);

} // namespace XModel
