#pragma once

#include "Compiler/Core/ResourceSet.h"
#include "Compiler/Platform/PlatformSpecification.h"
#include "Graph/ModelGraph.h"

#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace XModel {

namespace Log {
class Writer;
}

namespace CompileTarget {

// A run of consecutive router ports that belongs to one device.
struct PortRange {
    std::string deviceName;
    std::uint32_t count = 0;
    std::int32_t firstDevicePort = 0;
    std::int32_t firstRouterPort = 0;
    std::string kind; // "sink" or "source"

    bool coversRouterPort(std::int64_t port) const
    {
        return port >= firstRouterPort && port < std::int64_t{firstRouterPort} + count;
    }
    bool coversDevicePort(std::int64_t port) const
    {
        return port >= firstDevicePort && port < std::int64_t{firstDevicePort} + count;
    }
    // "device:port" of a router port of this range; another port throws
    // XModelException.
    std::string portText(std::int32_t routerPort) const;
};

// The FPGA's crossbar: its ports grouped into one range per FPGA port, and
// the routes from router sinks (signals devices send) to router sources
// (signals devices receive).
class Router {
public:
    Router() = default;
    Router(std::string name, std::string kind, std::int32_t totalSinks, std::int32_t totalSources);
    virtual ~Router() = default;

    std::string name;
    std::string kind;
    std::int32_t totalSinks = 0;
    std::int32_t totalSources = 0;
    std::vector<PortRange> sinkRanges;   // by first router port
    std::vector<PortRange> sourceRanges; // by first router port
    std::map<std::int32_t, std::int32_t> routes; // router source -> router sink

    // Inserted after the ranges that start at the same port or below.
    void addSinkRange(const PortRange& range);
    void addSourceRange(const PortRange& range);
    bool hasSourceRange(const std::string& device, std::int32_t deviceSink) const;
    bool hasSinkRange(const std::string& device, std::int32_t deviceSource) const;
    // Routes the device's source to the other device's sink when both have
    // ranges here; true when it did.
    bool connect(const std::string& fromDevice, std::int32_t fromSource, const std::string& toDevice,
                 std::int32_t toSink);
    void print(std::ostream& out) const;
};

// One device of the target: its numbered ports, declared resources and the
// graph placed on it.
class Device {
public:
    Device(std::string name, std::string type, std::uint32_t id);
    virtual ~Device() = default;

    std::uint32_t deviceId = 0;
    std::string name;
    std::string type;
    std::map<std::string, std::int32_t> sinks;
    std::map<std::string, std::int32_t> sources;
    ModelGraph graph;
    std::deque<std::string> freeSinks;
    std::deque<std::string> freeSources;
    std::map<std::string, double> resources;
    std::shared_ptr<Log::Writer> logger;
    DeviceResourceUsage resourceUsage;

    void addSinks(const std::string& prefix, std::int32_t first, std::int32_t count);
    void addSources(const std::string& prefix, std::int32_t first, std::int32_t count);
    std::int32_t sinkNumber(const std::string& sink) const;
    std::int32_t sourceNumber(const std::string& source) const;
    std::string takeFreeSink();
    std::string takeFreeSource();
    std::vector<std::string> sinkNames() const;
    std::vector<std::string> sourceNames() const;
    // The declared resources with "inputs" (the sources, which feed the
    // router) and "outputs" (the sinks); no units.
    ResourceSet capacity() const;
    void setResourceUsage(const DeviceResourceUsage& usage) { resourceUsage = usage; }
};

// The platform as one compile sees it, at the compile's sample rate.
class Target {
public:
    Target();
    virtual ~Target() = default;

    std::shared_ptr<Log::Writer> logger;
    PlatformSpecification platform;
    std::map<std::string, std::shared_ptr<Device>, NaturalLess> devices;
    std::map<std::string, std::shared_ptr<Router>> routers;

    const std::string& name() const { return platform.name; }

    // Reads and validates the description, then builds the devices and the
    // FPGA router for the sample rate. A description that fails validation
    // (a port two devices share, ports of one direction overlapping) fails
    // here, before anything is routed through it.
    void load(std::istream& in, std::uint32_t sampleRate, std::shared_ptr<Log::Writer> log);
    void build(const PlatformSpecification& description, std::uint32_t sampleRate,
               std::shared_ptr<Log::Writer> log);

    std::shared_ptr<Device> findDevice(const std::string& name) const;
    std::shared_ptr<Router> findRouter(const std::string& name) const;
    void addRouter(const std::shared_ptr<Router>& router);
    // Connects a device's source to a device's sink through the first router
    // that reaches both. Unknown devices or ports, and a route that no
    // router carries, throw XModelException "Routing from '<from>' to
    // '<to>'" with the cause.
    void route(const std::string& fromPath, const std::string& toPath, const std::shared_ptr<Log::Writer>& log);
    // Warns of every I/O node whose "#PROP/path" names no port here.
    void checkRoutePaths(const ModelGraph& graph) const;
    void print(std::ostream& out) const;
};

// The packing total (requirement and reservation) of each device's record,
// in the devices' order; a device without a record throws std::out_of_range
// "invalid map<K, T> key". A record is any type with the two sets
// `requirement` and `reservation`, as the packing loop keeps them.
template <class Record>
std::vector<ResourceSet> packingTotals(const std::vector<std::shared_ptr<Device>>& devices,
                                       const std::map<std::string, Record>& records)
{
    std::vector<ResourceSet> totals;
    for (const auto& device : devices) {
        const auto it = records.find(device->name);
        if (it == records.end())
            throw std::out_of_range("invalid map<K, T> key");
        totals.push_back(packingTotal(it->second.requirement, it->second.reservation));
    }
    return totals;
}

std::string joinPath(const std::string& device, const std::string& port);
// (device, port) of "device/port"; no "/" or nothing after it throws.
std::pair<std::string, std::string> splitRoutePath(const std::string& path);

} // namespace CompileTarget

// The elements in order, the first after the prefix and the others after the
// separator, then the suffix; an empty range writes nothing at all.
std::string joinRange(const std::vector<std::string>& items, const std::string& prefix, const std::string& separator,
                      const std::string& suffix);
std::string joinRange(const std::vector<std::int32_t>& items, const std::string& prefix, const std::string& separator,
                      const std::string& suffix);

// The block sizes packing tries: the supported ones when the request is 0
// (automatic), else the request alone. A request the platform does not
// list, or a platform none of whose sizes a block can have, is refused
// with the sizes it lists.
std::vector<std::int32_t> candidateBlockSizes(std::int32_t requested, const std::vector<std::uint32_t>& supported);

} // namespace XModel
