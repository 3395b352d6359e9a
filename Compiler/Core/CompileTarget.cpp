/*
 * Models the hardware a design is compiled for: devices with numbered ports and resources, and the
 * FPGA router that joins them. Target::load parses a platform description and hands it to build,
 * which makes the devices and one router for a given sample rate; route and checkRoutePaths look
 * ports up in them and so need a finished build. Sides swap at the router: a device source feeds a
 * router sink, and a router source feeds a device sink. Port ranges translate between device and
 * router port numbers, and routes are stored in router numbers. Two free helpers join lists and
 * choose block sizes.
 */
#include "Compiler/Core/CompileTarget.h"

#include "Compiler/Core/CompilerLog.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <algorithm>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace XModel {

namespace {
constexpr const char* kCompileTargetSource = "Compiler/Core/CompileTarget";


template <class T>
std::string joinAny(const std::vector<T>& items, const std::string& prefix, const std::string& separator,
                    const std::string& suffix)
{
    // An empty list gives an empty text without prefix or suffix, not "[]". Otherwise the prefix
    // takes the separator's place before the first item: 1 and 2 with "[", ", " and "]" give "[1,
    // 2]".
    if (items.empty())
        return {};
    std::ostringstream out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out << (i == 0 ? prefix : separator) << items[i];
    out << suffix;
    return out.str();
}
} // namespace

std::string joinRange(const std::vector<std::string>& items, const std::string& prefix, const std::string& separator,
                      const std::string& suffix)
{
    return joinAny(items, prefix, separator, suffix);
}

std::string joinRange(const std::vector<std::int32_t>& items, const std::string& prefix, const std::string& separator,
                      const std::string& suffix)
{
    return joinAny(items, prefix, separator, suffix);
}

// A positive request must be on the platform's list and is then the single candidate; 0 or less
// asks for all usable sizes in the platform's order. With 32 and 64 supported, 64 gives {64}, 0
// gives {32, 64} and 48 throws. An empty platform list without a request returns an empty result,
// which the caller has to handle.
std::vector<std::int32_t> candidateBlockSizes(std::int32_t requested, const std::vector<std::uint32_t>& supported)
{
    std::vector<std::int32_t> sizes;
    std::string listed = "[";
    for (std::uint32_t size : supported) {
        // A size that a signed 32-bit number can't hold is no candidate, but it still goes into
        // the listed text so that an error shows the platform's full list.
        if (size <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
            sizes.push_back(static_cast<std::int32_t>(size));
        listed += (listed.size() > 1 ? ", " : "") + std::to_string(size);
    }
    listed += "]";
    if (requested > 0) {
        if (std::find(sizes.begin(), sizes.end(), requested) == sizes.end())
            throw XModelException("Block size " + std::to_string(requested) +
                                  " is not one of the platform's supported block sizes " + listed);
        return {requested};
    }
    // Reached without a request: the platform does list sizes, but every one of them was dropped
    // above. A platform that lists none is not an error here.
    if (sizes.empty() && !supported.empty())
        throw XModelException("None of the platform's supported block sizes " + listed +
                              " can be compiled: a block holds at most 2147483647 samples");
    return sizes;
}

namespace CompileTarget {

// splitRoutePath undoes this as long as the device name holds no slash and the port name isn't
// empty.
std::string joinPath(const std::string& device, const std::string& port) { return device + "/" + port; }

// Cuts at the first slash, so a port name may contain more of them: "DSP1/a/b" gives "DSP1" and
// "a/b". "DSP1" and "DSP1/" throw. An empty device name passes and is left for the device lookup
// to refuse.
std::pair<std::string, std::string> splitRoutePath(const std::string& path)
{
    const auto slash = path.find('/');
    if (slash == std::string::npos || slash + 1 == path.size()) {
        XModelException e("Route path ");
        e << "'" << path << "' does not have form <deviceName>/<portName>";
        e.appendLocation(kCompileTargetSource, __LINE__);
        throw e;
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

// --- PortRange and Router ---

std::string PortRange::portText(std::int32_t routerPort) const
{
    // Without this check the sum below would yield a believable name for a port that belongs to
    // another device or to none.
    if (!coversRouterPort(routerPort)) {
        XModelException e("Router port ");
        e << routerPort << " not in this router " << kind << " range, connected to device " << deviceName;
        e.appendLocation(kCompileTargetSource, __LINE__);
        throw e;
    }
    // The offset within the range is the same on both sides: if router port 16 meets device port
    // 0, router port 18 is device port 2. The sum is made in 64 bits so that it can't overflow.
    return deviceName + ":" + std::to_string(std::int64_t{firstDevicePort} + (routerPort - firstRouterPort));
}

// The totals are taken as given and are not compared with the ranges added later.
Router::Router(std::string routerName, std::string routerKind, std::int32_t sinks, std::int32_t sources)
    : name(std::move(routerName)), kind(std::move(routerKind)), totalSinks(sinks), totalSources(sources)
{
}

namespace {
void insertByFirstPort(std::vector<PortRange>& ranges, const PortRange& range)
{
    // The ranges must already be sorted by first router port, and this insertion keeps them so. A
    // range with an equal first port goes after those already there.
    const auto at = std::upper_bound(ranges.begin(), ranges.end(), range, [](const PortRange& a, const PortRange& b) {
        return a.firstRouterPort < b.firstRouterPort;
    });
    ranges.insert(at, range);
}

// Returns the first match or null. The pointer leads into the vector, so adding another range may
// leave it dangling; use it at once and don't store it.
const PortRange* deviceRange(const std::vector<PortRange>& ranges, const std::string& device, std::int32_t port)
{
    for (const PortRange& range : ranges)
        if (range.deviceName == device && range.coversDevicePort(port))
            return &range;
    return nullptr;
}

const PortRange* routerRange(const std::vector<PortRange>& ranges, std::int32_t port)
{
    for (const PortRange& range : ranges)
        if (range.coversRouterPort(port))
            return &range;
    return nullptr;
}

// The reverse of the reckoning in PortRange::portText. The device port must lie in the range, as
// this doesn't check it; callers get the range from deviceRange, which does.
std::int32_t routerPortOf(const PortRange& range, std::int32_t devicePort)
{
    return static_cast<std::int32_t>(std::int64_t{range.firstRouterPort} + (devicePort - range.firstDevicePort));
}
} // namespace

void Router::addSinkRange(const PortRange& range) { insertByFirstPort(sinkRanges, range); }
void Router::addSourceRange(const PortRange& range) { insertByFirstPort(sourceRanges, range); }

bool Router::hasSourceRange(const std::string& device, std::int32_t deviceSink) const
{
    // A device sink is fed by a router source, which is why a sink number is looked up among the
    // source ranges. hasSinkRange crosses over the same way.
    return deviceRange(sourceRanges, device, deviceSink) != nullptr;
}

bool Router::hasSinkRange(const std::string& device, std::int32_t deviceSource) const
{
    return deviceRange(sinkRanges, device, deviceSource) != nullptr;
}

bool Router::connect(const std::string& fromDevice, std::int32_t fromSource, const std::string& toDevice,
                     std::int32_t toSink)
{
    const PortRange* from = deviceRange(sinkRanges, fromDevice, fromSource);
    const PortRange* to = deviceRange(sourceRanges, toDevice, toSink);
    // Nothing has been stored yet, so a failed call leaves the routes as they were.
    if (from == nullptr || to == nullptr)
        return false;
    // Routes are keyed by the router's source, so a device sink has one feed and connecting it
    // again replaces the earlier one. The same router sink may stand behind many sources, which
    // lets one signal go to several devices.
    routes[routerPortOf(*to, toSink)] = routerPortOf(*from, fromSource);
    return true;
}

void Router::print(std::ostream& out) const
{
    out << "Sinks\n";
    for (const PortRange& r : sinkRanges)
        out << "    " << std::setw(6) << r.deviceName << " " << r.firstDevicePort << "[" << r.count << "]"
            << " -> " << std::setw(6) << r.firstRouterPort << "[" << r.count << "]\n";
    out << "Sources\n";
    for (const PortRange& r : sourceRanges)
        out << "    " << std::setw(6) << r.firstRouterPort << "[" << r.count << "]"
            << " -> " << std::setw(6) << r.deviceName << " " << r.firstDevicePort << "[" << r.count << "]\n";
    out << "Routes\n";
    for (const auto& [source, sink] : routes) {
        // A stored route is expected to lie within the ranges; one that doesn't throws here, after
        // the earlier lines have already gone to the stream.
        const PortRange* sinkRange = routerRange(sinkRanges, sink);
        if (sinkRange == nullptr)
            throw std::invalid_argument(name + ": Invalid sink ID " + std::to_string(sink));
        const PortRange* sourceRange = routerRange(sourceRanges, source);
        if (sourceRange == nullptr)
            throw std::invalid_argument(name + ": Invalid source ID " + std::to_string(source));
        out << "    " << sink << "[" << sinkRange->portText(sink) << "]"
            << " -> " << source << "[" << sourceRange->portText(source) << "]\n";
    }
}

// --- Device ---

Device::Device(std::string deviceName, std::string deviceType, std::uint32_t id)
    : deviceId(id), name(std::move(deviceName)), type(std::move(deviceType))
{
}

namespace {
// Names count from 0 while numbers count from first: "sink" with first 8 and count 2 gives sink0 =
// 8 and sink1 = 9. The free list keeps this order. Use a prefix once per side of a device, because
// a repeated name would overwrite its number and enter the free list twice.
void addPorts(std::map<std::string, std::int32_t>& ports, std::deque<std::string>& free, const std::string& prefix,
              std::int32_t first, std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string portName = prefix + std::to_string(i);
        ports[portName] = static_cast<std::int32_t>(std::int64_t{first} + i);
        free.push_back(portName);
    }
}

// Names come out in the map's text order, so sink10 stands before sink2, unlike in the free lists.
std::vector<std::string> namesOf(const std::map<std::string, std::int32_t>& ports)
{
    std::vector<std::string> out;
    for (const auto& entry : ports)
        out.push_back(entry.first);
    return out;
}
} // namespace

void Device::addSinks(const std::string& prefix, std::int32_t first, std::int32_t count)
{
    addPorts(sinks, freeSinks, prefix, first, count);
}

void Device::addSources(const std::string& prefix, std::int32_t first, std::int32_t count)
{
    addPorts(sources, freeSources, prefix, first, count);
}

std::int32_t Device::sinkNumber(const std::string& sink) const
{
    const auto it = sinks.find(sink);
    if (it == sinks.end())
        throw std::invalid_argument("Device '" + name + "': Invalid sink name: " + sink);
    return it->second;
}

std::int32_t Device::sourceNumber(const std::string& source) const
{
    const auto it = sources.find(source);
    if (it == sources.end())
        throw std::invalid_argument("Device '" + name + "': Invalid source name: " + source);
    return it->second;
}

// Hands out names in the order they were added and throws when none is left. The name stays in
// sinks, so sinkNumber still finds it afterwards. Target::route doesn't touch this list: routing
// to a sink doesn't mark it as taken.
std::string Device::takeFreeSink()
{
    if (freeSinks.empty())
        throw std::underflow_error(name + ": No free sink.");
    std::string taken = std::move(freeSinks.front());
    freeSinks.pop_front();
    return taken;
}

std::string Device::takeFreeSource()
{
    if (freeSources.empty())
        throw std::underflow_error(name + ": No free sources.");
    std::string taken = std::move(freeSources.front());
    freeSources.pop_front();
    return taken;
}

std::vector<std::string> Device::sinkNames() const { return namesOf(sinks); }
std::vector<std::string> Device::sourceNames() const { return namesOf(sources); }

ResourceSet Device::capacity() const
{
    ResourceSet set;
    set.amounts.insert(resources.begin(), resources.end());
    // The port counts are set after the resources are copied, so they replace a resource that
    // happens to be named "inputs" or "outputs".
    set.amounts["inputs"] = static_cast<double>(sources.size());
    set.amounts["outputs"] = static_cast<double>(sinks.size());
    return set;
}

// --- Target ---

namespace {

// Amounts are counted and reported as whole 64-bit numbers: one that is no
// number, below 0 or past what such a count holds describes no device.
double resourceAmount(const std::string& device, const std::string& name, const std::string& text)
{
    // The text is made up front because all the ways to fail below share it; they differ just in
    // the exception type.
    const std::string refusal =
        "Device " + device + ": resource \"" + name + "\" must be a number from 0 below 2^63, not " + text;
    // The whole text is the number: "45x" or a text property is none.
    double amount = -1.0;
    std::size_t used = 0;
    try {
        // stod reads a leading number and reports its length, and its own exceptions say nothing
        // about the device, so they are caught and thrown again with the same type and a message
        // that names it.
        amount = std::stod(text, &used);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(refusal);
    } catch (const std::out_of_range&) {
        throw std::out_of_range(refusal);
    }
    if (used != text.size())
        throw std::invalid_argument(refusal);
    // 2^63 has an exact double form, while 2^63 - 1 would round up to it; hence the limit is
    // excluded rather than the largest value included.
    constexpr double kPastLargest = 9223372036854775808.0; // 2^63
    // Written as a negated range because stod also accepts "nan": comparisons with it are false,
    // so the negation refuses it, where a test for below 0 or too large would let it through.
    if (!(amount >= 0.0 && amount < kPastLargest))
        throw std::out_of_range(refusal);
    return amount;
}

} // namespace

// platform is built from logger, so logger has to be declared first in the class: members are
// initialised in the order of their declaration, not of this list.
Target::Target() : logger(std::make_shared<Log::NullLogWriter>()), platform(logger) {}

void Target::load(std::istream& in, std::uint32_t sampleRate, std::shared_ptr<Log::Writer> log)
{
    // The parser gets a copy of the log pointer; moving it away has to wait for the last use, in
    // the call to build.
    PlatformSpecification description(log);
    description.load(in, true);
    build(description, sampleRate, std::move(log));
}

void Target::build(const PlatformSpecification& description, std::uint32_t sampleRate,
                   std::shared_ptr<Log::Writer> log)
{
    // The log is set first so that a refused sample rate is already reported to the caller's log.
    logger = std::move(log);
    // The caller may pass this target's own platform, in which case there is nothing to copy.
    if (&description != &platform)
        platform = description;
    const std::vector<std::uint32_t>& rates = platform.fpga.sampleRates;
    // Checked before any port is measured, since port sizes depend on the sample rate. On refusal
    // no device has been added, but logger and platform are already replaced.
    if (std::find(rates.begin(), rates.end(), sampleRate) == rates.end()) {
        writeCompileLog(logger, Log::Error, "Platform",
              "The platform does not support the specified sample rate: " + std::to_string(sampleRate) + "\n");
        throw std::runtime_error("The platform does not support the specified sample rate " +
                                 std::to_string(sampleRate) + "\n");
    }
    for (const DeviceSpecification& described : platform.devices) {
        auto device = std::make_shared<Device>(described.instanceName, deviceTypeToString(described.type), described.deviceId);
        // The channel count of a port at this sample rate, refused when it exceeds the signed
        // 32-bit numbers used for ports.
        const auto channels = [&](const std::string& portName) {
            const std::uint32_t n = platform.fpga.getPort(portName).getSize(sampleRate);
            if (n > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                throw std::out_of_range("Port " + portName + " has more channels than 32 bits count");
            return static_cast<std::int32_t>(n);
        };
        device->addSinks("sink", 0, channels(described.inputPort));
        device->addSources("source", 0, channels(described.outputPort));
        for (const auto& [key, value] : described.properties)
            device->resources[key] = resourceAmount(described.instanceName, key, value.toString());
        // emplace would keep the first device and silently drop the second, so a repeated name has
        // to be caught before it.
        if (devices.count(described.instanceName) != 0)
            throw std::invalid_argument("Duplicate device name: " + described.instanceName);
        device->logger = logger;
        devices.emplace(described.instanceName, std::move(device));
    }

    // The ranges are gathered first because the router's constructor wants the totals, which are
    // known only after the loop.
    std::vector<PortRange> sinkRanges, sourceRanges;
    // Summed in 64 bits so that too many channels can be detected below instead of overflowing.
    std::int64_t sinks = 0, sources = 0;
    for (const auto& entry : platform.fpga.ports) {
        const std::string& portName = entry.first;
        const AudioIOPort& port = entry.second;
        const bool input = port.direction == Direction::Input;
        if (!input && port.direction != Direction::Output)
            continue;
        // Either side of a device may name the port; the first device in the description's order
        // that does so owns it. A port without an owner makes the whole build fail.
        const auto owner = std::find_if(platform.devices.begin(), platform.devices.end(),
                                        [&](const DeviceSpecification& d) {
                                            return d.inputPort == portName || d.outputPort == portName;
                                        });
        if (owner == platform.devices.end())
            throw std::invalid_argument(portName + " not found in device list");
        PortRange range;
        range.deviceName = owner->instanceName;
        range.count = port.getSize(sampleRate);
        // Matches the 0 passed to addSinks and addSources above. Were one of them changed alone,
        // routes would lead to the wrong channels.
        range.firstDevicePort = 0;
        range.firstRouterPort = static_cast<std::int32_t>(port.address);
        // The direction is seen from the router: an Input port brings signals in and becomes a
        // sink range, an Output port a source range.
        range.kind = input ? "sink" : "source";
        (input ? sinks : sources) += range.count;
        (input ? sinkRanges : sourceRanges).push_back(range);
    }
    if (sinks > std::numeric_limits<std::int32_t>::max() || sources > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("The FPGA's ports hold more channels than 32 bits count");
    auto router = std::make_shared<Router>(platform.fpga.instanceName, "FPGA", static_cast<std::int32_t>(sinks),
                                           static_cast<std::int32_t>(sources));
    for (const PortRange& range : sinkRanges)
        router->addSinkRange(range);
    for (const PortRange& range : sourceRanges)
        router->addSourceRange(range);
    addRouter(router);
}

std::shared_ptr<Device> Target::findDevice(const std::string& deviceName) const
{
    // An unknown name throws instead of giving null, which lets callers use the result without a
    // check.
    const auto it = devices.find(deviceName);
    if (it == devices.end())
        throw std::invalid_argument("Invalid device name: " + deviceName);
    return it->second;
}

std::shared_ptr<Router> Target::findRouter(const std::string& routerName) const
{
    const auto it = routers.find(routerName);
    if (it == routers.end())
        throw std::invalid_argument("Invalid router name: " + routerName);
    return it->second;
}

void Target::addRouter(const std::shared_ptr<Router>& router)
{
    // emplace leaves an existing entry untouched and reports it, so a repeated name throws and the
    // first router stays in place.
    if (!routers.emplace(router->name, router).second)
        throw std::invalid_argument("Duplicate router name: " + router->name);
}

void Target::route(const std::string& fromPath, const std::string& toPath, const std::shared_ptr<Log::Writer>& log)
{
    // Split outside the try block, so a malformed path throws its own error without the "Routing
    // from" text around it.
    const auto [fromDevice, fromSource] = splitRoutePath(fromPath);
    const auto [toDevice, toSink] = splitRoutePath(toPath);
    // A loop back to the same device is allowed: it is logged, and the route is still made.
    if (fromDevice == toDevice)
        writeCompileLog(log, Log::Warning, "Routing",
              "sub-optimal routing: signal routed from " + fromDevice + ":" + fromSource + " back to " + toDevice + ":" +
                  toSink);
    const auto failure = [&](const std::exception& cause) {
        XModelException e("Routing from '" + fromPath + "' to '" + toPath + "'");
        e.appendCause(cause);
        e.appendLocation(kCompileTargetSource, __LINE__);
        return e;
    };
    std::int32_t n = 0, m = 0;
    try {
        n = findDevice(fromDevice)->sourceNumber(fromSource);
        m = findDevice(toDevice)->sinkNumber(toSink);
    } catch (const std::exception& cause) {
        throw failure(cause);
    }
    for (const auto& entry : routers) {
        Router& router = *entry.second;
        // Both ends must be on the same router, and the first one in the map's order that has them
        // takes the route. Having tested both ranges here, connect can't return false, so its
        // result isn't looked at.
        if (router.hasSourceRange(toDevice, m) && router.hasSinkRange(fromDevice, n)) {
            router.connect(fromDevice, n, toDevice, m);
            return;
        }
    }
    // A signal the design needs and no router carries would leave the
    // target silently incomplete.
    throw failure(std::runtime_error("No router carries " + fromDevice + ":" + fromSource + " to " + toDevice + ":" +
                                     toSink));
}

// Looks over the graph's nodes and logs a warning for each bad path instead of throwing, so one
// run shows them all. It changes nothing in the target.
void Target::checkRoutePaths(const ModelGraph& graph) const
{
    // Stands for a property that a node doesn't have. A node without a path is skipped; one with a
    // path but no type carries this text as its type and is reported as unknown.
    static const Variant marker(std::string(" < ~undefined~ > "));
    for (const auto& [nodeName, node] : graph.nodes()) {
        const std::string type = node.property("#TYPE", marker).get<std::string>();
        const Variant& pathValue = node.property("#PROP/path", marker);
        if (pathValue == marker)
            continue;
        // Declared outside the try block so that the handler can add it. It stays empty when the
        // path is malformed or the device unknown, since there are no ports to suggest then.
        std::string hint;
        try {
            const std::string path = pathValue.get<std::string>();
            const auto [deviceName, portName] = splitRoutePath(path);
            const std::shared_ptr<Device> device = findDevice(deviceName);
            const auto hintOf = [](const char* label, std::vector<std::string> names) {
                // Two names are enough to show the naming pattern: a device with many sinks gives
                // "[sink0, sink1, ...]".
                if (names.size() > 2) {
                    names.resize(2);
                    names.emplace_back("...");
                }
                return std::string(label) + joinRange(names, "[", ", ", "]");
            };
            if (type == "Sink") {
                // The hint must be set before the lookup, which is called just for the exception
                // it throws on an unknown port; its result is dropped.
                hint = hintOf("\n    valid sinks: ", device->sinkNames());
                device->sinkNumber(portName);
            } else if (type == "Source") {
                hint = hintOf("\n    valid sources: ", device->sourceNames());
                device->sourceNumber(portName);
            } else {
                throw std::runtime_error("Unknown node type: " + type);
            }
        } catch (const std::exception& e) {
            writeCompileLog(logger, Log::Warning, "#PROP/path", nodeName + " -- " + e.what() + hint);
        }
    }
}

void Target::print(std::ostream& out) const
{
    out << "Compile Target: '" << name() << "'" << std::endl;
    for (const auto& [routerName, router] : routers) {
        out << "Router: '" << routerName << "'" << std::endl;
        // Throws when a route lies outside the router's ranges, which ends the listing part way.
        router->print(out);
    }
}

} // namespace CompileTarget

} // namespace XModel
