/*
 * Fits a design to the platform's DSPs before the general pipeline packs and builds it.
 * expandDesign first refuses designs whose matrices are too large, then cuts matrices, summers and
 * adders to size, and places the VoIP and echo-canceller objects on devices of their own. Those
 * placements are recorded in the device map as "voip" or "aec", and the later steps depend on it:
 * acceptsDevice keeps other objects off these devices, compileDsp picks the compiler for a device,
 * and buildTargets writes the map into the package. A failed placement moves the compile to Failed
 * and ends the expansion early.
 */
#include "Compiler/ZorvaPlatform/ZorvaCompiler.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/GraphOutput.h"
#include "Compiler/Core/GraphUtilities.h"
#include "CompilerSurface/OutputDocuments.h"
#include "Compiler/Ryn/MatrixSplitting.h"
#include "Compiler/Ryn/SummerSplitting.h"
#include "Compiler/ZorvaPlatform/AdderSplitting.h"
#include "Compiler/ZorvaPlatform/ZorvaCostModel.h"
#include "Log/Log.h"

#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zorva {

using namespace XModel;

namespace {

// Used both as the design's block size and in the settings of the cycle estimate, so the estimate
// is made for the block size that is set.
constexpr std::int32_t kBlockSize = 32;
// The size check counts pieces with the same limit the matrices are cut by; a different limit in
// either place would make its lower bound wrong.
constexpr std::uint32_t kMaxMatrixPorts = 32;
// Also limits the adders: 32 inputs are 16 channels of two inputs each.
constexpr std::uint32_t kMaxSummerInputs = 32;
// A limit on the whole design, not on one device. The failure message in placeEchoCancellers
// spells the number out, so the two change together.
constexpr std::uint32_t kMaxEchoChannels = 64;
const std::string kMatrixMixerType = "KelZorvaMatrixMixerDA";
// The cross points of all the matrices of a design together: the split and
// every step after it work per cross point, so this bounds what a compile
// holds (the README gives the figure).
constexpr std::uint64_t kMaxDesignCrossPoints = std::uint64_t{1} << 20;
// The audio ports of the VoIP and echo-canceller objects, as their link
// nodes name them after a cut.
const std::string kVoipIn = "i_in/0";
const std::string kVoipOut = "o_out/0";
// These three end at the slash, unlike the VoIP names: placeEchoCancellers appends a running
// number, as in "i_in/0", "i_in/1".
const std::string kAecIn = "i_in/";
const std::string kAecRef = "i_ref/";
const std::string kAecOut = "o_out/";

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A node without a type gives an empty string, which matches none of the type names compared here.
std::string typeOf(const GraphNode& node) { return node.stringProperty("#TYPE", ""); }

// A device that can host the resource, with what placement has used of it.
std::vector<DeviceResourceUsage> candidatesFor(const CompileTarget::Target& target, const std::string& resource)
{
    std::vector<DeviceResourceUsage> candidates;
    for (const auto& [name, device] : target.devices) {
        // Devices that do not list the resource are left out; the others start with each of their
        // resources at zero use, in the order of the target's device map.
        const ResourceSet capacity = device->capacity();
        if (capacity.amounts.count(resource) == 0)
            continue;
        DeviceResourceUsage record{name, capacity, {}};
        for (const auto& entry : capacity.amounts)
            record.utilisation.amounts[entry.first] = 0;
        candidates.push_back(std::move(record));
    }
    return candidates;
}

// Refuses, before any matrix is cut, a design whose matrix mixers need
// more cycles than all the platform's DSPs have together, or whose matrices
// hold more cross points than a compile takes. The pieces a mixer is cut
// into cost together at least what it would as one object (each piece pays
// the fixed part again, and the summers come on top), less a cycle a piece
// for the truncation of its load: a bound that costs one formula per mixer.
void refuseOversizedMatrices(const ModelGraph& graph, const CompileTarget::Target& target, DspSettings settings,
                             const std::string& cpuResource)
{
    // The total, and the largest matrix with its figure.
    struct Sum {
        std::uint64_t total = 0;
        std::uint64_t count = 0;
        const GraphNode* largest = nullptr;
        std::uint64_t largestAmount = 0;
        void add(const GraphNode& node, std::uint64_t amount)
        {
            total += amount;
            ++count;
            // The first node is taken even when its amount is 0, and on a tie the earlier one
            // stays. The pointer refers into the graph, which must not change while the sum is in
            // use.
            if (largest == nullptr || amount > largestAmount) {
                largest = &node;
                largestAmount = amount;
            }
        }
        // Needs at least one add before it, as it reads the largest node.
        std::string largestText() const
        {
            return "'" + largest->name() + "' of " + std::to_string(largest->inputs().size()) + " x " +
                   std::to_string(largest->outputs().size()) + " cross points";
        }
    };
    Sum crossPoints;
    Sum cycles;
    for (const auto& [name, node] : graph.nodes()) {
        const std::string type = typeOf(node);
        if (type != kMatrixMixerType && type != kSourceMatrixType)
            continue;
        // Held in 64 bits so that the product of the two counts does not overflow.
        const std::uint64_t inputs = node.inputs().size();
        const std::uint64_t outputs = node.outputs().size();
        crossPoints.add(node, inputs * outputs);
        // Source matrices count towards the cross points but not towards the cycles.
        if (type != kMatrixMixerType)
            continue;
        // Both divisions round up: a 64 x 40 mixer is cut into 2 * 2 = 4 pieces and holds 2560
        // cross points.
        const std::uint64_t pieces =
            ((inputs + kMaxMatrixPorts - 1) / kMaxMatrixPorts) * ((outputs + kMaxMatrixPorts - 1) / kMaxMatrixPorts);
        const std::uint64_t whole =
            matrixMixerCycles(settings, static_cast<std::int32_t>(inputs), static_cast<std::int32_t>(outputs));
        // Guards the unsigned subtraction: a cost of 3 cycles with 4 pieces counts as 0 instead of
        // wrapping to a huge number.
        cycles.add(node, whole > pieces ? whole - pieces : 0);
    }
    double capacity = 0;
    for (const auto& [name, device] : target.devices)
        capacity += device->capacity().amount(cpuResource);
    // A design that needs exactly the capacity passes. The count test also makes sure that there
    // is a largest mixer to name in the message.
    if (cycles.count > 0 && static_cast<double>(cycles.total) > capacity) {
        std::ostringstream why;
        // With the default of six digits, a capacity in the millions could be printed rounded and
        // in exponent form.
        why.precision(15);
        why << "Design is too large to fit on available hardware: its " << cycles.count << " matrix mixer"
            << (cycles.count == 1 ? "" : "s") << " need" << (cycles.count == 1 ? "s" : "") << " at least "
            << cycles.total << " " << cpuResource << " together (the largest, " << cycles.largestText() << ", "
            << cycles.largestAmount << "), and the platform's DSPs have " << capacity;
        throw std::runtime_error(why.str());
    }
    // A total above the limit means that at least one matrix was added, so the largest one exists
    // for the text.
    if (crossPoints.total > kMaxDesignCrossPoints)
        throw std::runtime_error("Design is too large to compile: its matrices hold " +
                                 std::to_string(crossPoints.total) + " cross points together (the largest, " +
                                 crossPoints.largestText() + "), more than the limit of " +
                                 std::to_string(kMaxDesignCrossPoints));
}

// Both callers log a part before its ids and ports are written, so the text shows the graph
// without them.
void allocationLog(const std::shared_ptr<Log::Writer>& log, const std::string& device, const ModelGraph& graph)
{
    Log::message(log, Log::Info, "").stream()
        << "ZorvaCompiler is allocating a graph to device '" << device << "':\n"
        << graphText(graph, {}, {});
}

} // namespace

ZorvaCompiler::ZorvaCompiler(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package)
    : PipelineCompiler(log, package), DspBackEnd(log, package), RYNCompiler(log, package),
      AecVoipCompiler(log, package)
{
}

ZorvaCompiler::~ZorvaCompiler() = default;

// Returns false in all cases, so that a placement step can fail with a single return statement.
bool ZorvaCompiler::failPlacement(const char* stage, const std::string& message)
{
    changeState(Compiling, Failed, std::string("Failed at ") + stage + " object allocation stage: " + message);
    Log::message(logger(), Log::Error, "").stream() << message;
    return false;
}

void ZorvaCompiler::expandDesign()
{
    PipelineCompiler::expandDesign();
    setBlockSize(kBlockSize);
    ModelGraph& graph = *expandedGraph();
    // Has to run before the first split: afterwards the mixers are already pieces, and the work
    // the check is meant to avoid has been done.
    refuseOversizedMatrices(graph, target(), DspSettings{static_cast<std::int32_t>(sampleRate()), kBlockSize},
                            framework_.ryn().cpuResourceName());
    // The platform's matrix mixer is its mixer matrix, and its adder its
    // summer: the summers that add the matrix pieces' partial outputs are
    // made of adders, the one object of the platform that sums.
    splitMatrices(graph, kMaxMatrixPorts, kMaxMatrixPorts, kMatrixMixerType);
    splitMatrices(graph, kMaxMatrixPorts, kMaxMatrixPorts, kSourceMatrixType);
    splitSummers(graph, kMaxSummerInputs, logger());
    // Comes before splitAdders, so the adders made here pass through the size check too; with two
    // inputs each they are left as they are.
    summersToAdders(graph, kSummerType);
    splitAdders(graph, kMaxSummerInputs);
    // VoIP goes first, and if it fails the echo cancellers are not tried. The failure is already
    // recorded by failPlacement, so returning is enough.
    if (!placeVoip() || !placeEchoCancellers())
        return;
    // The names are gathered first and removed afterwards, because removing a node during the loop
    // would disturb the iteration over the graph's nodes.
    std::set<std::string> unmade;
    for (const auto& [name, node] : graph.nodes()) {
        if (!framework_.ryn().canCreateObject(node))
            unmade.insert(name);
    }
    for (const std::string& name : unmade) {
        graph.removeNode(name);
        Log::message(logger(), Log::Info, "").stream() << "ZorvaCompiler is removing " << name;
    }
}

bool ZorvaCompiler::placeVoip()
{
    const auto voip = extractTypeGraph(expandedGraph(), "KelZorvaVoipDA");
    GraphUtilities::GraphMap parts;
    // Objects that are connected stay together in one part, and a part is placed as a whole.
    GraphUtilities::splitComponents(*voip, parts, GraphNode::DeviceAbstraction);
    std::vector<DeviceResourceUsage> candidates = candidatesFor(target(), "Voip Instances");
    // Counts the parts over all devices and does not restart on the next one. With room for two on
    // each of two devices, three parts get ids 0 and 1 on the first device and 2 on the second.
    std::uint32_t instance = 0;
    for (const auto& [partName, part] : parts) {
        DeviceResourceUsage* chosen = nullptr;
        for (DeviceResourceUsage& candidate : candidates) {
            // First fit: a device is filled before the next one is considered.
            if (candidate.capacity.amount("Voip Instances") > candidate.utilisation.amount("Voip Instances")) {
                chosen = &candidate;
                break;
            }
        }
        if (chosen == nullptr)
            return failPlacement("VOIP", "No Target Device is available for VOIP.");
        // Each part is charged one instance, one input and one output, matching the one sink and
        // one source taken from the device below.
        for (const char* used : {"Voip Instances", "inputs", "outputs"})
            chosen->utilisation.amounts[used] += 1;
        allocationLog(logger(), chosen->name, *part);
        const auto device = target().findDevice(chosen->name);
        const std::string inPort = device->takeFreeSink();
        const std::string outPort = device->takeFreeSource();
        for (const auto& [name, node] : part->nodes()) {
            if (typeOf(node) == "KelZorvaVoipDA") {
                part->setNodeProperty(name, "#PROP/voip_id", Variant(instance));
                part->setNodeProperty(name, "#PROP/address", Variant(chosen->name));
            } else if (endsWith(name, kVoipIn)) {
                // The input's link node gets a device sink and the output's link node a device
                // source; other nodes are left as they are.
                part->setNodeProperty(name, "#PORT", Variant(inPort));
            } else if (endsWith(name, kVoipOut)) {
                part->setNodeProperty(name, "#PORT", Variant(outPort));
            }
        }
        ++instance;
        device->graph.merge(*part);
    }
    // Usage and reservation are written only after all parts are placed, so a failed placement
    // reserves no device. Candidates that got no part stay free for other objects.
    for (const DeviceResourceUsage& candidate : candidates) {
        if (candidate.utilisation.amount("Voip Instances") <= 0)
            continue;
        target().findDevice(candidate.name)->setResourceUsage(candidate);
        Log::message(logger(), Log::Info, "").stream() << "ZorvaCompiler is reserving " << candidate.name << " for VOIP";
        setDeviceMapEntry(candidate.name, "voip");
    }
    return true;
}

bool ZorvaCompiler::placeEchoCancellers()
{
    const auto aec = extractTypeGraph(expandedGraph(), "KelZorvaAecDA");
    GraphUtilities::GraphMap parts;
    GraphUtilities::splitComponents(*aec, parts, GraphNode::DeviceAbstraction);
    std::vector<DeviceResourceUsage> candidates = candidatesFor(target(), "AEC Instances");
    // Numbers the graphs, not the objects: all echo cancellers in one graph share the same id.
    std::uint32_t aecId = 0;
    std::uint32_t total = 0;
    for (const auto& [partName, part] : parts) {
        // All channels of one graph run on one device: its objects share
        // their signals, so the graph is not split across devices.
        std::uint32_t channels = 0;
        for (const auto& [name, node] : part->nodes()) {
            if (typeOf(node) != "KelZorvaAecDA")
                continue;
            const std::uint32_t n = node.property("#PROP/channels", Variant()).get<std::uint32_t>();
            // The total runs on across the graphs and is checked before the current graph is given
            // a device.
            total += n;
            if (total > kMaxEchoChannels)
                return failPlacement("AEC", "More than 64 AEC channels are not supported ");
            channels += n;
        }
        DeviceResourceUsage* chosen = nullptr;
        for (DeviceResourceUsage& candidate : candidates) {
            // The whole graph must fit into what is left. On a device with room for 8, a graph of
            // 6 channels leaves 2, so a following graph of 3 goes to a later device.
            if (candidate.capacity.amount("AEC Instances") - candidate.utilisation.amount("AEC Instances") >=
                channels) {
                chosen = &candidate;
                break;
            }
        }
        if (chosen == nullptr)
            return failPlacement("AEC", "Max AEC channels supported per AEC object instance is 8");
        chosen->utilisation.amounts["AEC Instances"] += channels;
        // A channel uses two device inputs, one for its signal and one for its reference, but a
        // single output: 6 channels take 12 inputs and 6 outputs.
        chosen->utilisation.amounts["inputs"] += 2.0 * channels;
        chosen->utilisation.amounts["outputs"] += channels;
        allocationLog(logger(), chosen->name, *part);
        const auto device = target().findDevice(chosen->name);
        std::uint32_t in = 0;
        std::uint32_t ref = 0;
        std::uint32_t out = 0;
        for (const auto& [name, node] : part->nodes()) {
            if (typeOf(node) == "KelZorvaAecDA") {
                part->setNodeProperty(name, "#PROP/aec_id", Variant(aecId));
                // The address is the name of the device the graph was placed on.
                part->setNodeProperty(name, "#PROP/address", Variant(chosen->name));
            } else if (endsWith(name, kAecIn + std::to_string(in))) {
                part->setNodeProperty(name, "#PORT", Variant(device->takeFreeSink()));
                ++in;
            } else if (endsWith(name, kAecRef + std::to_string(ref))) {
                part->setNodeProperty(name, "#PORT", Variant(device->takeFreeSink()));
                ++ref;
            } else if (endsWith(name, kAecOut + std::to_string(out))) {
                part->setNodeProperty(name, "#PORT", Variant(device->takeFreeSource()));
                ++out;
            }
        }
        ++aecId;
        device->graph.merge(*part);
    }
    // As with VoIP, devices are reserved only once all the graphs have found a place.
    for (const DeviceResourceUsage& candidate : candidates) {
        if (candidate.utilisation.amount("AEC Instances") <= 0)
            continue;
        target().findDevice(candidate.name)->setResourceUsage(candidate);
        Log::message(logger(), Log::Info, "").stream() << "ZorvaCompiler is reserving " << candidate.name << " for AEC";
        setDeviceMapEntry(candidate.name, "aec");
    }
    return true;
}

bool ZorvaCompiler::buildTargets()
{
    // The placements must be final by now, since the map is written before the pipeline builds the
    // targets. A package that refuses the block ends the build with an exception.
    if (!writeDeviceTypesBlock(package(), dataBlockKeyDeviceTypes(), deviceMap()))
        throw std::runtime_error("The compile package did not take the block " + dataBlockKeyDeviceTypes());
    return PipelineCompiler::buildTargets();
}

void ZorvaCompiler::buildTarget()
{
    PipelineCompiler::buildTarget();
    buildRynTargets();
    buildAecVoipTargets();
}

void ZorvaCompiler::compileDsp(const std::string& name, ModelGraph& graph, CompileTarget::Device& device,
                               std::ostream& report, ResourceSet& usage)
{
    // The map entry decides which compiler handles the device. For an entry of another kind
    // nothing is compiled, and the report and usage are left untouched.
    const std::string kind = deviceMapEntry(name);
    if (kind == "aec" || kind == "voip")
        AecVoipCompiler::compileDsp(name, graph, device, report, usage);
    else if (kind == "dsp")
        RYNCompiler::compileDsp(name, graph, device, report, usage);
}

bool ZorvaCompiler::acceptsDevice(const CompileTarget::Device& device, std::string& reason)
{
    // The reserved DSPs run their echo cancellers or VoIP endpoints alone:
    // packing more onto them would take what those were given.
    const std::string kind = deviceMapEntry(device.name);
    // The reason is filled in only on refusal; devices that are not reserved are judged by the
    // pipeline's own rule.
    if (kind == "aec") {
        reason = "DSP used for AEC.";
        return false;
    }
    if (kind == "voip") {
        reason = "DSP used for VOIP.";
        return false;
    }
    return PipelineCompiler::acceptsDevice(device, reason);
}

} // namespace zorva
