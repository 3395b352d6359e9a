#pragma once

#include "Compiler/Core/CompileReport.h"
#include "Compiler/Core/DspFramework.h"
#include "Log/MessageCollector.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class DataBlockProvider;

using DeviceList = std::vector<std::shared_ptr<CompileTarget::Device>>;
using GraphList = std::vector<std::shared_ptr<ModelGraph>>;
using ProgressCallback = std::function<void(const std::string&)>;

// Places graphs on device bins, as binPack does (the one used when a task
// names none): the graphs, the devices, the reservation to keep free on
// each device, the framework, the settings, the progress callback, the log
// and its channel. False when no placement was found; on success every
// device's graph holds what was placed on it.
using BinPacker = std::function<bool(GraphList& graphs, const DeviceList& devices,
                                     const std::vector<ResourceSet>& reservations, IDspFramework& framework,
                                     const DspSettings& settings, const ProgressCallback& progress,
                                     const std::shared_ptr<Log::Writer>& log, const std::string& channel)>;

// What one packing attempt for one block size ends with. Only a success has
// devices (copies carrying what was packed onto them) and a latency other
// than -1.
struct PackingSolution {
    DeviceList devices;
    std::int32_t latency = -1;
    // The last iteration that ran; 0 when none did.
    std::int32_t iterations = 0;
    std::shared_ptr<Log::MessageCollector> log;
    DspSettings settings;
};

// The reservations one attempt keeps per device from iteration to
// iteration. The device's reservation is `reservation` (the part that grows)
// plus `requirement` (the part fixed at the start), the pair the resource
// sets' packing totals add.
struct DevicePackingInfo {
    ResourceSet step;        // the least growth for a resource a device was over on
    ResourceSet reservation; // grows from iteration to iteration
    ResourceSet requirement; // fixed after the start
    ResourceSet overUse;     // by how much the device was over in the last iteration
};

struct PackingTask {
    DeviceList packable;
    // Their graphs take part in delay compensation only.
    DeviceList others;
    GraphList graphs;
    DspSettings settings;
    IDspFramework* framework = nullptr;
    std::int32_t fpgaLatency = 0;
    std::shared_ptr<Log::Writer> logger;
    // Asked with the number of the iteration that just ended (0 before the
    // first): true ends the attempt.
    std::function<bool(std::int32_t)> stopRequested;
    ProgressCallback progress;
    BinPacker pack; // binPack when empty
};

// The latency one device hop adds, in samples: the FPGA's latency and three
// blocks.
inline std::int32_t samplesPerHop(std::int32_t fpgaLatency, std::int32_t blockSize)
{
    return fpgaLatency + 3 * blockSize;
}

// Packs, compensates the latency differences between the packed graphs and
// measures each device; while one is over its resources, grows every
// device's reservation and starts again from fresh copies. Packing that
// fails, a stop request and the iteration limit end it without devices and
// with latency -1; errors of the framework, the packer and delay
// compensation pass through. Neither the task's devices nor its graphs are
// changed.
PackingSolution iterativePackAndCompensate(const PackingTask& task);

// A message goes to the logger when its channel contains "IterativePack" or
// its level is Info or higher; the others go nowhere.
std::shared_ptr<Log::Writer> makePackingLogFilter(const std::shared_ptr<Log::Writer>& logger);

using PackingTaskHandles = std::vector<std::future<PackingSolution>>;
// How many tasks have their result ready; each unfinished one is waited for
// at most a millisecond.
std::int32_t countFinishedPackingTasks(const PackingTaskHandles& tasks);
std::string packingProgressText(const PackingTaskHandles& tasks, std::int32_t finished);

struct PackingRun {
    TargetDevices* devices = nullptr;
    GraphList graphs;
    IDspFramework* framework = nullptr;
    std::vector<std::int32_t> candidates;
    bool parallel = false;
    std::int32_t sampleRate = 0;
    std::int32_t fpgaLatency = 0;
    std::shared_ptr<Log::Writer> logger;
    std::shared_ptr<DataBlockProvider> store;
    // True while the compile is being aborted.
    std::function<bool()> aborting;
    ProgressCallback progress;
    BinPacker pack; // binPack when empty
    // Whether a device takes packed graphs, with the reason when not: the
    // compiler's device check, which a platform narrows (a DSP reserved for
    // echo cancellers takes none); the framework's check when empty.
    std::function<bool(const CompileTarget::Device&, std::string&)> acceptsDevice;
};

// What packGraphs chose; both keep their values when nothing was chosen.
struct PackingChoice {
    std::int32_t blockSize = 0;
    std::int32_t latency = 0;
};

// Packs the graphs for every candidate block size (at once when parallel
// and there are several) and keeps the packing with the lowest latency, the
// earlier candidate on a tie: its latency goes to the "/Latency" block and
// each packed device's graph into the target device of its name. True when
// there was nothing to pack or a packing was stored. A refused write of the
// block, or a packed device the target lacks, throws.
bool packGraphs(const PackingRun& run, PackingChoice& choice);

} // namespace XModel
