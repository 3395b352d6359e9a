/*
 * Turns the graph of each DSP into an ordered list of object configurations with real buffer
 * numbers, and writes the results into the compile package. buildTarget lets the base pipeline run
 * first, because the device graphs, run order and buffer ids read here come from the target it
 * builds. compileDsp then handles one device at a time, adding a configuration and filling in its
 * resource usage. The blocks are written after the last device has passed, so an error in any
 * device comes before the first write here.
 */
#include "Compiler/RYN/RynCompiler.h"

#include "Compiler/BlockNames.h"
#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/OutputDocuments.h"
#include "Compiler/RYN/RynDspFramework.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <cinttypes>
#include <cmath>
#include <iomanip>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

namespace XModel {

namespace {

constexpr const char* kSource = "Compiler/RYN/RYNCompiler";
constexpr int kDetail = 200;
// Serves both to recognise I/O nodes and to label the device's combined input and output objects.
const std::string kIoType = "1001";

// Turns a refused write into an exception that names the block, which also keeps the later blocks
// from being written.
void stored(bool taken, const std::string& block)
{
    if (!taken)
        throw std::runtime_error("The compile package did not take the block " + block);
}

// A missing amount is an error, while a missing unit, looked up below, is not: the caller then
// shows the resource's name.
double amountAt(const ResourceSet& set, const std::string& name)
{
    const auto it = set.amounts.find(name);
    if (it == set.amounts.end())
        throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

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
    // With fill -1, a table of one entry and port 3, entries 1 and 2 become -1 and entry 3 takes
    // the buffer. The addition is done in size_t so that it is not held to the port's own width.
    if (table.size() <= port)
        table.resize(port + std::size_t{1}, fill);
    table[port] = buffer;
}

} // namespace

// Replaces port indices by buffer numbers in place. With in0 on buffer 7 and in1 on buffer 4,
// inputs {1, -1, 0} become {4, -1, 7}. It must run once per configuration: a second run would take
// the buffer numbers for port indices.
void resolveObjectBuffers(DspObjectConfig& config, const GraphNode& node,
                          const std::map<GraphArcEnd, std::int32_t>& inputBuffers,
                          const std::map<GraphArcEnd, std::int32_t>& outputBuffers)
{
    auto resolve = [&node](std::vector<std::int32_t>& buffers, const std::vector<GraphNodePort>& ports,
                           const std::map<GraphArcEnd, std::int32_t>& numbers, std::int32_t unconnected) {
        for (std::int32_t& entry : buffers) {
            // An entry of -1 names no port and stays as it is.
            if (entry == -1)
                continue;
            if (entry < 0 || static_cast<std::size_t>(entry) >= ports.size())
                throw std::invalid_argument("Object " + node.name() + " names port " + std::to_string(entry) +
                                            " of its " + std::to_string(ports.size()));
            const auto it = numbers.find(GraphArcEnd(node.name(), ports[static_cast<std::size_t>(entry)].name()));
            entry = it == numbers.end() ? unconnected : it->second;
        }
    };
    // A port without an arc gets -1 as an input but -2 as an output, so the two cases stay
    // distinct.
    resolve(config.InputBuffers, node.inputs(), inputBuffers, -1);
    resolve(config.OutputBuffers, node.outputs(), outputBuffers, -2);
}

// A capacity above 1024 is shown as a bar and a percentage, a smaller one as a count: 3 used of 8
// inputs without a unit reads "3 of 8 inputs". A capacity of 0 takes the count branch, so nothing
// is divided by it. Fractions are cut off, not rounded.
std::string formatResourceUsage(const ResourceSet& usage, const ResourceSet& capacity, const std::string& name)
{
    const double a = amountAt(usage, name);
    const double b = amountAt(capacity, name);
    std::string unit = unitOf(capacity, name);
    if (unit.empty())
        unit = name;
    std::string text;
    if (b > 1024)
        text = Log::progressBar(a / b) + Log::progressText(a / b) + "%";
    else
        text = std::to_string(static_cast<std::uint64_t>(a));
    return text + " of " + std::to_string(static_cast<std::uint64_t>(b)) + " " + unit;
}

RYNCompiler::RYNCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package)
    : PipelineCompiler(std::move(log), std::move(package))
{
}

// There is no framework at this level, so an override has to supply one; compileDsp asks for it
// even when the graph is empty.
IDspFramework& RYNCompiler::framework()
{
    XModelException missing("Compiler dsp framework not available.");
    missing.appendLocation(kSource, __LINE__);
    throw missing;
}

void RYNCompiler::buildTarget()
{
    // Has to come first: the loop below walks the devices and graphs of the finished target.
    PipelineCompiler::buildTarget();
    CompileTarget::Target& devices = target();
    std::set<std::uint8_t> idsTaken;
    for (const auto& [name, device] : devices.devices) {
        // Devices mapped to another kind get no configuration, no usage and no entry in the id
        // map.
        if (deviceMapEntry(name) != "dsp")
            continue;
        ResourceSet usage;
        compileDsp(name, device->graph, *device, report(), usage);
        device->setResourceUsage({name, device->capacity(), usage});
        // The id travels in one byte of the package: a larger or a repeated
        // one would address another DSP.
        const std::uint32_t id = devices.platform.getDevice(name).deviceId;
        // Checked before the cast, which would turn 256 into 0 and pass it off as a valid id.
        if (id > 255)
            throw std::out_of_range("Device " + name + " has the id " + std::to_string(id) +
                                    ", past the largest, 255");
        if (!idsTaken.insert(static_cast<std::uint8_t>(id)).second)
            throw std::invalid_argument("Device " + name + " has the id " + std::to_string(id) +
                                        " of another device");
        deviceIds_[name] = static_cast<std::uint8_t>(id);
    }
    Log::message(logger(), Log::Info, "").stream() << "Writing output...";
    const auto store = package();
    stored(writeTextBlock(store, dataBlockKeyCompilerVersion(), versionText()), dataBlockKeyCompilerVersion());
    stored(writeSrtBlock(store, dataBlockKeySrt(), configurations_), dataBlockKeySrt());
    stored(writeOutputGraphBlock(store, dataBlockKeyOutputGraph(), outputGraph()), dataBlockKeyOutputGraph());
    stored(writeDeviceIdMapBlock(store, dataBlockKeyDeviceIdMap(), deviceIds_), dataBlockKeyDeviceIdMap());
    stored(writeFeedbackPortsBlock(store, dataBlockKeyFeedbackPorts(), feedbackEnds()), dataBlockKeyFeedbackPorts());
    const std::shared_ptr<CompileTarget::Router> router = devices.findRouter("Router");
    std::map<std::uint32_t, std::uint32_t> sourceMap;
    for (const auto& [source, sink] : router->routes)
        sourceMap[static_cast<std::uint32_t>(source)] = static_cast<std::uint32_t>(sink);
    stored(writeRouterBlock(store, dataBlockKeyRouter(), router->name, router->kind, sourceMap), dataBlockKeyRouter());
    stored(writeMeteringPointsBlock(store, dataBlockKeyMeteringPoints(), meteringPoints_), dataBlockKeyMeteringPoints());
}

void RYNCompiler::compileDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device,
                             std::ostream&, ResourceSet& usage)
{
    // Sorts the nodes by their run order. A node without one counts as 0, and nodes with equal
    // numbers keep the order in which the graph lists them.
    std::multimap<long long, std::string> runOrder;
    for (const auto& [nodeName, node] : graph.nodes())
        runOrder.emplace(node.property("#ORDER", Variant(0LL)).get<long long>(), nodeName);
    const DspSettings settings{static_cast<std::int32_t>(sampleRate()), chosenBlockSize()};
    // Block size 0 is tolerated for an empty graph, which has no node to process.
    if (!graph.nodes().empty() && settings.blockSize == 0)
        throw std::invalid_argument("Using block size 0 for " + std::to_string(graph.nodes().size()) +
                                    " node(s) on device " + name);

    std::map<GraphArcEnd, std::int32_t> inputBuffer;
    std::map<GraphArcEnd, std::int32_t> outputBuffer;
    // The smallest 32-bit number marks an absent id, so that 0 and small negative numbers remain
    // distinguishable from it.
    constexpr std::int32_t kMissing = std::numeric_limits<std::int32_t>::min();
    // Buffers are noted at both ends of each arc. An output feeding several arcs is written once
    // per arc and the last number stays, so its arcs are expected to carry the same one.
    for (const auto& [end, arc] : graph.arcs()) {
        const std::int32_t number = arc.property("#BUFFER_ID", Variant(kMissing)).get<std::int32_t>();
        if (number == kMissing)
            throw std::invalid_argument("Arc found with missing buffer ID");
        inputBuffer[arc.target()] = number;
        outputBuffer[arc.source()] = number;
    }

    IDspFramework& objects = framework();
    std::vector<DspObjectConfig> list;
    // Both tables are indexed by device port and hold buffer numbers. Ports skipped over are
    // filled with 0 in the output table and with -1 in the input table.
    std::vector<std::int32_t> outputTable;
    std::vector<std::int32_t> inputTable;
    for (const auto& entry : runOrder) {
        const GraphNode& node = graph.node(entry.second);
        DspObjectConfig config = objects.createObjectConfig(node, settings);
        // Up to here the configuration holds port indices; the tables and the list below need
        // buffer numbers.
        resolveObjectBuffers(config, node, inputBuffer, outputBuffer);
        if (config.TypeId == kIoType) {
            // The largest 32-bit number stands for a missing port and so cannot itself be used as
            // one.
            const std::uint32_t port = node.property("PortID", Variant(0xFFFFFFFFu)).get<std::uint32_t>();
            if (port == 0xFFFFFFFFu)
                throw std::invalid_argument("I/O node missing port information");
            // A Sink sends out through one of the device's sources, a Source
            // receives on one of its sinks.
            if (!config.InputBuffers.empty())
                setPortEntry(outputTable, port, config.InputBuffers[0], 0, device.sources.size(), name);
            if (!config.OutputBuffers.empty())
                setPortEntry(inputTable, port, config.OutputBuffers[0], -1, device.sinks.size(), name);
            // I/O nodes are not listed one by one; their buffers end up in the two combined
            // objects added after the loop.
            continue;
        }
        // Object gain on device D1 gets the address "D1:0:0:gain:0". This reads the instance name,
        // so it has to happen before the configuration is moved into the list.
        outputGraph().setNodeProperty(node.name(),
                                      "#PROP/address", Variant(name + ":0:0:" + config.InstanceName + ":0"));
        list.push_back(std::move(config));
    }
    const bool empty = graph.nodes().empty();
    // An empty graph still gets both I/O objects, with empty tables, so its configuration is not
    // without objects.
    if (empty || !inputTable.empty()) {
        DspObjectConfig input;
        input.InstanceName = "#" + name + "RynInput";
        input.TypeId = kIoType;
        input.OutputBuffers = inputTable;
        // The input goes to the front and the output to the end, so samples arrive before the
        // first object runs and leave after the last.
        list.insert(list.begin(), std::move(input));
    }
    if (empty || !outputTable.empty()) {
        DspObjectConfig output;
        output.InstanceName = "#" + name + "RynOutput";
        output.TypeId = kIoType;
        output.InputBuffers = outputTable;
        // Input and output objects share one type id; the Mode property is set on the output
        // alone.
        output.Properties.emplace("Mode", Variant(std::int32_t{1}));
        list.push_back(std::move(output));
    }

    DspConfiguration configuration;
    configuration.ConfigName = name;
    configuration.SampleRate = settings.sampleRate;
    configuration.BlockSize = settings.blockSize;
    // The length of the table is the highest port used plus one, not the number of connected
    // ports: ports 0 and 3 give 4.
    configuration.NumAudioInputs = static_cast<std::int32_t>(inputTable.size());
    configuration.NumAudioOutputs = static_cast<std::int32_t>(outputTable.size());
    DspCostRecord total;
    for (const DspObjectConfig& object : list) {
        configuration.Objects.push_back(object);
        const DspCostRecord cost = objects.objectCost(settings, object);
        // The emplace succeeds the first time a type is met, and the map outlives this call, so a
        // type is reported once even if several devices use it.
        if (typeVersions_.emplace(object.TypeId, cost.version).second) {
            const std::string head =
                "Resource usage for object " + object.InstanceName + " (type " + object.TypeId + ")";
            // A version at or above the cap counts as no version and gives a warning instead.
            if (cost.version < DspCostRecord::kCap)
                Log::message(logger(), Log::Debug, "ResourceUsage").stream()
                    << head << " has version identifier: " << cost.version;
            else
                Log::message(logger(), Log::Warning, "ResourceUsage").stream()
                    << head << " does not have a version identifier. The getPoolSize function needs to be updated.";
        }
        total += cost;
    }
    // Replaces the wiring summed from the objects by buffers times block size. It must stand
    // before the framework's cost is added, or that cost's wiring share would be lost.
    total.wiringMemory = static_cast<std::uint64_t>(static_cast<std::int64_t>(DelayCompensation::checkBufferIds(graph)) *
                                                    settings.blockSize);
    // A device without nodes is not charged for the framework and gets no usage report.
    if (!empty)
        total += objects.frameworkCost(settings);
    const RequirementsPair need = requirementsOf(total);
    usage = need.first + need.second;
    if (!empty)
        reportResourceUsage(device, total, usage);
    configurations_.push_back(std::move(configuration));
}

void RYNCompiler::reportResourceUsage(const CompileTarget::Device& device, const DspCostRecord& total,
                                      const ResourceSet& usage)
{
    const std::string channel = "ResourceUsage Device:" + device.name;
    // A copy, so the merge below does not touch the device's own capacity. formatResourceUsage
    // throws for a name missing from either set, so both need all five resources printed here.
    ResourceSet capacity = device.capacity();
    Resource::merge(capacity, usage);
    auto line = [&](int level, const std::string& label, const std::string& value) {
        std::ostringstream text;
        // The label is padded to 18 columns so the values line up. Formatting in a separate stream
        // keeps these settings out of the log's own.
        text << "  " << std::left << std::setw(18) << label << value;
        Log::message(logger(), level, channel).stream() << text.str();
    };
    Log::message(logger(), Log::Info, channel).stream() << device.name;
    line(Log::Info, "Cycles:", formatResourceUsage(usage, capacity, "Cycles Per Second"));
    line(Log::Info, "External RAM:", formatResourceUsage(usage, capacity, "External Ram"));
    line(Log::Info, "Internal RAM:", formatResourceUsage(usage, capacity, "Internal Ram"));
    // These lines split the memory by use. They are plain numbers from the total, without a
    // capacity to compare with, and go out at the detail level.
    line(kDetail, " - Param:  ", std::to_string(total.parameterMemory));
    line(kDetail, " - Coeff:  ", std::to_string(total.coefficientMemory));
    line(kDetail, " - State:  ", std::to_string(total.stateMemory));
    line(kDetail, " - Scratch:", std::to_string(total.scratchMemory));
    line(kDetail, " - Meter:  ", std::to_string(total.meterMemory));
    line(kDetail, " - Wiring: ", std::to_string(total.wiringMemory));
    line(Log::Info, "Inputs:", formatResourceUsage(usage, capacity, "inputs"));
    line(Log::Info, "Outputs:", formatResourceUsage(usage, capacity, "outputs"));
}

} // namespace XModel
