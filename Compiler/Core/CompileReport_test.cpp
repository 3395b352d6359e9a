/*
 * Checks the report functions by their exact text, using devices built by hand and string streams
 * in place of the page. The helpers cycles and device make usage records with one resource, so
 * that expected ratios can be worked out in the head, and parsed reads the JSON back. The page
 * tests compare fragments or whole pieces of HTML, which means that a change of spacing, quoting
 * or line ends in the report shows up here as a failure.
 */
#include "Compiler/Core/CompileReport.h"

#include "Compiler/Core/testsupport/JsonText.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>
#include <stdexcept>

namespace CompileReportTest {

using XModel::Resource::Size;

// No unit is set, so sets made here can be added to each other; the test of mixed units sets its
// units itself.
Size cycles(double amount)
{
    Size set;
    set.amounts["Cycles"] = amount;
    return set;
}

// The name goes into the usage record as well as the device, because writeResourceReport sorts and
// prints by the record's name and not by the map key. The id is 1 for all devices, as no test here
// depends on it.
std::shared_ptr<XModel::CompileTarget::Device> device(const std::string& name, const std::string& type, Size capacity,
                                                      Size used)
{
    auto made = std::make_shared<XModel::CompileTarget::Device>(name, type, 1);
    made->setResourceUsage({name, std::move(capacity), std::move(used)});
    return made;
}

Json::Value parsed(const std::string& text) { return XModel::testsupport::parsedJson(text); }

TEST(CompileReportTest, StatisticsGiveEachDspItsRatioAndAllTheRatioOfTheSums)
{
    XModel::TargetDevices devices;
    devices["DSP1"] = device("DSP1", "dsp", cycles(100), cycles(50));
    devices["DSP2"] = device("DSP2", "dsp", cycles(200), cycles(30));
    // Not a DSP: neither listed nor summed, though it would raise the ratio.
    devices["FPGA"] = device("FPGA", "fpga", cycles(1), cycles(1));
    // Fields not set here keep their defaults, which is how largeObjectNodes comes out as "no"
    // below.
    XModel::CompileStatistics statistics;
    statistics.iterations = 3;
    statistics.feedbackDetected = true;
    statistics.status = "Failed";
    statistics.reason = "Compilation failed";
    const std::string text = XModel::compileStatisticsJson(statistics, devices);
    const Json::Value root = parsed(text);
    EXPECT_EQ(root["Iterations"].asUInt64(), 3u);
    EXPECT_EQ(root["Feedback detected"].asString(), "yes");
    EXPECT_EQ(root["Large object nodes"].asString(), "no");
    EXPECT_EQ(root["Compile status"].asString(), "Failed");
    EXPECT_EQ(root["Compile reason"].asString(), "Compilation failed");
    const Json::Value& usage = root["DSP resource usage"];
    EXPECT_DOUBLE_EQ(usage["DSP1"].asDouble(), 0.5);
    EXPECT_DOUBLE_EQ(usage["DSP2"].asDouble(), 0.15);
    // The sums are 50 + 30 used of 100 + 200. The mean of the two ratios would be 0.325, and
    // counting the FPGA would give 81/301, so this value tells the three ways of reckoning apart.
    EXPECT_DOUBLE_EQ(usage["All"].asDouble(), 80.0 / 300.0);
    EXPECT_FALSE(usage.isMember("FPGA"));
    // The writer's default form: tab indentation, members in name order.
    EXPECT_NE(text.find("{\n\t\"Block size\""), std::string::npos) << text;

    // Without devices "All" is still present and is 0, so a reader can rely on the member and no
    // division by an empty capacity shows through.
    EXPECT_DOUBLE_EQ(parsed(XModel::compileStatisticsJson(statistics, {}))["DSP resource usage"]["All"].asDouble(), 0.0);
}

// The log gives the statistics' usage figures with their unit, and the
// latency in samples and in device hops.
TEST(CompileReportTest, TheLogLinesGiveUsageAndLatencyWithTheirUnits)
{
    XModel::TargetDevices devices;
    devices["DSP1"] = device("DSP1", "dsp", cycles(100), cycles(75));
    devices["DSP2"] = device("DSP2", "dsp", cycles(100), cycles(25));
    devices["FPGA"] = device("FPGA", "fpga", cycles(1), cycles(1));
    // The ratios are taken directly and through the JSON, to show that the log line and the
    // statistics give the same figures.
    const auto ratios = XModel::dspUsageRatios(devices);
    const Json::Value usage = parsed(XModel::compileStatisticsJson({}, devices))["DSP resource usage"];
    ASSERT_EQ(ratios.size(), 3u);
    // Exact comparison works because 0.75, 0.25 and 0.5 have exact binary forms and so survive
    // being written and parsed.
    for (const auto& [name, ratio] : ratios)
        EXPECT_EQ(usage[name].asDouble(), ratio) << name;
    // The position is checked on the vector because a JSON object sorts its members by name, which
    // puts "All" ahead of "DSP1" and hides the order.
    EXPECT_EQ(ratios.back().first, "All");
    EXPECT_EQ(XModel::dspUsageLine(ratios),
              "DSP usage as a fraction of capacity, 1 being full (the statistics' \"DSP resource usage\"; the usage "
              "exports give 100 times it, in percent): DSP1 0.75, DSP2 0.25, All 0.5");

    // The cases cover a zero latency with a known hop length, which still prints its 0 hops, a
    // whole multiple (388 = 2 x 194), and a hop length of 0, where the hop part is left out.
    const struct {
        std::int32_t latency;
        std::int32_t perHop;
        const char* line;
    } latencies[] = {
        {0, 98, "Latency of the chosen packing: 0 samples, 0 device hop(s) of 98 samples (a design that stays on one "
                "DSP makes no hop)"},
        {388, 194, "Latency of the chosen packing: 388 samples, 2 device hop(s) of 194 samples (a design that stays "
                   "on one DSP makes no hop)"},
        {0, 0, "Latency of the chosen packing: 0 samples"},
    };
    for (const auto& c : latencies)
        EXPECT_EQ(XModel::latencyLine(c.latency, c.perHop), c.line);
}

TEST(CompileReportTest, AUsageOutsideTheCapacityOrTwoUnitsOfOneResourceFailTheStatistics)
{
    XModel::TargetDevices devices;
    // The device offers Cycles but uses Ram, so there is no capacity to divide the usage by.
    Size ram;
    ram.amounts["Ram"] = 1;
    devices["DSP1"] = device("DSP1", "dsp", cycles(100), ram);
    // A try block is used here instead of EXPECT_THROW because the message is checked too;
    // ADD_FAILURE catches the case where nothing is thrown.
    try {
        XModel::compileStatisticsJson({}, devices);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Utilization item does not exist in Capacity");
    }
    Size inKilo = cycles(10);
    inKilo.units["Cycles"] = "k";
    Size inMega = cycles(10);
    inMega.units["Cycles"] = "M";
    // Replacing DSP1 removes the Ram usage, so what is left to fail is the sum of Cycles counted
    // in "k" on one device and in "M" on the other.
    devices["DSP1"] = device("DSP1", "dsp", cycles(100), inKilo);
    devices["DSP2"] = device("DSP2", "dsp", cycles(100), inMega);
    EXPECT_THROW(XModel::compileStatisticsJson({}, devices), std::runtime_error);
}

TEST(CompileReportTest, TheBlockListsDevicesByBytesAndThePageInNaturalOrder)
{
    XModel::TargetDevices devices;
    // By bytes "DSP10" comes before "DSP2", since '1' is below '2'; in natural order 2 comes
    // before 10. The pair therefore tells the two sort orders apart.
    devices["DSP10"] = device("DSP10", "dsp", cycles(100), cycles(75.5));
    devices["DSP2"] = device("DSP2", "dsp", cycles(100), cycles(10));
    // A device without any capacity amount has nothing to report and must be missing from both the
    // document and the page.
    devices["Empty"] = device("Empty", "dsp", {}, {});
    std::ostringstream page;
    const std::string block = XModel::writeResourceReport(devices, page);
    EXPECT_LT(block.find("DSP10"), block.find("DSP2"));
    EXPECT_EQ(block.find("Empty"), std::string::npos);

    const std::string html = page.str();
    EXPECT_LT(html.find("<td>DSP2</td>"), html.find("<td>DSP10</td>"));
    EXPECT_EQ(html.find("Empty"), std::string::npos);
    EXPECT_NE(html.find(" <progress value='75.5' min='0' max='100' style='width:100px;'>75.5</progress>75.5<br></td>"),
              std::string::npos)
        << html;
    // The totals are 75.5 + 10 used of 100 + 100, a ratio of 0.4275. The bar below keeps 42.75,
    // while the printed percentage is cut to 42.
    EXPECT_NE(html.find("style='width:300px;'>Cycles</progress> Cycles 85.5/200<br>"), std::string::npos) << html;
    // The highest of the ratios, cut to its whole number.
    EXPECT_NE(html.find("<h2>Overall Resource Usage</h2>\n<progress value='42.75' min='0' max='100' "
                        "style='width:300px;'>Resource Usage</progress> 42% ( Max=Cycles) <br>"),
              std::string::npos)
        << html;
}

TEST(CompileReportTest, OverallUsageNamesNoResourceWhenNoneIsInUse)
{
    XModel::TargetDevices devices;
    // There is capacity but no usage, so the table has no resource columns and the search for the
    // highest ratio keeps its starting values.
    devices["DSP1"] = device("DSP1", "dsp", cycles(100), {});
    std::ostringstream page;
    XModel::writeResourceReport(devices, page);
    EXPECT_NE(page.str().find("</progress> 0% ( Max=-) <br>"), std::string::npos) << page.str();
}

TEST(CompileReportTest, NamesInThePageAreEscaped)
{
    XModel::TargetDevices devices;
    Size odd;
    odd.amounts["<b>"] = 1;
    // The same set serves as capacity and usage, so that the odd resource name is a valid one and
    // reaches the column headings and total bars.
    devices["A&'B"] = device("A&'B", "dsp", odd, odd);
    std::ostringstream page;
    XModel::writeResourceReport(devices, page);
    XModel::writeImageSection(page, "Device <x>", "device_graph_a'b", "svg");
    const std::string html = page.str();
    EXPECT_NE(html.find("<td>A&amp;&#39;B</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>&lt;b&gt;</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("Device &lt;x&gt;</font>"), std::string::npos) << html;
    EXPECT_NE(html.find("<img src='device_graph_a&#39;b.svg'"), std::string::npos) << html;
    // Searches the whole page, so it also covers the total bars and the name of the fullest
    // resource, which the checks above don't look at.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST(CompileReportTest, APageHasOneScriptFunctionAndEndsOnlyWhenFinished)
{
    std::ostringstream page;
    XModel::writeReportHead(page, "svg");
    const std::string head = page.str();
    // rfind with position 0 can match at the start only, which makes this a test for a prefix.
    EXPECT_EQ(head.rfind("<html lang = 'en'>\n<head>\n", 0), 0u);
    EXPECT_NE(head.find("</head>\n<body><h1><font face='Verdana' size='5'>Graphs</font></h1>\n"), std::string::npos);
    EXPECT_NE(head.find("<p><img src='objects_graph.svg' style='max-width:100%;' onclick='toggleSize(this);'/></p>\n"),
              std::string::npos);
    // The first and the last match being the same place means that the word occurs once.
    EXPECT_EQ(head.find("function "), head.rfind("function "));
    EXPECT_NE(head.find("function toggleSize(obj) {"), std::string::npos);
    EXPECT_EQ(head.find("</html>"), std::string::npos);

    XModel::writeReportEnd(page, "full_graph", "svg");
    const std::string whole = page.str();
    const std::string end = "<h2><font face='Verdana' size='3'>Fully Compiled</font></h2>\n"
                            "<img src='full_graph.svg' style='max-width:100%;' onclick='toggleSize(this);'/>\n"
                            "</body>\n</html>\n";
    // The sizes are unsigned: were the page shorter than the expected end, the subtraction below
    // would wrap and substr would throw instead of giving a readable failure.
    ASSERT_GE(whole.size(), end.size());
    EXPECT_EQ(whole.substr(whole.size() - end.size()), end);
}

TEST(CompileReportTest, SignalFlowPiecesShowEachDspsImageOrMarkItEmpty)
{
    // The cases are a DSP with an image, one without, and one whose name and image both need
    // escaping.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"DSP1", "ryn_DSP1.svg", "DSP1<p>\n<img src='ryn_DSP1.svg' style='max-width:100%;'/><p>\n"},
        {"DSP2", "", "DSP2 EMPTY <p>\n"},
        {"<b>&'", "ryn_x'.svg", "&lt;b&gt;&amp;&#39;<p>\n<img src='ryn_x&#39;.svg' style='max-width:100%;'/><p>\n"},
    };
    for (const auto& [dsp, image, text] : cases) {
        std::ostringstream page;
        XModel::writeSignalFlowDsp(page, dsp, image);
        EXPECT_EQ(page.str(), text) << dsp;
    }
    std::ostringstream heading;
    XModel::writeSignalFlowHeading(heading);
    EXPECT_EQ(heading.str(), "<h2><font face='Verdana' size='3'>Signal Flow Diagrams</font></h2>\n");
}

TEST(CompileReportTest, MeteringPointsGiveOneRowPerObjectOutputInNameOrder)
{
    const std::string head =
        "<h2><font face='Verdana' size='3'>Object Output Ports (Dynamic Metering Points)</font></h2>\n"
        "<font face='Verdana' size='2'><table><tr bgcolor='silver'><th>DA</th><th>Output</th><th>Buffer</th>"
        "<th> to </th><th>Object</th><th>Output</th></tr>\n";
    const std::string end = "</table></font>\n";
    // Builds the expected row in the order of the page's cells, with the serving end first and the
    // object second. The names must be passed in already escaped.
    const auto row = [](const std::string& da, const std::string& port, const std::string& object,
                        const std::string& output) {
        const std::string daCell = "<td bgcolor='mistyrose'><font color='maroon' size='1'>";
        const std::string objectCell = "<td bgcolor='aliceblue'><font color='navy' size='1'>";
        return "<tr>" + daCell + da + "</font></td>" + daCell + port + "</font></td>" + daCell +
               "bufferid here</font></td><td>==&gt;</td>" + objectCell + object + "</font></td>" + objectCell +
               output + "</font></td></tr>\n";
    };
    // The third case lists Mix before Amp and b before a on purpose: the expected rows are Amp,
    // Mix a, Mix b, so the order has to come from the map keys.
    const std::vector<std::pair<XModel::MeteringPoints, std::string>> cases = {
        {{}, head + end},
        // An object without outputs has no row.
        {{{"K", {}}}, head + end},
        {{{"Mix", {{"b", {"Mix/G", "o1"}}, {"a", {"Mix/G", "o2"}}}}, {"Amp", {{"out", {"Amp/V", "x"}}}}},
         head + row("Amp/V", "x", "Amp", "out") + row("Mix/G", "o2", "Mix", "a") + row("Mix/G", "o1", "Mix", "b") +
             end},
        {{{"<i>", {{"o&", {"<i>/G", "'p'"}}}}},
         head + row("&lt;i&gt;/G", "&#39;p&#39;", "&lt;i&gt;", "o&amp;") + end},
    };
    for (const auto& [points, text] : cases) {
        std::ostringstream page;
        XModel::writeMeteringPoints(page, points);
        EXPECT_EQ(page.str(), text);
    }
}

} // namespace CompileReportTest
