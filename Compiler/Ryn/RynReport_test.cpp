/*
 * Compiles a small two-DSP design with debug output switched on and checks what that leaves
 * behind: the HTML page, the drawings beside it, the log and the blocks in the package. The
 * helpers build the platform description as JSON text and the design as a graph. ReportRun does
 * the whole compile in its constructor, so a test has only to read the results. One test fixes the
 * order and wording of the page; the other follows a password property to the DSP's block and
 * checks that it stays out of the drawings, the page and the log.
 */
#include "Compiler/Ryn/DspBackEnds.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/testsupport/CopyingDot.h"
#include "Compiler/Core/testsupport/PageText.h"
#include "Log/testsupport/RecordingLog.h"
#include "Compiler/Ryn/RynDspFramework.h"
#include "CompilerSurface/testsupport/RefusingStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace RynReportTest {

using namespace XModel;

// Every "Gain" object carries its node's device-abstraction properties to
// the DSP, as a device that needs them at run time would.
class PassingFramework : public RYNDspFramework {
public:
    PassingFramework()
    {
        // The name has to equal the #TYPE that meteredDesign gives its node. Keys that start with
        // #PROP/ are copied without that prefix, so #PROP/password arrives as password, the key
        // the second test looks for; #TYPE itself is left behind.
        registerCreator("Gain", [](const GraphNode& node, const DspSettings&) {
            static const std::string prefix = "#PROP/";
            DspObjectConfig config;
            config.InstanceName = node.name();
            config.TypeId = "7";
            for (const auto& [key, value] : node.properties())
                if (key.rfind(prefix, 0) == 0)
                    config.Properties[key.substr(prefix.size())] = value;
            return config;
        });
    }
    DspCostRecord objectCost(const DspSettings&, const DspObjectConfig&) override
    {
        // The same cost for whatever object is asked about, small against the cycles and memory in
        // platformDevice. The one gain therefore fits on DSP1, and the page test can expect DSP2
        // to be empty.
        DspCostRecord cost;
        cost.cycles = 1000;
        return cost;
    }
};

class ReportingRyn : public RYNCompiler {
public:
    // PipelineCompiler and DspBackEnd are virtual bases, so this most derived class has to
    // initialise them itself; the arguments RYNCompiler would pass to them are ignored here.
    ReportingRyn(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package)
        : PipelineCompiler(log, package), DspBackEnd(log, package), RYNCompiler(log, package)
    {
    }

protected:
    // The reference stays valid for as long as the compiler does, since objects_ is its member.
    IDspFramework& rynFramework() override { return objects_; }

private:
    PassingFramework objects_;
};

std::string platformDevice(const std::string& name, unsigned id)
{
    // Port names are seen from the router: the device's input port is the router's out_ port and
    // its output port the router's in_ port. They must match the names twoDsps gives to
    // platformPort, such as out_DSP1.
    return R"({"Instance Name": ")" + name + R"(", "Model": "M", "Type": "dsp", "Device Id": )" + std::to_string(id) +
           R"(, "Input Port": "out_)" + name + R"(", "Output Port": "in_)" + name +
           R"(", "Properties": {"Cycles Per Second": "double:1000000000", "Internal Ram": "double:1000000",
           "External Ram": "double:1000000"}})";
}

std::string platformPort(const std::string& name, const std::string& direction, unsigned address)
{
    // The single resource has size 8, which is why twoDsps puts the ports of one direction at
    // addresses 0 and 8: the first covers 0 to 7 and the second starts right after it.
    return R"({"Port Name": ")" + name + R"(", "Direction": ")" + direction + R"(", "Address": )" +
           std::to_string(address) + R"(, "Port Resources": [{"Sample Rate": 48000, "Size": 8}]})";
}

// DSP1 and DSP2, each with eight inputs and outputs on the router.
std::string twoDsps()
{
    return R"({"Platform": {"Name": "R", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
        "Supported Block Sizes": [32], "FPGA": {"Instance Name": "Router", "Num Inputs": 4, "Num Outputs": 4,
        "Latency": 2, "Supported Sample Rates": [48000], "IO ports": [)" +
           platformPort("in_DSP1", "Input", 0) + "," + platformPort("in_DSP2", "Input", 8) + "," +
           platformPort("out_DSP1", "Output", 0) + "," + platformPort("out_DSP2", "Output", 8) +
           R"(]}, "Devices": [)" + platformDevice("DSP1", 1) + "," + platformDevice("DSP2", 2) + "]}}";
}

// Distinctive enough that a plain text search does not hit other output by chance.
const std::string kSecret = "Hunter2Secret";

// A container "Mix<1>" whose outputs b and a come from the two outputs of
// the gain inside it; the gain holds an account password.
ModelGraph meteredDesign()
{
    ModelGraph design;
    design.name = "metered";
    // The angle brackets are deliberate: they must come out escaped on the page but unchanged in
    // the package.
    GraphNode& mix = design.addNode("Mix<1>");
    mix.setNodeClass(GraphNode::Object);
    // b is declared before a, so a table in declaration order would differ from one sorted by
    // name.
    mix.addOutputPort({"b", GraphNodePort::kAudio});
    mix.addOutputPort({"a", GraphNodePort::kAudio});
    GraphNode& gain = design.addNode("Mix<1>/G");
    gain.setNodeClass(GraphNode::DeviceAbstraction);
    gain.setStringProperty("#TYPE", "Gain");
    gain.setStringProperty("#PROP/password", kSecret);
    gain.addOutputPort({"o1", GraphNodePort::kAudio});
    gain.addOutputPort({"o2", GraphNodePort::kAudio});
    // The wiring is crossed as well: o1 feeds b and o2 feeds a, so the row for a must show o2.
    design.connect({"Mix<1>/G", "o1"}, {"/#OUTMix<1>", "b"});
    design.connect({"Mix<1>/G", "o2"}, {"/#OUTMix<1>", "a"});
    return design;
}

// One complete compile and its results. The destructor removes the output folder, also when an
// ASSERT leaves the test early, so the files can be read only while the object lives.
struct ReportRun {
    std::shared_ptr<RefusingStore> package = std::make_shared<RefusingStore>();
    std::shared_ptr<testsupport::RecordingLog> lines = std::make_shared<testsupport::RecordingLog>();
    // The process id keeps test processes that run at the same time apart. Runs within one process
    // share the folder and so must not overlap.
    std::filesystem::path out =
        std::filesystem::path(testing::TempDir()) / ("ryn_report_" + std::to_string(::getpid()));
    testsupport::CopyingDot dot{"ryn_report"};
    std::string page;

    ReportRun()
    {
        // Files left by an earlier process with the same id would otherwise be taken for output of
        // this run.
        std::filesystem::remove_all(out);
        package->writeBlockFromString(dataBlockKeyPlatformFile(), twoDsps());
        ReportingRyn compiler(lines, package);
        compiler.setDebug(true);
        compiler.setDebugFolder(out.string());
        compiled = compiler.compileGraph(meteredDesign());
        reason = compiler.reason();
        // Read here whatever the outcome of the compile, so each test asserts compiled before it
        // trusts the page.
        page = testsupport::fileText(html() / "compile_out.html");
    }
    ~ReportRun()
    {
        // With an error code, a failed removal does not throw filesystem_error, which would end
        // the process if it left a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(out, ignored);
    }
    std::filesystem::path html() const { return out / "html"; }
    std::string block(const std::string& name) const
    {
        std::string text;
        package->readBlockToString(name, text);
        return text;
    }
    // Initialised before the constructor body runs although declared after it, so the value
    // assigned there stands.
    bool compiled = false;
    std::string reason;
};

TEST(RynReportTest, ThePageDrawsEachDspInOrderAndTablesTheMeteringPointsAfterThem)
{
    ReportRun run;
    ASSERT_TRUE(run.compiled) << run.reason << "\n" << run.lines->all();
    const std::string& page = run.page;
    // Fragments that must follow one another. The row for a is spelled out in full; for the second
    // row the ends of two cells are enough, and the closing table tag after b shows that no
    // further row follows.
    const std::vector<std::string> inOrder = {
        "<h2><font face='Verdana' size='3'>Signal Flow Diagrams</font></h2>\n",
        "DSP1<p>\n<img src='ryn_DSP1.svg' style='max-width:100%;'/><p>\n",
        "DSP2 EMPTY <p>\n",
        "<h2><font face='Verdana' size='3'>Object Output Ports (Dynamic Metering Points)</font></h2>\n"
        "<font face='Verdana' size='2'><table><tr bgcolor='silver'><th>DA</th><th>Output</th><th>Buffer</th>"
        "<th> to </th><th>Object</th><th>Output</th></tr>\n",
        // Output a first: rows go by the object's output names.
        "<tr><td bgcolor='mistyrose'><font color='maroon' size='1'>Mix&lt;1&gt;/G</font></td>"
        "<td bgcolor='mistyrose'><font color='maroon' size='1'>o2</font></td>"
        "<td bgcolor='mistyrose'><font color='maroon' size='1'>bufferid here</font></td><td>==&gt;</td>"
        "<td bgcolor='aliceblue'><font color='navy' size='1'>Mix&lt;1&gt;</font></td>"
        "<td bgcolor='aliceblue'><font color='navy' size='1'>a</font></td></tr>\n",
        ">o1</font></td>",
        ">b</font></td></tr>\n</table></font>\n",
        "<h2><font face='Verdana' size='3'>Resource Usage</font></h2>",
    };
    EXPECT_EQ(testsupport::missingInOrder(page, inOrder), "") << page;
    // The raw name anywhere on the page would mean that some spot was written without escaping.
    EXPECT_EQ(page.find("Mix<1>"), std::string::npos) << page;
    // The package's metering points are the ones the table shows.
    EXPECT_NE(run.block(dataBlockKeyMeteringPoints()).find("\"key\": \"Mix<1>\""), std::string::npos)
        << run.block(dataBlockKeyMeteringPoints());
}

TEST(RynReportTest, ThePasswordReachesTheDspButNoPictureOrPageOrLogLine)
{
    ReportRun run;
    ASSERT_TRUE(run.compiled) << run.reason;
    // The value must be present here, or the checks below would also pass for a compile that had
    // simply lost the property.
    EXPECT_NE(run.block(dataBlockKeySrt()).find("\"password\": \"string:" + kSecret + "\""), std::string::npos)
        << run.block(dataBlockKeySrt());
    ASSERT_TRUE(testsupport::CopyingDot::noDotFileLeft(run.html()));
    std::size_t masked = 0;
    bool drewTheDsp = false;
    for (const auto& [name, text] : testsupport::CopyingDot::files(run.html())) {
        EXPECT_EQ(text.find(kSecret), std::string::npos) << name;
        // Counts files, not occurrences: a drawing that shows the masked password twice still adds
        // one.
        masked += text.find("password = ********") != std::string::npos ? 1 : 0;
        drewTheDsp = drewTheDsp || (name == "ryn_DSP1.svg" && text.find("password = ********") != std::string::npos);
    }
    // Drawn, masked: the design, the expanded and per-device graphs, the
    // DSP's configuration and the compiled graph.
    EXPECT_GE(masked, 4u);
    // The count alone could be reached without the DSP's own drawing, so that file is checked by
    // name.
    EXPECT_TRUE(drewTheDsp);
    EXPECT_EQ(run.page.find(kSecret), std::string::npos);
    EXPECT_EQ(run.lines->all().find(kSecret), std::string::npos);
}

} // namespace RynReportTest
