#pragma once

#include "Compiler/Core/CompileTarget.h"
#include "Compiler/Core/GraphOutput.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace XModel {


// What a compile leaves for the host besides its outputs: the statistics
// document, the resource usage of its devices, and the sections of the
// debug page ("compile_out.html") that do not belong to one pipeline step.
// The page is written into whatever stream the compiler holds; while the
// debug report is off that stream was never opened and takes nothing.

using TargetDevices = std::map<std::string, std::shared_ptr<CompileTarget::Device>, NaturalLess>;

struct CompileStatistics {
    std::uint64_t iterations = 0;
    std::uint64_t graphCuts = 0;
    double compileSeconds = 0;
    std::int32_t sampleRate = 0;
    std::int32_t blockSize = 0;
    std::int32_t latency = 0;
    bool feedbackDetected = false;
    // "Idle", "Compiling", "Aborting", "Aborted", "Completed" or "Failed".
    std::string status;
    std::string reason;
    bool largeObjectNodes = false;
};

// The statistics as a JSON text (tabs, members in name order). Its "DSP
// resource usage" holds the utilisation ratio of every device of type
// "dsp" and "All", the ratio of their summed usage to their summed
// capacity (0 without such a device). A dsp device using a resource its
// capacity lacks throws std::runtime_error "Utilization item does not
// exist in Capacity"; one resource in two units throws the sums' error.
std::string compileStatisticsJson(const CompileStatistics& statistics, const TargetDevices& devices);

// The statistics' DSP usage: (device name, utilisation ratio) of every
// device of type "dsp" in device order, then ("All", the ratio of their
// sums). Ratios are fractions of capacity, 1 being full.
std::vector<std::pair<std::string, double>> dspUsageRatios(const TargetDevices& devices);
// The log line that gives those figures with their unit.
std::string dspUsageLine(const std::vector<std::pair<std::string, double>>& ratios);
// The log line that gives the chosen packing's latency in samples and in
// device hops: the latency is always a whole number of hops.
std::string latencyLine(std::int32_t latency, std::int32_t samplesPerHop);

// The usage of every device whose capacity holds an amount, as the
// "/CompilerResources" document (devices in byte order of their names), and
// the page's usage tables (natural order) and total and overall bars.
std::string writeResourceReport(const TargetDevices& devices, std::ostream& page);

// One line of the page, flushed: the browser may read the page while the
// compile still runs.
void reportLine(std::ostream& page, const std::string& text);

// The page's head and its object-graph section.
void writeReportHead(std::ostream& page, const std::string& imageType);
// A section of one image: "<h2>" title, then the image in a paragraph.
void writeImageSection(std::ostream& page, const std::string& title, const std::string& image,
                       const std::string& imageType);
// The fully compiled graph's image and the end of the page.
void writeReportEnd(std::ostream& page, const std::string& image, const std::string& imageType);

// The signal-flow section of a DSP back end: its heading, then one piece per
// DSP: the DSP's name with the image of its configuration (a path relative
// to the page), or the name marked "EMPTY" when the image is empty (a DSP
// without objects).
void writeSignalFlowHeading(std::ostream& page);
void writeSignalFlowDsp(std::ostream& page, const std::string& dsp, const std::string& image);

// Object name -> its output -> the device-abstraction output serving it.
using MeteringPoints = std::map<std::string, std::map<std::string, GraphArcEnd>>;
// The table of the design's metering points, one row per object output in
// key order; the buffer column holds a placeholder.
void writeMeteringPoints(std::ostream& page, const MeteringPoints& points);

} // namespace XModel
