#include "prototest/testsupport/QntldevStarter.h"
#include "transport/testsupport/FreePort.h"

#include <gtest/gtest.h>

using namespace qntltest_support;

// The conformance client against the virtual device on its example device.
TEST(QntldevRun, ConformanceSequencePassesAgainstTheExampleDevice)
{
    TempDir dir("qntldev");
    const fs::path deviceDir = dir.Path() / "device";
    const fs::path work = dir.Path() / "work";
    fs::create_directories(deviceDir);
    fs::create_directories(work);
    // Reserved machine-wide: a port made from the process id can be another
    // test program's at the same time.
    const uint16_t port = Quintrel::Testing::FreePort();
    QntldevStarter device(deviceDir, port);
    ASSERT_TRUE(device.Running()) << device.Output();

    const ClientResult run = RunClient(work, {"127.0.0.1", std::to_string(port)});
    EXPECT_EQ(device.Stop(), 0);

    EXPECT_GT(run.Results("PASS").size(), 100u) << run.Report();
    EXPECT_NE(run.Report().find("PASS [goodbye]"), std::string::npos);
    EXPECT_NE(run.output.find("QNT101I Device class OK: kel.zorva.unit740 object: Audio"), std::string::npos);
    EXPECT_TRUE(run.Results("FAIL").empty()) << run.Report();
    EXPECT_NE(run.Report().find("Passing percentage:  100%\n"), std::string::npos) << run.Report();
}
