/*
 * Packs graphs into devices for several candidate block sizes and keeps the result with the lowest
 * latency. packGraphs splits the devices into packable ones and others and builds a common task,
 * which runTasks copies for each block size, in turn or on threads. Each Attempt then repeats
 * packing, delay compensation and measuring, holding back more of the devices each round until
 * none is overfull or it is told to stop. Attempts may run side by side on the same input, so they
 * work on copies; the winner's graphs reach the caller's devices only at the end.
 */
#include "Compiler/Core/GraphPacking.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/BinPacking.h"
#include "Compiler/Core/CompilerLog.h"
#include "Compiler/Core/DelayCompensation.h"
#include "Compiler/Core/GraphUtilities.h"
#include "CompilerSurface/PackageBlocks.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>

namespace XModel {

namespace {

// The single-precision factors the reservations are taken with, so the
// amounts come out as they always have: 1% of the capacity as the least
// growth (rounded down), just under 1% as the fixed part (rounded up), 8%
// more to begin with when some graph is larger than a whole device.
constexpr double kStepFraction = 0.009999999776482582;
constexpr double kBaseFraction = 0.009999990463256836;
constexpr float kLargeGraphFraction = 0.08f;

void say(const std::shared_ptr<Log::Writer>& log, int level, const std::string& channel, const std::string& text)
{
    Log::message(log, level, channel).stream() << text;
}

// A missing amount is an error here and not zero, since the fixed part of a device's reservation
// is worked out from it.
double primaryAmount(const ResourceSet& capacity, const std::string& name)
{
    const auto it = capacity.amounts.find(name);
    if (it == capacity.amounts.end())
        throw std::runtime_error("Can't find size for resource: " + name);
    return it->second;
}

using PackingInfos = std::map<std::string, DevicePackingInfo>;

// Shares ownership of the device while pointing at its graph. Changes made through the result land
// in the device, which stays alive as long as the pointer does.
std::shared_ptr<ModelGraph> graphOf(const std::shared_ptr<CompileTarget::Device>& device)
{
    return std::shared_ptr<ModelGraph>(device, &device->graph);
}

// One block size's search. It keeps a reference to the task, which must outlive it, and serves a
// single run(): infos_ is filled once, and filling it again would be refused as duplicate names.
class Attempt {
public:
    explicit Attempt(const PackingTask& task)
        : task_(task), framework_(*task.framework),
          channel_("IterativePack BlockSize:" + std::to_string(task.settings.blockSize)),
          collector_(std::make_shared<Log::MessageCollector>()), log_(std::make_shared<Log::MultiLogWriter>()),
          pack_(task.pack ? task.pack : BinPacker(binPack))
    {
        // Each message goes to the caller's logger and to the collector, which the solution
        // carries so that packGraphs can replay it after a failure.
        log_->addWriter(task.logger);
        log_->addWriter(collector_);
    }

    PackingSolution run()
    {
        for (const auto& graph : task_.graphs) {
            if (graph->property("#FEEDBACK", Variant(std::int32_t{0})).get<std::int32_t>() != 0)
                break;
        }
        info("Starting IterativePackAndCompensate");
        perHop_ = samplesPerHop(task_.fpgaLatency, task_.settings.blockSize);
        info("Latency Samples per device hop: " + std::to_string(perHop_));
        // Has to be known before startReservations, which looks up this resource in every device's
        // capacity.
        primary_ = framework_.cpuResourceName();
        startReservations();

        PackingSolution solution;
        solution.log = collector_;
        solution.settings = task_.settings;
        // Asked before the first round too, so that an abort already requested costs no packing.
        if (task_.stopRequested(0))
            return aborted(solution);
        for (std::int32_t i = 1;; ++i) {
            solution.iterations = i;
            progress("iterate");
            info("--- Running Iteration #" + std::to_string(i) + " ---");
            GraphList graphs;
            // Every round starts from fresh copies of devices and graphs, so nothing from a failed
            // round is left over and the task's originals stay as they were. Only the reservations
            // in infos_ carry over.
            for (const auto& device : task_.packable) {
                solution.devices.push_back(std::make_shared<CompileTarget::Device>(*device));
                infos_.at(device->name).overUse = {};
            }
            for (const auto& graph : task_.graphs)
                graphs.push_back(std::make_shared<ModelGraph>(*graph));
            logFirstReservation(solution.devices);
            const std::vector<ResourceSet> reservations = CompileTarget::packingTotals(solution.devices, infos_);
            // A false from the packer ends the attempt as aborted; it is not retried with other
            // reservations.
            if (!pack_(graphs, solution.devices, reservations, framework_, task_.settings, task_.progress, log_,
                            channel_))
                return aborted(solution);
            usageTable(solution.devices, "CPU usage before delay compensation (iteration #" + std::to_string(i) + "):");
            const std::int32_t hops = compensate(solution.devices);
            usageTable(solution.devices, "CPU usage after delay compensation (iteration #" + std::to_string(i) + "):");
            // Zero or less means that no device is over its limit after the delays went in. The
            // latency is the hop count times the samples per hop: 3 hops of 96 samples would give
            // 288.
            if (measure(solution.devices) <= 0) {
                solution.latency = hops * perHop_;
                info("Succeeded after " + std::to_string(i) + " iteration(s), with a latency of " +
                     std::to_string(solution.latency));
                return solution;
            }
            // Checked after the measure, so the last permitted round can still succeed.
            if (task_.stopRequested(i))
                return aborted(solution);
            // The over-use is read by device name, so the devices may be dropped only after this
            // call. They must be dropped then, because the next round appends its copies to the
            // same list.
            grow(solution.devices);
            solution.devices.clear();
            solution.latency = -1;
            if (task_.stopRequested(i))
                return aborted(solution);
        }
    }

private:
    void info(const std::string& text) { say(log_, Log::Info, channel_, text); }
    void progress(const std::string& text)
    {
        if (task_.progress)
            task_.progress(text);
    }

    // The empty device list is what marks a failed attempt for packGraphs; the collected log stays
    // in the solution.
    PackingSolution aborted(PackingSolution& solution)
    {
        say(log_, Log::Warning, channel_, "Aborted after " + std::to_string(solution.iterations) + " iteration(s)");
        solution.devices.clear();
        solution.latency = -1;
        return solution;
    }

    // Sets up each device's record: the least growth step, the fixed requirement and, if a graph
    // is too large, a first reservation.
    void startReservations()
    {
        bool largerThanADevice = false;
        for (std::size_t at = 0; at < task_.packable.size(); ++at) {
            const auto& device = task_.packable[at];
            // The records are found by name alone, so two devices of one name would share and
            // overwrite a reservation.
            if (infos_.count(device->name) != 0)
                throw std::runtime_error("Device packing requires unique device names. Duplicate name: " +
                                         device->name);
            DevicePackingInfo& record = infos_[device->name];
            const ResourceSet capacity = device->capacity();
            // The factor lies just below 0.01, so rounding down takes one off an even result: a
            // capacity of 1000 gives 9.9999998 and a step of 9.
            record.step = capacity * kStepFraction;
            for (auto& entry : record.step.amounts)
                entry.second = std::floor(entry.second);
            // Rounded up, the same capacity of 1000 gives 10. A capacity of zero adds no
            // requirement at all.
            const double base = std::ceil(primaryAmount(capacity, primary_) * kBaseFraction);
            if (base > 0)
                record.requirement.amounts[primary_] = base;
            // The first device's bin decides for all the devices that follow. Its requirement must
            // be set by now, because the bin is made with it.
            if (at == 0)
                largerThanADevice = aGraphIsLargerThan(device, record);
            if (largerThanADevice)
                reserveFraction(record.reservation, kLargeGraphFraction, capacity, primary_);
        }
    }

    bool aGraphIsLargerThan(const std::shared_ptr<CompileTarget::Device>& device, const DevicePackingInfo& record)
    {
        const auto bin = framework_.createDeviceBin(device, record.requirement, task_.settings);
        const ResourceSet binCapacity = bin->capacity();
        for (const auto& graph : task_.graphs) {
            const RequirementsPair need = framework_.graphRequirements(*graph, task_.settings, false);
            // Unordered counts as too large as well: a need that is below the bin in one amount
            // and above it in another does not fit either.
            const int order = (need.first + need.second).compare(binCapacity);
            if (order == kLarger || order == kUnordered)
                return true;
        }
        return false;
    }

    // Logs one line at most per round, for the first device with anything held back, and then
    // stops.
    void logFirstReservation(const DeviceList& devices)
    {
        for (const auto& device : devices) {
            const DevicePackingInfo& record = infos_.at(device->name);
            const ResourceSet reservation = record.reservation + record.requirement;
            if (reservation.largest() > 0) {
                say(log_, Log::Debug, channel_, "Reservation for device " + device->name + ": " + reservation.text(0));
                return;
            }
        }
    }

    void usageTable(const DeviceList& devices, const std::string& title)
    {
        say(log_, kCompileDetail, channel_, title);
        for (const auto& device : devices) {
            if (device->graph.nodes().empty())
                continue;
            const auto it = infos_.find(device->name);
            if (it == infos_.end())
                throw std::runtime_error("No device packing info for device: " + device->name);
            // Taking the total from itself leaves a reservation of nothing, so the table shows the
            // graph's load against the device without what is held back for it.
            const ResourceSet whole = it->second.reservation + it->second.requirement;
            const auto& bin = binAfter(device, whole - whole);
            const ResourceSet capacity = bin->capacity();
            // With a capacity of 800 and 600 available this is 0.25. An overfull bin has a
            // negative amount available, so -80 gives 1.1, or 110%.
            const double used = (capacity - bin->available()).amount(primary_) / capacity.amount(primary_);
            std::ostringstream line;
            line << "Device " << std::setw(8) << device->name << ": " << Log::progressBar(used)
                 << Log::progressText(used) << "% CPU";
            say(log_, kCompileDetail, channel_, line.str());
        }
    }

    // Computes delays over all devices together but inserts them only into the graphs of this
    // attempt. Returns the hop count from which run() derives the latency.
    std::int32_t compensate(const DeviceList& devices)
    {
        info("Calculating delay compensation...");
        GraphList packed;
        for (const auto& device : devices) {
            if (!device->graph.nodes().empty())
                packed.push_back(graphOf(device));
        }
        // A second list, so that sorting by node count leaves the order of packed alone. The sort
        // is stable, and graphs of equal size keep their device order.
        GraphList all = packed;
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a->nodes().size() < b->nodes().size(); });
        // The other devices' graphs are shared by every attempt running at
        // the same time; the delay walk marks arcs, so it walks copies.
        for (const auto& device : task_.others) {
            if (!device->graph.nodes().empty())
                all.push_back(std::make_shared<ModelGraph>(device->graph));
        }
        // Both computations run over the full list before any delay is inserted, since inserting
        // changes the graphs.
        DelayCompensation::computeArcDelays(all);
        const std::int32_t hops = DelayCompensation::computeCompensation(all);
        for (const auto& graph : packed) {
            // Buffers are assigned again only for graphs that the insertion reports as changed.
            if (DelayCompensation::insertDelays(*graph, perHop_))
                DelayCompensation::allocateBuffers(*graph);
        }
        return hops;
    }

    // Stores how far each device is over its limit, for grow() to use, and returns the largest
    // excess of them all.
    double measure(const DeviceList& devices)
    {
        ResourceSet highest;
        for (const auto& device : devices) {
            DevicePackingInfo& record = infos_.at(device->name);
            // The reservation is taken out again and the fixed requirement stays. The reservation
            // steers the packer, but space held back does not make a device count as overfull.
            const ResourceSet base = (record.reservation + record.requirement) - record.reservation;
            const auto& bin = binAfter(device, base);
            // Only shortfalls remain: -12 available becomes an over-use of 12, while 5 still
            // available becomes 0.
            record.overUse = ResourceSet{}.maximum(-bin->available());
            highest = highest.maximum(record.overUse);
        }
        // The bins are kept by device address and this round's devices are about to go. A later
        // device at the same address would otherwise find a bin that is not its own.
        measured_.clear();
        return highest.largest();
    }

    // The device's bin for the usage tables and the measure, made after the
    // device's last one: delay compensation changes a few nodes of a
    // device graph at most, and the bins made of the same graph price only
    // those again.
    const std::unique_ptr<IDeviceBin>& binAfter(const std::shared_ptr<CompileTarget::Device>& device,
                                                ResourceSet reservation)
    {
        // Null on the device's first visit, which takes the plain creation below. Afterwards the
        // old bin lives until the new one has been made from it; the returned reference holds
        // until measured_ is cleared.
        std::unique_ptr<IDeviceBin>& last = measured_[device.get()];
        last = last ? framework_.createDeviceBinAfter(device, std::move(reservation), task_.settings, *last)
                    : framework_.createDeviceBin(device, std::move(reservation), task_.settings);
        return last;
    }

    // Adds the average excess of the overfull devices, plus a tenth, to every device's
    // reservation, also to those that fitted. Over by 3.2 and 20 with a step of 9, they count as 9
    // and 20: 29 / 2 * 1.1 = 15.95.
    void grow(const DeviceList& devices)
    {
        info("Preparing for another iteration...");
        ResourceSet growth;
        int count = 0;
        for (const auto& device : devices) {
            const DevicePackingInfo& record = infos_.at(device->name);
            ResourceSet over = record.overUse;
            if (over.largest() <= 0)
                continue;
            say(log_, kCompileDetail, channel_, "Device '" + device->name + "'... over-resourced by " + over.text(0.001));
            // Works on a copy, so the record keeps the measured value. The step applies only to
            // amounts that are over; a resource with room to spare gets no extra reservation.
            for (auto& [name, amount] : over.amounts) {
                amount = std::ceil(amount);
                if (amount > 0)
                    amount = std::max(amount, record.step.amount(name));
            }
            growth += over;
            ++count;
        }
        // Without an overfull device there is nothing to average, and the division below would be
        // by zero.
        if (count == 0)
            return;
        growth = growth / count * 1.1;
        for (auto& entry : infos_)
            entry.second.reservation += growth;
    }

    const PackingTask& task_;
    IDspFramework& framework_;
    const std::string channel_;
    std::shared_ptr<Log::MessageCollector> collector_;
    std::shared_ptr<Log::MultiLogWriter> log_;
    BinPacker pack_;
    std::int32_t perHop_ = 0;
    std::string primary_;
    PackingInfos infos_;
    // Each device's last bin of this iteration's usage tables and measure.
    std::map<const CompileTarget::Device*, std::unique_ptr<IDeviceBin>> measured_;
};

} // namespace

PackingSolution iterativePackAndCompensate(const PackingTask& task)
{
    return Attempt(task).run();
}

// Messages on an attempt's own channel pass at every level, because its name contains
// "IterativePack"; those of other channels pass from Info upwards.
std::shared_ptr<Log::Writer> makePackingLogFilter(const std::shared_ptr<Log::Writer>& logger)
{
    return std::make_shared<Log::FilteredLogWriter>(
        logger,
        [](const Log::Message& message) {
            return message.channel().find("IterativePack") != std::string::npos || message.level() >= Log::Info;
        },
        nullptr);
}

std::int32_t countFinishedPackingTasks(const PackingTaskHandles& tasks)
{
    std::int32_t finished = 0;
    for (const auto& task : tasks) {
        // Ready also covers a task that ended with an exception. Each unfinished task can hold the
        // count up for a millisecond.
        if (task.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
            ++finished;
    }
    return finished;
}

std::string packingProgressText(const PackingTaskHandles& tasks, std::int32_t finished)
{
    return std::to_string(finished) + " of " + std::to_string(tasks.size()) + " packing threads have ended";
}

namespace {

const char* const kChannel = "BinPacking";
// Every attempt of one run stops after this many iterations.
constexpr std::int32_t kIterationLimit = 10;

// Results come back in the order of the candidates, however the threads finish; packGraphs relies
// on that order when latencies are equal.
std::vector<PackingSolution> runTasks(const PackingRun& run, const PackingTask& common)
{
    auto taskFor = [&](std::int32_t blockSize) {
        // Each attempt gets its own copy, as the block size differs. The copy lives until the
        // attempt returns, which the reference inside Attempt needs.
        PackingTask task = common;
        task.settings.blockSize = blockSize;
        return iterativePackAndCompensate(task);
    };
    std::vector<PackingSolution> results;
    if (run.candidates.size() < 2 || !run.parallel) {
        for (std::int32_t blockSize : run.candidates)
            results.push_back(taskFor(blockSize));
        return results;
    }
    PackingTaskHandles tasks;
    // The lambda refers to run and common, so neither may go before the threads end. If get()
    // throws below, destroying the remaining futures waits for their threads first.
    for (std::int32_t blockSize : run.candidates)
        tasks.push_back(std::async(std::launch::async, taskFor, blockSize));
    say(run.logger, Log::Info, kChannel, packingProgressText(tasks, 0));
    std::int32_t finished = 0;
    // The wait grows by 50 ms for each round without news, up to 5 seconds, and drops back to 50
    // ms when a task ends.
    std::chrono::milliseconds period(50);
    while (finished < static_cast<std::int32_t>(tasks.size())) {
        // Waiting on the first unfinished task ends the period early when
        // that one finishes.
        for (const auto& task : tasks) {
            if (task.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
                task.wait_for(period);
                break;
            }
        }
        const std::int32_t now = countFinishedPackingTasks(tasks);
        if (now > finished) {
            finished = now;
            say(run.logger, Log::Info, kChannel, packingProgressText(tasks, finished));
            period = std::chrono::milliseconds(50);
        } else {
            period = std::min(period + std::chrono::milliseconds(50), std::chrono::milliseconds(5000));
        }
    }
    // get() rethrows what a task threw. With several failures, the first in candidate order is the
    // one the caller sees.
    for (auto& task : tasks)
        results.push_back(task.get());
    return results;
}

} // namespace

// Returns true with choice filled in, or false after logging why. Packing errors, a refused
// latency block and an unknown device name are thrown.
bool packGraphs(const PackingRun& run, PackingChoice& choice)
{
    IDspFramework& framework = *run.framework;
    DeviceList supported;
    DeviceList others;
    bool refusalLogged = false;
    std::vector<std::string> deviceNames;
    std::vector<std::string> leftOut; // the DSPs left out for what they lack, with why
    // Devices that are refused still go into others, because the delay computation has to see
    // their graphs.
    for (const auto& [name, device] : *run.devices) {
        std::string reason;
        const bool accepted =
            run.acceptsDevice ? run.acceptsDevice(*device, reason) : framework.validateDevice(*device, reason);
        if (accepted) {
            supported.push_back(device);
            deviceNames.push_back(name);
            continue;
        }
        others.push_back(device);
        // A DSP that was given echo cancellers or VoIP endpoints before
        // packing is compiled with the graph it holds, which needs a run
        // order and buffers as a packed one does; the placement left the
        // graph as it was cut from the design.
        const Resource::Size& used = device->resourceUsage.utilisation;
        const bool placed =
            device->type == "dsp" && (used.amount("AEC Instances") > 0 || used.amount("Voip Instances") > 0);
        if (placed)
            GraphUtilities::assignRunOrder(device->graph, "#ORDER", 1, 0);
        // These graphs do not go through packing, so their buffers are assigned here, once, before
        // the attempts start copying them.
        if (device->type == "cpu" || placed)
            DelayCompensation::allocateBuffers(device->graph);
        // A DSP left out for what it lacks leaves the design less room: a
        // compile may then fail as too large, and the host is told which
        // DSP and why. A DSP given echo cancellers or VoIP is left out on
        // purpose.
        if (device->type == "dsp" && !placed) {
            say(run.logger, Log::Warning, kChannel, "DSP " + name + " is left out of packing: " + reason);
            leftOut.push_back(name + " (" + reason + ")");
        }
        // This detail line is written for the first refused device only, while the warning above
        // comes for each DSP left out.
        if (!refusalLogged) {
            say(run.logger, kCompileDetail, kChannel, "Device " + name + " does not support " + framework.name() + ". " + reason);
            refusalLogged = true;
        }
    }
    say(run.logger, Log::Info, kChannel,
        "Packing " + std::to_string(run.graphs.size()) + " graph(s) into " + std::to_string(supported.size()) +
            " device bin(s)...");
    std::vector<std::string> graphNames;
    for (const auto& graph : run.graphs)
        graphNames.push_back(graph->name);
    if (!graphNames.empty())
        say(run.logger, kCompileDetail, kChannel, joinRange(graphNames, "Graphs: ", ", ", ""));
    if (!deviceNames.empty())
        say(run.logger, kCompileDetail, kChannel, joinRange(deviceNames, "Devices: ", ", ", ""));

    // Nothing to pack is a success, and it is tested before the device and candidate checks so
    // that their absence does not matter. The first candidate becomes the block size; no latency
    // is set or stored.
    if (run.graphs.empty()) {
        say(run.logger, Log::Info, kChannel, "No graphs to pack");
        if (!run.candidates.empty())
            choice.blockSize = run.candidates.front();
        say(run.logger, Log::Info, kChannel, "Complete");
        return true;
    }
    if (supported.empty()) {
        say(run.logger, Log::Error, kChannel, "Unable to perform bin packing.");
        return false;
    }
    if (run.candidates.empty()) {
        say(run.logger, Log::Error, kChannel, "No block size to pack for.");
        return false;
    }

    // The block size is missing here on purpose: runTasks sets it in each attempt's copy.
    PackingTask common;
    common.packable = supported;
    common.others = others;
    common.graphs = run.graphs;
    common.settings.sampleRate = run.sampleRate;
    common.framework = run.framework;
    common.fpgaLatency = run.fpgaLatency;
    common.logger = makePackingLogFilter(run.logger);
    // Attempts on threads call this at the same time, so run.aborting has to stand concurrent
    // calls. Without an abort it turns true at iteration 10, after that round has been measured.
    common.stopRequested = [&run](std::int32_t iteration) { return run.aborting() || iteration >= kIterationLimit; };
    common.progress = run.progress;
    common.pack = run.pack;
    std::vector<PackingSolution> results;
    try {
        results = runTasks(run, common);
    } catch (const std::runtime_error& refusal) {
        // A design too large for the DSPs that were packed may fit once the
        // ones left out are mended: the reason names them and what they lack.
        if (leftOut.empty())
            throw;
        // Keeps the original reason in front and adds each DSP with its own, as in "DSPs left out
        // of packing: A (reason), B (reason)."
        throw std::runtime_error(std::string(refusal.what()) +
                                 joinRange(leftOut, " DSPs left out of packing: ", ", ", "."));
    }

    // Asked before the results are looked at: after an abort even a finished attempt is not used.
    if (run.aborting()) {
        say(run.logger, Log::Error, "", "Compilation aborted");
        return false;
    }
    const PackingSolution* best = nullptr;
    std::int32_t bestLatency = INT32_MAX;
    for (const PackingSolution& result : results) {
        // The device test has to come with the latency test, since a failed attempt has latency -1
        // and would win. Strictly less keeps the earlier candidate on a tie: of 192, 128 and 128
        // the second is taken.
        if (!result.devices.empty() && result.latency < bestLatency) {
            best = &result;
            bestLatency = result.latency;
        }
    }
    if (best == nullptr) {
        // There is a result for every candidate and at least one candidate, so front() exists.
        // Only the first candidate's log is replayed.
        if (run.logger)
            results.front().log->replayInto(*run.logger);
        return false;
    }
    say(run.logger, Log::Info, kChannel,
        "Optimal block size is " + std::to_string(best->settings.blockSize) + " with a latency of " +
            std::to_string(best->latency));
    // Stored before any graph is handed over, so a refusal here leaves the packable devices as
    // they were.
    if (!writeLatency(run.store, best->latency))
        throw std::runtime_error("The compile package did not take the block " + dataBlockKeyLatency());
    for (const auto& packed : best->devices) {
        // The attempts packed copies, so the graphs are brought back by name. A device's name must
        // therefore be its key in the caller's map.
        const auto target = run.devices->find(packed->name);
        if (target == run.devices->end())
            throw std::invalid_argument("packed device not found in device map");
        target->second->graph = packed->graph;
    }
    choice.blockSize = best->settings.blockSize;
    choice.latency = best->latency;
    say(run.logger, Log::Info, kChannel, "Complete");
    return true;
}

} // namespace XModel
