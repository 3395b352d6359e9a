/*
 * Runs a compile from a stored or streamed design to published statistics. Both entry points end
 * in compileGraph, which copies the design, loads the platform, runs the stages of compile() and
 * then writes the statistics. The stages pass their work on through members: the design is
 * expanded into one flat graph, which is split into the graph list, cut, packed onto the devices
 * and turned into target graphs. Their order therefore matters, and prepare has to come first
 * because it clears the results and opens the debug page that later stages write to.
 */
#include "Compiler/Core/PipelineCompiler.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/CompileReport.h"
#include "Compiler/Core/CompilerFiles.h"
#include "Compiler/Core/GraphCuts.h"
#include "Compiler/Core/GraphOutput.h"
#include "Compiler/Core/GraphPacking.h"
#include "Compiler/Core/TargetGraphs.h"
#include "Compiler/Platform/PlatformSpecification.h"
#include "CompilerSurface/GraphJsonReader.h"
#include "CompilerSurface/PackageBlocks.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "Storage/DataBlockProvider.h"

#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace XModel {

namespace {

// Seconds on a clock that never runs backwards, so a change of the system time cannot distort a
// duration. Its zero point is arbitrary: only differences between two calls mean anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// An error's text as the job's log and reason give it, without the source
// locations of the exception's text.
std::string textOf(const std::exception& e)
{
    const char* text = e.what();
    return text != nullptr ? withoutSourceLocations(text) : "null";
}

} // namespace

PipelineCompiler::PipelineCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package)
    : Compiler(Log::writerOrNull(log), package), package_(std::move(package))
{
    // Reads the member, not the parameter: the base class was given its copy first, and the
    // parameter has been moved from since.
    sampleRate_ = readSampleRate(package_);
    target_.logger = logger();
    say(Log::Info, "", "Compiler Version: " + PipelineCompiler::versionText());
}

PipelineCompiler::~PipelineCompiler() = default;

// The two parts are joined as adjacent literals at compile time, so QNTL_BUILD_INFO has to expand
// to a string literal.
std::string PipelineCompiler::versionText() const { return "1.7.1368-" QNTL_BUILD_INFO; }

std::shared_ptr<Log::Writer> PipelineCompiler::logger() const { return Log::writerOrNull(logWriter()); }

void PipelineCompiler::say(int level, const std::string& channel, const std::string& text) const
{
    Log::message(logger(), level, channel).stream() << text;
}

// Indexing adds an empty entry for a device not yet in the map, which is why the map is mutable;
// deviceMap() shows that entry afterwards.
std::string PipelineCompiler::deviceMapEntry(const std::string& device) const { return deviceTypes_[device]; }

std::string PipelineCompiler::renderImage(const std::string& image, const ModelGraph& graph, std::int32_t nodeClass,
                                          const std::string& clusterKey)
{
    renderGraphImage(debugFolder_, image, graph, nodeClass, clusterKey, logger(), renders_);
    return safeImageName(image);
}

bool PipelineCompiler::compileExpandedGraph()
{
    std::string text;
    // The order of the tests matters: the package may be null, and the text is only filled once
    // the read has been made.
    if (!package_ || !package_->readBlockToString(dataBlockKeyExpandedDesignGraph(), text) || text.empty())
        return false;
    ModelGraph design;
    loadGraphDocument(text, "graph", design);
    return compileGraph(design);
}

bool PipelineCompiler::compileJson(std::istream& in)
{
    try {
        // The extra parentheses around the first iterator keep this from being parsed as the
        // declaration of a function.
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ModelGraph design;
        loadGraphDocument(text, nullptr, design);
        compileGraph(design);
        return true;
    } catch (const std::exception& e) {
        say(Log::Error, "", textOf(e));
        return false;
    }
}

// An empty result means success, so an error whose own text is empty has to be replaced by a fixed
// one, or the failure would pass for a loaded platform.
std::string PipelineCompiler::loadPlatform()
{
    try {
        std::string text;
        if (!package_ || !package_->readBlockToString(dataBlockKeyPlatformFile(), text))
            throw std::runtime_error("The compile package holds no " + dataBlockKeyPlatformFile());
        std::istringstream in(text);
        target_.load(in, sampleRate_, logger());
        return {};
    } catch (const PlatformValidationError& e) {
        // Already in the log, from the platform itself.
        const std::string why = textOf(e);
        return why.empty() ? std::string("Failed to load platform") : why;
    } catch (const std::exception& e) {
        const std::string why = textOf(e);
        say(Log::Error, "", why);
        return why.empty() ? std::string("Failed to load platform") : why;
    }
}

bool PipelineCompiler::compileGraph(const ModelGraph& design)
{
    // The compile returns with every graph image written, whichever way it
    // ends: a host may read or remove the debug folder at once.
    struct WaitForRenders {
        GraphRenders& renders;
        ~WaitForRenders() { renders.wait(); }
    } const renders{*renders_};
    *model_ = design;
    const std::string loadError = loadPlatform();
    if (!loadError.empty()) {
        say(Log::Error, "", "Failed to load platform");
        // The job ends with the reason a host can show; a cancelled one
        // stays cancelled.
        changeState(Idle, Failed, loadError);
        return false;
    }
    const bool compiled = compile();
    // The guard above covers the early return and exceptions; this wait comes before the
    // statistics, so the compile time they report includes the rendering of the images.
    renders_->wait();
    // A compile whose statistics cannot be made or kept has not left what
    // the host reads: it fails, with the reason.
    try {
        // Runs after a failed compile too, so the statistics also record the status and reason of
        // a compile that did not succeed.
        writeStatistics();
    } catch (const std::exception& e) {
        const std::string why = std::string("Compile statistics failed: ") + textOf(e);
        say(Log::Error, "", why);
        changeState(Completed, Failed, why);
        return false;
    }
    return compiled;
}

bool PipelineCompiler::compile()
{
    // A step of its own stage name fails the compile with that name and logs
    // why; the others fail it with the error's text alone.
    auto named = [this](const char* stage, void (PipelineCompiler::*step)()) {
        // Stage and step are captured by value because the lambda runs after this call has
        // returned. A throw from prepare with the text "Creation of folder failed" ends the job
        // with "Failed compilePrepare stage: Creation of folder failed". The exception stops here;
        // it is the changed state that keeps the later stages from running.
        return Stage{"", [this, stage, step] {
                         try {
                             (this->*step)();
                         } catch (const std::exception& e) {
                             say(Log::Error, "", textOf(e));
                             changeState(Compiling, Failed, std::string("Failed ") + stage + " stage: " + textOf(e));
                         }
                     }};
    };
    // Calls through a pointer to a virtual member still reach a back end's override. Only void
    // steps fit this pointer type, so the steps that return bool are wrapped in lambdas of their
    // own below.
    auto plain = [this](void (PipelineCompiler::*step)()) { return Stage{"", [this, step] { (this->*step)(); }}; };
    const std::vector<Stage> stages{
        named("compilePrepare", &PipelineCompiler::prepare),
        named("compileExpand", &PipelineCompiler::expandDesign),
        plain(&PipelineCompiler::pruneGraph),
        Stage{"", [this] {
                  // The split throws before it appends a graph, so a design
                  // that cannot be split is not compiled in part.
                  try {
                      buildDaGraph();
                  } catch (const std::exception& e) {
                      say(Log::Error, "", textOf(e));
                      throw;
                  }
              }},
        plain(&PipelineCompiler::stripObjectProperties),
        named("compilePreprocessGraphs", &PipelineCompiler::splitAndCut),
        Stage{"", [this] {
                  // Stays false when packing throws, so the general failure below is logged after
                  // the specific one. A plain false return, without an exception, gets only the
                  // general one.
                  bool packed = false;
                  try {
                      packed = packGraphs();
                  } catch (const std::exception& e) {
                      say(Log::Error, "", textOf(e));
                      changeState(Compiling, Failed, std::string("Failed compileBinPack stage: ") + textOf(e));
                  }
                  if (!packed) {
                      say(Log::Error, "", "Compilation failed");
                      changeState(Compiling, Failed, "Compilation failed");
                  }
              }},
        Stage{"", [this] { buildTargets(); }},
        plain(&PipelineCompiler::writeResourceReport),
        Stage{"", [this] { finishReport(); }},
    };
    return runPipeline(stages);
}

void PipelineCompiler::reset()
{
    // Results of an earlier compile must not mix with the new ones. The full graph is replaced,
    // not emptied, so references obtained earlier from fullGraph() or outputGraph() must not be
    // used after this.
    graphs_.clear();
    fullGraph_ = std::make_shared<ModelGraph>();
}

void PipelineCompiler::prepare()
{
    say(Log::Info, "", "Preparing to compile... Compiler version: " + versionText());
    say(Log::Debug, "Input", "Target platform: " + target_.name());
    int shown = 0;
    // Limits the log to five objects: nodes with a name of eight characters or more without '#',
    // at least one port, and no "#PROP/path" property. The counter comes last in the condition, so
    // rejected nodes do not use up a place.
    const NodeFilter firstObjects = [&shown](const GraphNode& node) {
        const bool object = node.name().size() >= 8 && node.name().find('#') == std::string::npos &&
                            (!node.inputs().empty() || !node.outputs().empty()) &&
                            node.properties().count("#PROP/path") == 0;
        return object && shown++ < 5;
    };
    say(Log::Debug, "Input", "Model graph: " + graphText(*model_, firstObjects, {}));
    // The statistics measure from here, so an override of prepare that does not call this one
    // leaves the compile time without its starting point.
    startTime_ = now();
    reset();
    // The limit in force, 128 at first, goes in and the result replaces it. This has to precede
    // the next line, which selects the nodes by it.
    largeObjectLimit_ = largeObjectPortLimit(target_, largeObjectLimit_);
    largeObjectNodes_ = largeObjectNodes(*model_, largeObjectLimit_);
    // Drops the page of an earlier compile. Without debug the new stream stays unopened and
    // discards what is written to it, so the later stages can write their sections without asking
    // whether debug is on.
    report_ = std::ofstream();
    debugFolder_ = debugFolderOf(debug(), debugFolder());
    if (debug()) {
        say(Log::Info, "Output", "Writing debug HTML files to './" + debugFolder_ + "'");
        std::error_code error;
        std::filesystem::create_directories(debugFolder_, error);
        // The directory test also catches a path at which something other than a folder already
        // exists.
        if (error || !std::filesystem::is_directory(debugFolder_))
            throw std::runtime_error("Creation of folder failed");
        // Needs the debug folder set and created above, as the image is written into it.
        renderImage("objects_graph", *model_, 0, "#OBJECT");
        report_.open(debugFolder_ + "/compile_out.html", std::ios::out | std::ios::trunc);
    }
    target_.checkRoutePaths(*model_);
    // A block size the platform does not list is refused before any work.
    candidateBlockSizes(blockSize(), target_.platform.blockSizes);
    writeReportHead(report_, kImageType);
}

void PipelineCompiler::expandDesign()
{
    deviceTypes_ = deviceTypes(target_);
    *expanded_ = ModelGraph();
    // Expansion starts from an empty graph and empty outputs, so nothing from a previous design
    // survives into this one.
    containerOutputs_.clear();
    // The qualification is needed: inside the class the plain name finds the member function,
    // which hides the free function of the same name.
    XModel::expandDesign(*model_, *expanded_, containerOutputs_, logger());
}

void PipelineCompiler::pruneGraph() { pruneSourceFanOut(*expanded_); }

void PipelineCompiler::buildDaGraph()
{
    writeImageSection(report_, "DA Graph", renderImage("dsp_graph", *expanded_, 2, "#OBJECT"), kImageType);
    buildDaGraphs(*expanded_, graphs_);
}

void PipelineCompiler::stripObjectProperties() { XModel::stripObjectProperties(*expanded_); }

void PipelineCompiler::splitAndCut()
{
    const GraphImageRenderer render = [this](const std::string& image, const ModelGraph& graph, std::int32_t nodeClass,
                                             const std::string& clusterKey) {
        return renderGraphImage(debugFolder_, image, graph, nodeClass, clusterKey, logger(), renders_);
    };
    // The feedback ends handed over here are what the statistics later read: a set that is not
    // empty is reported as detected feedback.
    XModel::splitAndCut(graphs_, largeObjectNodes_, feedbackEnds_, target_, report_, render, logger());
}

bool PipelineCompiler::acceptsDevice(const CompileTarget::Device& device, std::string& reason)
{
    return dspFramework().validateDevice(device, reason);
}

bool PipelineCompiler::packGraphs()
{
    // The run holds pointers into this compiler and callbacks that capture it, so it must not be
    // kept beyond the compiler's life.
    PackingRun run;
    run.devices = &target_.devices;
    run.graphs = graphs_;
    run.framework = &dspFramework();
    run.candidates = candidateBlockSizes(blockSize(), target_.platform.blockSizes);
    run.parallel = parallelPacking_;
    run.sampleRate = static_cast<std::int32_t>(sampleRate_);
    run.fpgaLatency = target_.platform.fpga.latency;
    run.logger = logger();
    run.store = package_;
    // Asks for the current state at each call, so that a cancel made while packing is under way
    // can be noticed.
    run.aborting = [this] { return state() == Aborting; };
    // Each "iterate" starts the cut count afresh, so the statistics give the cuts of the last
    // iteration, not a total. The events iterate, cut, cut, iterate, cut add two iterations, leave
    // one cut and add five messages.
    run.progress = [this](const std::string& event) {
        ++messages_;
        if (event == "iterate") {
            ++iterations_;
            graphCuts_ = 0;
        } else if (event == "cut") {
            ++graphCuts_;
        }
    };
    run.pack = packer();
    // Goes through the virtual member, so a back end can add its own conditions for a device.
    run.acceptsDevice = [this](const CompileTarget::Device& device, std::string& reason) {
        return acceptsDevice(device, reason);
    };
    // Such a design compiles to an empty package; a class name that the
    // design got wrong builds an empty object and leads here, so the log
    // says what the zero usage means.
    if (graphs_.empty())
        say(Log::Warning, "", "The design places no processing object: nothing is packed onto the DSPs");
    // Starts from the values held so far, and what comes back is stored whether or not packing
    // succeeded.
    PackingChoice choice{chosenBlockSize_, latency_};
    const bool packed = XModel::packGraphs(run, choice);
    choosePacking(choice.blockSize, choice.latency);
    // The latency the package's "/Latency" block holds; without graphs
    // nothing was packed and the block is not written.
    if (packed && !graphs_.empty())
        say(Log::Info, "", latencyLine(choice.latency, samplesPerHop(run.fpgaLatency, choice.blockSize)));
    return packed;
}

bool PipelineCompiler::buildTargets()
{
    buildTarget();
    return true;
}

void PipelineCompiler::buildTarget()
{
    // Gives the builder access to the page, the images and the device texts. Expansion has filled
    // the device map by now, so the look-up finds the types of the target's devices.
    TargetReport page;
    page.page = &report_;
    page.render = [this](const ModelGraph& graph, const std::string& image) { return renderImage(image, graph, 0, ""); };
    page.deviceMapEntry = [this](const std::string& device) { return deviceMapEntry(device); };
    page.imageType = kImageType;
    *fullGraph_ = buildTargetGraphs(target_, page, logger());
}

void PipelineCompiler::writeResourceReport()
{
    // One call both writes the section of the page and returns the data to publish, so the usage
    // is published even when no page is open.
    publishResources(XModel::writeResourceReport(target_.devices, report_));
}

bool PipelineCompiler::finishReport()
{
    // The back end's section has to come before the end of the page. The image that closes it
    // shows the full graph, so the target graphs must have been built.
    writeBackEndReport();
    writeReportEnd(report_, renderImage("full_graph", *fullGraph_, 0, ""), kImageType);
    return true;
}

void PipelineCompiler::writeStatistics()
{
    // Taken before the statistics are assembled, so the logged time and the stored one are the
    // same number.
    const double seconds = now() - startTime_;
    std::ostringstream time;
    time << "Compile time: " << seconds;
    say(Log::Info, "", time.str());
    CompileStatistics statistics;
    statistics.iterations = iterations_.load();
    statistics.graphCuts = graphCuts_.load();
    statistics.compileSeconds = seconds;
    statistics.sampleRate = static_cast<std::int32_t>(sampleRate_);
    statistics.blockSize = chosenBlockSize_;
    statistics.latency = latency_;
    statistics.feedbackDetected = !feedbackEnds_.empty();
    statistics.status = stateName(state());
    statistics.reason = reason();
    statistics.largeObjectNodes = !largeObjectNodes_.empty();
    // An error here or in building the text is left to the caller, which turns it into a failed
    // compile.
    publishStatistics(compileStatisticsJson(statistics, target_.devices));
    say(Log::Info, "", dspUsageLine(dspUsageRatios(target_.devices)));
}

} // namespace XModel
