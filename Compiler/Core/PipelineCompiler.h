#pragma once

#include "CompilerSurface/Compiler.h"
#include "Compiler/Core/CompileTarget.h"
#include "Compiler/Core/CompilerFiles.h"
#include "Compiler/Core/DesignExpansion.h"
#include "Compiler/Core/GraphCuts.h"
#include "Compiler/Core/GraphPacking.h"
#include "Compiler/Core/DspFramework.h"
#include "Graph/ModelGraph.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XModel {

// The design compiler's pipeline over one compile package: the stored
// design graph is expanded into DSP graphs, cut, packed onto the platform's
// DSPs for each candidate block size, and each DSP's target graph gets its
// ports and routes; the statistics, the resource usage and (when asked) the
// debug page are left behind. A platform back end gives the DSP framework
// and may add to the steps.
class PipelineCompiler : public Compiler {
public:
    PipelineCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package);
    ~PipelineCompiler() override;

    // The design the package holds as "/ExpandedDesignGraph"; false when the
    // block is absent or empty. A block that is no graph document throws the
    // reader's error.
    bool compileExpandedGraph() override;
    // The first member of the stream's root object as the design; false,
    // with the error logged, when it cannot be read or compiled.
    bool compileJson(std::istream& in);
    // Loads the platform from "/PlatformFile" (false, state still Idle, when
    // it cannot be), compiles, and writes the statistics whatever the
    // compile gave; statistics that cannot be made or stored fail it.
    // Returns once every graph image of the debug report is written (each
    // render ends by itself or at its time-out).
    bool compileGraph(const ModelGraph& design);
    std::string versionText() const override;

    void setParallelPacking(bool on) { parallelPacking_ = on; }
    std::int32_t chosenBlockSize() const { return chosenBlockSize_; }
    std::int32_t latency() const { return latency_; }
    std::uint32_t sampleRate() const { return sampleRate_; }
    CompileTarget::Target& target() { return target_; }
    const GraphList& graphs() const { return graphs_; }
    const ModelGraph& fullGraph() const { return *fullGraph_; }
    const ContainerOutputs& containerOutputs() const { return containerOutputs_; }
    // The device's type text; the empty text for a device expansion did not
    // see.
    std::string deviceMapEntry(const std::string& device) const;

protected:
    virtual IDspFramework& dspFramework() = 0;
    // Runs the steps in order while the state stays Compiling.
    virtual bool compile();
    virtual void prepare();
    virtual void expandDesign();
    virtual void pruneGraph();
    virtual void buildDaGraph();
    virtual void stripObjectProperties();
    virtual void splitAndCut();
    virtual bool packGraphs();
    virtual bool buildTargets();
    virtual void buildTarget();
    virtual void writeResourceReport();
    virtual bool finishReport();
    virtual void writeStatistics();
    virtual void reset();
    // A back end's own section of the debug page.
    virtual void writeBackEndReport() {}
    virtual bool acceptsDevice(const CompileTarget::Device& device, std::string& reason);
    // What places the graphs on the DSPs in each packing attempt: binPack
    // when empty.
    virtual BinPacker packer() { return {}; }

    // The file type of the page's images.
    static constexpr const char* kImageType = "svg";
    std::ostream& report() { return report_; }
    // True while this compile writes its debug page.
    bool reportEnabled() const { return !debugFolder_.empty(); }
    std::shared_ptr<Log::Writer> logger() const;
    // The image's name in the page; the image is rendered only while the
    // debug report is on.
    std::string renderImage(const std::string& image, const ModelGraph& graph, std::int32_t nodeClass,
                            const std::string& clusterKey);
    std::shared_ptr<DataBlockProvider> package() const { return package_; }
    void setDeviceMapEntry(const std::string& device, const std::string& kind) { deviceTypes_[device] = kind; }
    const std::map<std::string, std::string>& deviceMap() const { return deviceTypes_; }
    void choosePacking(std::int32_t blockSize, std::int32_t latency)
    {
        chosenBlockSize_ = blockSize;
        latency_ = latency;
    }
    // The flat graph of DSP objects that expansion makes and packing cuts.
    const std::shared_ptr<ModelGraph>& expandedGraph() { return expanded_; }
    // The design as compiled: the union of the target graphs.
    ModelGraph& outputGraph() { return *fullGraph_; }
    const std::set<GraphArcEnd>& feedbackEnds() const { return feedbackEnds_; }

private:
    // The target from the package's platform text: the empty text, or why
    // it cannot be loaded (also logged).
    std::string loadPlatform();
    void say(int level, const std::string& channel, const std::string& text) const;

    std::shared_ptr<DataBlockProvider> package_;
    std::uint32_t sampleRate_ = 48000;
    std::int32_t chosenBlockSize_ = 0;
    std::int32_t latency_ = 0;
    bool parallelPacking_ = true;
    CompileTarget::Target target_;
    std::shared_ptr<ModelGraph> model_ = std::make_shared<ModelGraph>();
    std::shared_ptr<ModelGraph> expanded_ = std::make_shared<ModelGraph>();
    std::shared_ptr<ModelGraph> fullGraph_ = std::make_shared<ModelGraph>();
    ContainerOutputs containerOutputs_;
    std::set<GraphArcEnd> feedbackEnds_;
    mutable std::map<std::string, std::string> deviceTypes_;
    std::uint32_t largeObjectLimit_ = 128;
    std::vector<std::string> largeObjectNodes_;
    GraphList graphs_;
    std::string debugFolder_;
    // The graph renders of the compile running.
    std::shared_ptr<GraphRenders> renders_ = std::make_shared<GraphRenders>();
    std::ofstream report_;
    double startTime_ = 0;
    std::atomic<std::int32_t> messages_{0};
    std::atomic<std::uint32_t> iterations_{0};
    std::atomic<std::uint32_t> graphCuts_{0};
};

} // namespace XModel
