/*
 * Turns the packed graph of each device into a DSP configuration and writes the results into the
 * package. A device graph goes through collectObjects, which lists its objects in run order with
 * resolved buffer numbers and gathers the I/O nodes into two port tables; appendConfiguration then
 * adds the result to configurations_. RYNCompiler also frames the objects with an input and an
 * output object and prices them, while AecVoipCompiler sets per-kind properties and reports the
 * utilisation already held by the device. Both store the output blocks once, after the devices are
 * done, because the blocks are written from the configurations and device ids gathered until then.
 */
#include "Compiler/Ryn/DspBackEnds.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/CompilerLog.h"
#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/Core/DspConfigurationGraph.h"
#include "Compiler/Core/GraphOutput.h"
#include "CompilerSurface/OutputDocuments.h"
#include "Compiler/Ryn/RynDspFramework.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace XModel {

namespace {

constexpr const char* kSource = "Compiler/RYN/RYNCompiler";
// Type id that marks an I/O object. collectObjects uses it to tell a graph's port nodes from
// processing objects, and compileRynDsp gives it to the two framing objects.
const std::string kIoType = "1001";

// Turns a block writer's false result into an exception naming the block, so a refused block ends
// the compile instead of passing unnoticed.
void stored(bool taken, const std::string& block)
{
    if (!taken)
        throw std::runtime_error("The compile package did not take the block " + block);
}

// Throws for a name the set lacks rather than reading it as zero, so names passed to
// formatResourceUsage must exist in both the usage and the capacity.
double amountAt(const ResourceSet& set, const std::string& name)
{
    const auto it = set.amounts.find(name);
    if (it == set.amounts.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

// A missing unit is no error, unlike a missing amount: the empty result makes formatResourceUsage
// print the resource name instead.
std::string unitOf(const ResourceSet& set, const std::string& name)
{
    const auto it = set.units.find(name);
    return it == set.units.end() ? std::string() : it->second;
}

// The table entry of one I/O port, grown to reach it; a port the device
// does not have is refused before anything grows.
void setPortEntry(std::vector<std::int32_t>& table, std::uint32_t port, std::int32_t buffer, std::int32_t fill,
                  std::size_t ports, const std::string& device)
{
    if (port >= ports)
        throw std::out_of_range("I/O node port " + std::to_string(port) + " is past the " + std::to_string(ports) +
                                " ports of device " + device);
    // Ports may arrive in any order, so the table grows just far enough and gaps keep the fill
    // value. With fill -1, port 2 set to buffer 5 on an empty table gives -1, -1, 5. The sum is
    // done in size_t so that it cannot wrap at 32 bits.
    if (table.size() <= port)
        table.resize(port + std::size_t{1}, fill);
    table[port] = buffer;
}

} // namespace

// Overwrites the lists in place, so it must run exactly once per configuration: a second pass
// would take buffer numbers for port indices. For example, inputs 1, 0, -1 on a two-port node
// whose port 1 is fed by buffer 7 and whose port 0 has no arc become 7, -1, -1.
void resolveObjectBuffers(DspObjectConfig& config, const GraphNode& node,
                          const std::map<GraphArcEnd, std::int32_t>& inputBuffers,
                          const std::map<GraphArcEnd, std::int32_t>& outputBuffers)
{
    auto resolve = [&node](std::vector<std::int32_t>& buffers, const std::vector<GraphNodePort>& ports,
                           const std::map<GraphArcEnd, std::int32_t>& numbers, std::int32_t unconnected) {
        for (std::int32_t& entry : buffers) {
            if (entry == -1)
                continue;
            // The sign is tested before the cast, since a negative entry would turn into a huge
            // unsigned index. Only -1 has a meaning as a negative entry, and it was skipped above.
            if (entry < 0 || static_cast<std::size_t>(entry) >= ports.size())
                throw std::invalid_argument("Object " + node.name() + " names port " + std::to_string(entry) +
                                            " of its " + std::to_string(ports.size()));
            // Arc ends are keyed by node name and port name, so the index is first translated to
            // the port's name.
            const auto it = numbers.find(GraphArcEnd(node.name(), ports[static_cast<std::size_t>(entry)].name()));
            entry = it == numbers.end() ? unconnected : it->second;
        }
    };
    resolve(config.InputBuffers, node.inputs(), inputBuffers, -1);
    resolve(config.OutputBuffers, node.outputs(), outputBuffers, -2);
}

std::string formatResourceUsage(const ResourceSet& usage, const ResourceSet& capacity, const std::string& name)
{
    const double a = amountAt(usage, name);
    const double b = amountAt(capacity, name);
    std::string unit = unitOf(capacity, name);
    if (unit.empty())
        unit = name;
    std::string text;
    // A capacity of exactly 1024 still prints the plain amount, for example "300 of 1024" and the
    // unit, with fractions cut off. The ratio is computed only in the branch above 1024, so a
    // capacity of zero causes no division.
    if (b > 1024)
        text = Log::progressBar(a / b) + Log::progressText(a / b) + "%";
    else
        text = std::to_string(static_cast<std::uint64_t>(a));
    return text + " of " + std::to_string(static_cast<std::uint64_t>(b)) + " " + unit;
}

// PipelineCompiler is a virtual base, which the most derived class constructs. RYNCompiler and
// AecVoipCompiler therefore name it in their own constructors, and this initialiser is skipped
// when they are built.
DspBackEnd::DspBackEnd(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package)
    : PipelineCompiler(std::move(log), std::move(package))
{
}

DspSettings DspBackEnd::dspSettings() const
{
    return DspSettings{static_cast<std::int32_t>(sampleRate()), chosenBlockSize()};
}

// Relies on buffer numbers already being on the arcs and run order on the nodes. The optional
// adorn callback sees each processing object in run order, after its buffers are resolved; I/O
// nodes do not reach it.
DspBackEnd::DspObjects DspBackEnd::collectObjects(const std::string& name, const ModelGraph& graph,
                                                  const CompileTarget::Device& device, IDspFramework& framework,
                                                  const std::function<void(DspObjectConfig&)>& adorn)
{
    // A multimap keeps nodes that share an order value; they stay in the sequence in which the
    // graph lists them. A node without "#ORDER" counts as 0.
    std::multimap<long long, std::string> runOrder;
    for (const auto& [nodeName, node] : graph.nodes())
        runOrder.emplace(node.property("#ORDER", Variant(0LL)).get<long long>(), nodeName);
    const DspSettings settings = dspSettings();
    // A block size of 0 is tolerated for an empty graph, which has no objects to configure.
    if (!graph.nodes().empty() && settings.blockSize == 0)
        throw std::invalid_argument("Using block size 0 for " + std::to_string(graph.nodes().size()) +
                                    " node(s) on device " + name);

    std::map<GraphArcEnd, std::int32_t> inputBuffer;
    std::map<GraphArcEnd, std::int32_t> outputBuffer;
    // The smallest 32-bit value stands for an absent number, so 0 and the other values remain
    // usable as buffer ids.
    constexpr std::int32_t kMissing = std::numeric_limits<std::int32_t>::min();
    for (const auto& entry : graph.arcs()) {
        const GraphArc& arc = entry.second;
        const std::int32_t number = arc.property("#BUFFER_ID", Variant(kMissing)).get<std::int32_t>();
        if (number == kMissing)
            throw std::invalid_argument("Arc found with missing buffer ID");
        // Each arc is entered under both its ends, so the node that writes a buffer and the node
        // that reads it resolve to the same number.
        inputBuffer[arc.target()] = number;
        outputBuffer[arc.source()] = number;
    }

    DspObjects collected;
    for (const auto& entry : runOrder) {
        const GraphNode& node = graph.node(entry.second);
        DspObjectConfig config = framework.createObjectConfig(node, settings);
        // Must come before the I/O branch, because the port tables take the resolved buffer
        // numbers and not port indices.
        resolveObjectBuffers(config, node, inputBuffer, outputBuffer);
        // I/O nodes leave the loop here: they contribute a table entry, but no object and no
        // address in the output graph.
        if (config.TypeId == kIoType) {
            const std::uint32_t port = node.property("PortID", Variant(0xFFFFFFFFu)).get<std::uint32_t>();
            if (port == 0xFFFFFFFFu)
                throw std::invalid_argument("I/O node missing port information");
            // A Sink sends out through one of the device's sources, a Source
            // receives on one of its sinks.
            if (!config.InputBuffers.empty())
                setPortEntry(collected.outputTable, port, config.InputBuffers[0], 0, device.sources.size(), name);
            if (!config.OutputBuffers.empty())
                setPortEntry(collected.inputTable, port, config.OutputBuffers[0], -1, device.sinks.size(), name);
            continue;
        }
        if (adorn)
            adorn(config);
        // The address joins device and instance name: object "Gain" on device "DSP1" gets
        // "DSP1:0:0:Gain:0". It has to be built before config is moved from below.
        outputGraph().setNodeProperty(node.name(), "#PROP/address",
                                      Variant(name + ":0:0:" + config.InstanceName + ":0"));
        collected.objects.push_back(std::move(config));
    }
    return collected;
}

void DspBackEnd::appendConfiguration(const std::string& name, const DspObjects& collected)
{
    const DspSettings settings = dspSettings();
    DspConfiguration configuration;
    configuration.ConfigName = name;
    configuration.SampleRate = settings.sampleRate;
    configuration.BlockSize = settings.blockSize;
    // The table length is the highest used port plus one, not the number of ports used or present.
    // If only port 3 is used, the count is 4.
    configuration.NumAudioInputs = static_cast<std::int32_t>(collected.inputTable.size());
    configuration.NumAudioOutputs = static_cast<std::int32_t>(collected.outputTable.size());
    configuration.Objects = collected.objects;
    configurations_.push_back(std::move(configuration));
}

void DspBackEnd::assignDeviceId(const std::string& name)
{
    // The id travels in one byte of the package: a larger or a repeated one
    // would address another DSP.
    const std::uint32_t id = target().platform.getDevice(name).deviceId;
    // Checked before the narrowing cast below, which would turn 256 into 0.
    if (id > 255)
        throw std::out_of_range("Device " + name + " has the id " + std::to_string(id) + ", past the largest, 255");
    for (const auto& [other, taken] : deviceIds_) {
        // The same device may be assigned again; only another name holding the same id is a
        // conflict.
        if (other != name && taken == id)
            throw std::invalid_argument("Device " + name + " has the id " + std::to_string(id) + " of device " +
                                        other);
    }
    deviceIds_[name] = static_cast<std::uint8_t>(id);
}

void DspBackEnd::noteTypeVersion(const DspObjectConfig& object, const DspCostRecord& cost)
{
    // emplace fails for a type already noted, so each type is logged once, with the version from
    // its first object, however many objects share it.
    if (!typeVersions_.emplace(object.TypeId, cost.version).second)
        return;
    const std::string head = "Resource usage for object " + object.InstanceName + " (type " + object.TypeId + ")";
    if (cost.version < DspCostRecord::kCap)
        Log::message(logger(), Log::Debug, "ResourceUsage").stream()
            << head << " has version identifier: " << cost.version;
    else
        Log::message(logger(), Log::Warning, "ResourceUsage").stream()
            << head << " does not have a version identifier. The getPoolSize function needs to be updated.";
}

// The first refused block throws and the remaining ones are not written. The optional callback
// gets the printed target after the feedback ports block is stored, and can add to the report
// ahead of the metering points.
void DspBackEnd::storeOutputBlocks(const std::function<void(const std::string& targetText)>& beforeRouter)
{
    Log::message(logger(), Log::Info, "").stream() << "Writing output...";
    const auto store = package();
    stored(writeTextBlock(store, dataBlockKeyCompilerVersion(), versionText()), dataBlockKeyCompilerVersion());
    stored(writeSrtBlock(store, dataBlockKeySrt(), configurations_), dataBlockKeySrt());
    stored(writeOutputGraphBlock(store, dataBlockKeyOutputGraph(), outputGraph()), dataBlockKeyOutputGraph());
    stored(writeDeviceIdMapBlock(store, dataBlockKeyDeviceIdMap(), deviceIds_), dataBlockKeyDeviceIdMap());
    stored(writeFeedbackPortsBlock(store, dataBlockKeyFeedbackPorts(), feedbackEnds()), dataBlockKeyFeedbackPorts());
    std::ostringstream targetText;
    target().print(targetText);
    const std::shared_ptr<CompileTarget::Router> router = target().findRouter("Router");
    if (beforeRouter)
        beforeRouter(targetText.str());
    reportMeteringPoints(report());
    std::map<std::uint32_t, std::uint32_t> sourceMap;
    for (const auto& [source, sink] : router->routes)
        sourceMap[static_cast<std::uint32_t>(source)] = static_cast<std::uint32_t>(sink);
    stored(writeRouterBlock(store, dataBlockKeyRouter(), router->name, router->kind, sourceMap), dataBlockKeyRouter());
    stored(writeMeteringPointsBlock(store, dataBlockKeyMeteringPoints(), containerOutputs()), dataBlockKeyMeteringPoints());
}

void DspBackEnd::reportDsp(std::ostream& page, const std::string& name, const ModelGraph& graph)
{
    // The drawing is made only for a page that is written.
    if (!reportEnabled())
        return;
    std::string image;
    // Draws the configuration appended last, so reportDsp must follow appendConfiguration for the
    // same device, before another device is compiled. An empty graph gets no drawing and passes an
    // empty image name on.
    if (!graph.nodes().empty())
        image = renderImage("ryn_" + name, dspConfigurationGraph(configurations_.back()), 0, "") + "." + kImageType;
    writeSignalFlowDsp(page, name, image);
}

void DspBackEnd::reportMeteringPoints(std::ostream& page) { writeMeteringPoints(page, containerOutputs()); }

// --- RYNCompiler ---

RYNCompiler::RYNCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package)
    : PipelineCompiler(log, package), DspBackEnd(log, package)
{
}

// This body has no framework to return. compileRynDsp asks for one before anything else, so with
// this body even a DSP with an empty graph fails.
IDspFramework& RYNCompiler::rynFramework()
{
    XModelException missing("Compiler dsp framework not available.");
    missing.appendLocation(kSource, __LINE__);
    throw missing;
}

void RYNCompiler::buildTarget()
{
    PipelineCompiler::buildTarget();
    buildRynTargets();
}

void RYNCompiler::buildRynTargets()
{
    compileDevices([](const std::string& kind) { return kind == "dsp"; },
                   [this](const std::string& name, CompileTarget::Device& device) {
                       // Starts empty for each device, so amounts do not carry over from one DSP
                       // to the next. It is handed to the device only after compileDsp has filled
                       // it.
                       ResourceSet usage;
                       compileDsp(name, device.graph, device, report(), usage);
                       device.setResourceUsage({name, device.capacity(), usage});
                   });
    storeOutputBlocks({});
}

void RYNCompiler::compileDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device,
                             std::ostream& report, ResourceSet& usage)
{
    compileRynDsp(name, graph, device, usage);
    reportDsp(report, name, graph);
}

void RYNCompiler::compileRynDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device,
                                ResourceSet& usage)
{
    IDspFramework& framework = rynFramework();
    DspObjects collected = collectObjects(name, graph, device, framework, {});
    const bool empty = graph.nodes().empty();
    // An empty graph gets both framing objects, with empty buffer lists; otherwise a framing
    // object is added only when its table has entries. The input object goes to the front and the
    // output object to the back, because the list is in run order.
    if (empty || !collected.inputTable.empty()) {
        DspObjectConfig input;
        input.InstanceName = "#" + name + "RynInput";
        input.TypeId = kIoType;
        input.OutputBuffers = collected.inputTable;
        collected.objects.insert(collected.objects.begin(), std::move(input));
    }
    if (empty || !collected.outputTable.empty()) {
        DspObjectConfig output;
        output.InstanceName = "#" + name + "RynOutput";
        output.TypeId = kIoType;
        output.InputBuffers = collected.outputTable;
        output.Properties.emplace("Mode", Variant(std::int32_t{1}));
        collected.objects.push_back(std::move(output));
    }
    const DspSettings settings = dspSettings();
    DspCostRecord total;
    // The framing objects are already in the list, so they are priced and version-checked like the
    // others.
    for (const DspObjectConfig& object : collected.objects) {
        const DspCostRecord cost = framework.objectCost(settings, object);
        noteTypeVersion(object, cost);
        total += cost;
    }
    // Assigned rather than added, so it replaces whatever the loop left in this field. The product
    // is formed in 64 bits: a count of 10 with blocks of 64 gives 640.
    total.wiringMemory = static_cast<std::uint64_t>(
        static_cast<std::int64_t>(DelayCompensation::checkBufferIds(graph)) * settings.blockSize);
    // The framework's own cost is charged once per DSP and not at all for an empty one, which is
    // also left out of the usage report.
    if (!empty)
        total += framework.frameworkCost(settings);
    const RequirementsPair need = requirementsOf(total);
    usage = need.first + need.second;
    if (!empty)
        reportResourceUsage(device, total, usage);
    appendConfiguration(name, collected);
}

void RYNCompiler::reportResourceUsage(const CompileTarget::Device& device, const DspCostRecord& total,
                                      const ResourceSet& usage)
{
    const std::string channel = "ResourceUsage Device:" + device.name;
    ResourceSet capacity = device.capacity();
    Resource::merge(capacity, usage);
    // The width applies to the label alone: "Cycles:" is padded to 18 characters, so after the
    // two-space indent the values line up in one column.
    auto line = [&](int level, const std::string& label, const std::string& value) {
        std::ostringstream text;
        text << "  " << std::left << std::setw(18) << label << value;
        Log::message(logger(), level, channel).stream() << text.str();
    };
    Log::message(logger(), Log::Info, channel).stream() << device.name;
    line(Log::Info, "Cycles:", formatResourceUsage(usage, capacity, "Cycles Per Second"));
    line(Log::Info, "External RAM:", formatResourceUsage(usage, capacity, "External Ram"));
    line(Log::Info, "Internal RAM:", formatResourceUsage(usage, capacity, "Internal Ram"));
    // These six lines break the memory down by purpose, as raw numbers without a capacity, and go
    // out at the compile detail level instead of Info.
    line(kCompileDetail, " - Param:  ", std::to_string(total.parameterMemory));
    line(kCompileDetail, " - Coeff:  ", std::to_string(total.coefficientMemory));
    line(kCompileDetail, " - State:  ", std::to_string(total.stateMemory));
    line(kCompileDetail, " - Scratch:", std::to_string(total.scratchMemory));
    line(kCompileDetail, " - Meter:  ", std::to_string(total.meterMemory));
    line(kCompileDetail, " - Wiring: ", std::to_string(total.wiringMemory));
    line(Log::Info, "Inputs:", formatResourceUsage(usage, capacity, "inputs"));
    line(Log::Info, "Outputs:", formatResourceUsage(usage, capacity, "outputs"));
}

// --- AecVoipCompiler ---

AecVoipCompiler::AecVoipCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package)
    : PipelineCompiler(log, package), DspBackEnd(log, package)
{
}

IDspFramework& AecVoipCompiler::aecVoipFramework()
{
    throw XModelException("Compiler dsp framework not available.");
}

void AecVoipCompiler::buildTarget()
{
    PipelineCompiler::buildTarget();
    buildAecVoipTargets();
}

void AecVoipCompiler::buildAecVoipTargets()
{
    compileDevices([](const std::string& kind) { return kind == "aec" || kind == "voip"; },
                   [this](const std::string& name, CompileTarget::Device& device) {
                       // Needed only to satisfy the shared signature: compileDsp ignores it here,
                       // and the usage already recorded on the device stays as it is.
                       ResourceSet unchanged;
                       compileDsp(name, device.graph, device, report(), unchanged);
                   });
    storeOutputBlocks([this](const std::string& targetText) {
        report() << "<h2><font face='Verdana' size='3'>Router Config</font></h2>" << std::endl;
        report() << "<pre>" << htmlText(targetText) << "</pre>" << std::endl;
    });
}

void AecVoipCompiler::compileDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device,
                                 std::ostream& report, ResourceSet&)
{
    compileAecVoipDsp(name, graph, device);
    reportDsp(report, name, graph);
}

void AecVoipCompiler::compileAecVoipDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device)
{
    const std::string kind = deviceMapEntry(name);
    // Restarts at 0 for each device and advances per processing object, so three objects on a voip
    // device get the block ids 0, 1 and 2 in run order. I/O nodes use up no number.
    std::uint16_t block = 0;
    const DspObjects collected = collectObjects(name, graph, device, aecVoipFramework(), [&](DspObjectConfig& config) {
        if (kind == "aec") {
            config.setProperty("TailLength", Variant(std::int32_t{100}));
            config.setProperty("BulkDelayTag", Variant(std::int32_t{100}));
        } else if (kind == "voip") {
            config.setProperty("voipObjBlkId", Variant(std::int32_t{block}));
            ++block;
        }
    });
    if (!graph.nodes().empty())
        reportUtilization(device);
    appendConfiguration(name, collected);
}

void AecVoipCompiler::reportUtilization(const CompileTarget::Device& device)
{
    const std::string channel = "ResourceUsage Device:" + device.name;
    ResourceSet capacity = device.capacity();
    // Read from the device instead of being summed over the objects, since this back end does not
    // price them. The amounts must therefore have been set on the device before compileDsp runs.
    const ResourceSet& usage = device.resourceUsage.utilisation;
    const std::string kind = deviceMapEntry(device.name);
    const std::string resource = kind == "aec" ? "AEC Instances" : kind == "voip" ? "Voip Instances" : "";
    Resource::merge(capacity, usage);
    auto line = [&](const std::string& label, const std::string& name) {
        std::ostringstream text;
        text << "  " << std::left << std::setw(18) << device.name << label
             << formatResourceUsage(usage, capacity, name);
        Log::message(logger(), Log::Info, channel).stream() << text.str();
    };
    Log::message(logger(), Log::Info, channel).stream() << device.name;
    line("Utilization:", resource);
    line("Inputs:", "inputs");
    line("Outputs:", "outputs");
}

} // namespace XModel
