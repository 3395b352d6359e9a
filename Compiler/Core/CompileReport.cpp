/*
 * Turns the result of a compile into JSON and log texts for the host and into pieces of an HTML
 * page written to a stream. The statistics document and the usage log line take their figures from
 * the same dspUsageRatios, while writeResourceReport works from the usage records of devices of
 * any type. The page functions share no state but the stream. writeReportHead has to come first,
 * because it opens the body and defines the script that imageTag's images call, and writeReportEnd
 * last, because it closes the page. Names pass through htmlText before they reach the page.
 */
#include "Compiler/Core/CompileReport.h"


#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace XModel {

namespace {

bool isDsp(const CompileTarget::Device& device) { return device.type == "dsp"; }


// The src attribute stands in single quotes, so an apostrophe in an image name would end it early;
// name and extension are therefore escaped together. The click handler exists only on a page begun
// with writeReportHead.
std::string imageTag(const std::string& image, const std::string& imageType)
{
    return "<img src='" + htmlText(image + "." + imageType) + "' style='max-width:100%;' onclick='toggleSize(this);'/>";
}

} // namespace

void reportLine(std::ostream& page, const std::string& text) { page << text << std::endl; }

std::string compileStatisticsJson(const CompileStatistics& statistics, const TargetDevices& devices)
{
    Json::Value root(Json::objectValue);
    // The cast picks jsoncpp's unsigned 64-bit constructor, whatever built-in type std::uint64_t
    // is on the platform.
    root["Iterations"] = Json::UInt64(statistics.iterations);
    root["Graph cuts"] = Json::UInt64(statistics.graphCuts);
    root["Compile time (seconds)"] = statistics.compileSeconds;
    root["Sample rate"] = statistics.sampleRate;
    root["Block size"] = statistics.blockSize;
    root["Latency"] = statistics.latency;
    // Flags are written as the texts "yes" and "no", not as JSON booleans, so a reader has to
    // compare strings.
    root["Feedback detected"] = statistics.feedbackDetected ? "yes" : "no";
    root["Compile status"] = statistics.status;
    root["Compile reason"] = statistics.reason;
    root["Large object nodes"] = statistics.largeObjectNodes ? "yes" : "no";

    Json::Value usage(Json::objectValue);
    // dspUsageRatios may throw here; the caller then gets no document at all, not one without the
    // usage member.
    for (const auto& [name, ratio] : dspUsageRatios(devices))
        usage[name] = ratio;
    root["DSP resource usage"] = usage;

    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, root);
}

std::vector<std::pair<std::string, double>> dspUsageRatios(const TargetDevices& devices)
{
    std::vector<std::pair<std::string, double>> ratios;
    // Summing before dividing weights a device by its size: 50 of 100 and 30 of 200 give 0.5 and
    // 0.15, but "All" is 80/300, about 0.267, and not the mean 0.325. The sums also need one unit
    // per resource across the devices.
    DeviceResourceUsage total;
    for (const auto& [name, device] : devices) {
        if (!isDsp(*device))
            continue;
        total.capacity += device->resourceUsage.capacity;
        total.utilisation += device->resourceUsage.utilisation;
        ratios.emplace_back(name, utilisationRatio(device->resourceUsage));
    }
    ratios.emplace_back("All", utilisationRatio(total));
    return ratios;
}

std::string dspUsageLine(const std::vector<std::pair<std::string, double>>& ratios)
{
    std::ostringstream line;
    // The stream's default precision of six digits applies to the ratios, so 80/300 is logged as
    // 0.266667 while the JSON keeps more digits.
    line << "DSP usage as a fraction of capacity, 1 being full (the statistics' \"DSP resource usage\"; the "
            "usage exports give 100 times it, in percent):";
    const char* separator = " ";
    for (const auto& [name, ratio] : ratios) {
        line << separator << name << " " << ratio;
        separator = ", ";
    }
    return line.str();
}

std::string latencyLine(std::int32_t latency, std::int32_t samplesPerHop)
{
    std::string line = "Latency of the chosen packing: " + std::to_string(latency) + " samples";
    // A hop length of 0 leaves out the hop part, which also keeps the division from running with a
    // zero divisor. With 388 samples and 194 per hop the line says 2 hops; a remainder would be
    // dropped by the integer division.
    if (samplesPerHop > 0)
        line += ", " + std::to_string(latency / samplesPerHop) + " device hop(s) of " + std::to_string(samplesPerHop) +
                " samples (a design that stays on one DSP makes no hop)";
    return line;
}

std::string writeResourceReport(const TargetDevices& devices, std::ostream& page)
{
    std::vector<DeviceResourceUsage> usages;
    for (const auto& entry : devices) {
        if (!entry.second->resourceUsage.capacity.amounts.empty())
            usages.push_back(entry.second->resourceUsage);
    }
    // The map hands the devices over in natural order, so byte order has to be made here, before
    // the document is built from the vector.
    std::sort(usages.begin(), usages.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    const std::string document = resourceUsageJson(usages);

    // The document is finished, so the same vector can be reordered for the page. The stable sort
    // leaves names that naturalCompare ranks equal in their byte order, which keeps the page the
    // same from run to run.
    std::stable_sort(usages.begin(), usages.end(),
                     [](const auto& a, const auto& b) { return naturalCompare(a.name, b.name) < 0; });
    DeviceResourceUsage total;
    for (const DeviceResourceUsage& usage : usages) {
        total.capacity += usage.capacity;
        total.utilisation += usage.utilisation;
    }
    // The columns come from the summed usage, not the capacity: a resource that devices offer but
    // none reports using gets neither a column nor a total bar.
    std::vector<std::string> columns;
    for (const auto& entry : total.utilisation.amounts)
        columns.push_back(entry.first);

    reportLine(page, "<h2><font face='Verdana' size='3'>Resource Usage</font></h2>");
    reportLine(page, "<table>");
    reportLine(page, "<tr>");
    reportLine(page, "<td>Device</td>");
    for (const std::string& column : columns)
        page << "<td>" << htmlText(column) << "</td>";
    reportLine(page, "</tr>");
    for (const DeviceResourceUsage& usage : usages) {
        reportLine(page, "<tr>");
        page << "<td>" << htmlText(usage.name) << "</td>";
        for (const std::string& column : columns) {
            page << "<td>";
            const auto used = usage.utilisation.amounts.find(column);
            // A device that doesn't report this resource still gets its cell, left empty, so that
            // later cells stay under their headings.
            if (used != usage.utilisation.amounts.end()) {
                const double u = used->second;
                // The bar's value is a percentage, while the text beside it is the plain amount:
                // 30 used of 200 draws 15 and prints 30.
                const double c = usage.capacity.amount(column);
                page << " <progress value='" << u / c * 100 << "' min='0' max='100' style='width:100px;'>" << u
                     << "</progress>" << u << "<br>";
            }
            page << "</td>";
        }
        reportLine(page, "</tr>");
    }
    reportLine(page, "</table>");

    reportLine(page, "<h2><font face='Verdana' size='3'>Total Resource Usage</font></h2>");
    // Starting at 0 with a strict comparison means that the first of several equal ratios gives
    // its name, and that "-" stays when nothing is in use. A ratio of 0/0 is not a number, loses
    // the comparison and is passed over.
    double maximum = 0;
    std::string maximumName = "-";
    for (const std::string& column : columns) {
        const double used = total.utilisation.amount(column);
        const double capacity = total.capacity.amount(column);
        const double ratio = used / capacity;
        if (ratio > maximum) {
            maximum = ratio;
            maximumName = column;
        }
        page << "<progress value='" << ratio * 100 << "' min='0' max='100' style='width:300px;'>" << htmlText(column)
             << "</progress> " << htmlText(column) << " " << used << "/" << capacity << "<br>";
    }
    reportLine(page, "<h2>Overall Resource Usage</h2>");
    // The whole-number part of the percentage, taken on the double so an
    // infinite ratio (a zero capacity) prints as the stream prints it.
    page << "<progress value='" << maximum * 100 << "' min='0' max='100' style='width:300px;'>Resource Usage</progress> "
         << std::trunc(maximum * 100) << "% ( Max=" << htmlText(maximumName) << ") <br>";
    // The bars above were streamed without a line end, so nothing has flushed them yet.
    page.flush();
    return document;
}

void writeReportHead(std::ostream& page, const std::string& imageType)
{
    // toggleSize reads the inline max-width that imageTag sets, so the two belong together: the
    // first click finds 100, which is below 200, and sets 400%; the next finds 400 and goes back
    // to 100%.
    static const char* const head[] = {
        "<html lang = 'en'>",
        "<head>",
        "<meta charset = 'utf-8'>",
        "<title>Compiler Output</title>",
        "<meta name = 'description' content ='Graphs'>",
        "<meta name = 'author' content = 'Velmor'>",
        "<style>",
        "* {",
        "box-sizing: border-box;",
        "}",
        ".column{",
        "    float: left;",
        "    width: 50%;",
        "    padding: 10px;",
        "}",
        ".row:after{",
        "    content: \"\";",
        "    display: table;",
        "    clear: both;",
        "}",
        "</style>",
        "<script>",
        "function toggleSize(obj) {",
        "    var mw = parseFloat(obj.style.maxWidth);",
        "    mw = (mw < 200)? 400 : 100;",
        "    obj.style.maxWidth = mw.toString()+'%';",
        "}",
        "</script>",
        "</head>",
    };
    for (const char* text : head)
        reportLine(page, text);
    // The body tag is left open for the sections that follow; writeReportEnd closes it.
    page << "<body>";
    reportLine(page, "<h1><font face='Verdana' size='5'>Graphs</font></h1>");
    writeImageSection(page, "Object Graph", "objects_graph", imageType);
}

void writeImageSection(std::ostream& page, const std::string& title, const std::string& image,
                       const std::string& imageType)
{
    reportLine(page, "<h2><font face='Verdana' size='3'>" + htmlText(title) + "</font></h2>");
    reportLine(page, "<p>" + imageTag(image, imageType) + "</p>");
}

// Until this runs the page has no closing tags, so a page without them belongs to a compile that
// hasn't reached its end.
void writeReportEnd(std::ostream& page, const std::string& image, const std::string& imageType)
{
    reportLine(page, "<h2><font face='Verdana' size='3'>Fully Compiled</font></h2>");
    reportLine(page, imageTag(image, imageType));
    reportLine(page, "</body>");
    reportLine(page, "</html>");
}

void writeSignalFlowHeading(std::ostream& page)
{
    reportLine(page, "<h2><font face='Verdana' size='3'>Signal Flow Diagrams</font></h2>");
}

// Unlike imageTag, this takes the image with its extension and path, and the image doesn't react
// to clicks.
void writeSignalFlowDsp(std::ostream& page, const std::string& dsp, const std::string& image)
{
    if (image.empty()) {
        reportLine(page, htmlText(dsp) + " EMPTY <p>");
        return;
    }
    reportLine(page, htmlText(dsp) + "<p>");
    reportLine(page, "<img src='" + htmlText(image) + "' style='max-width:100%;'/><p>");
}

void writeMeteringPoints(std::ostream& page, const MeteringPoints& points)
{
    static const std::string daCell = "<td bgcolor='mistyrose'><font color='maroon' size='1'>";
    static const std::string objectCell = "<td bgcolor='aliceblue'><font color='navy' size='1'>";
    static const std::string cellEnd = "</font></td>";
    reportLine(page, "<h2><font face='Verdana' size='3'>Object Output Ports (Dynamic Metering Points)</font></h2>");
    reportLine(page, "<font face='Verdana' size='2'><table><tr bgcolor='silver'><th>DA</th><th>Output</th>"
                     "<th>Buffer</th><th> to </th><th>Object</th><th>Output</th></tr>");
    // The left cells name the serving end and the right ones the object: output a of Mix, served
    // by port o2 of Mix/G, reads Mix/G, o2, placeholder, arrow, Mix, a. An object without outputs
    // adds no row.
    for (const auto& [object, outputs] : points) {
        for (const auto& [output, end] : outputs) {
            // No buffer number is looked up: the column only keeps the
            // table's shape.
            reportLine(page, "<tr>" + daCell + htmlText(end.nodeName()) + cellEnd + daCell + htmlText(end.port()) +
                                 cellEnd + daCell + "bufferid here" + cellEnd + "<td>==&gt;</td>" + objectCell +
                                 htmlText(object) + cellEnd + objectCell + htmlText(output) + cellEnd + "</tr>");
        }
    }
    reportLine(page, "</table></font>");
}

} // namespace XModel
