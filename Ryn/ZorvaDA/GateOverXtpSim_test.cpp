#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"

#include "Ryn/RynDACommon/testsupport/DeviceThread.h"
#include "Ryn/RynDACommon/testsupport/Eventually.h"
#include "Ryn/RynDACommon/testsupport/SimRynHost.h"
#include "Ryn/RynDACommon/testsupport/UdpXtpLink.h"
#include "Ryn/RynDACommon/testsupport/XtpFrameView.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

using ryntest::eventually;

using Owner = ryntest::RecordingOwner;

// A gate of two sets on device 2 of a host whose link is an xtp-sim
// process; the gate and every XTP handler run on one device thread.
struct GateOverSim : ::testing::Test {
    std::unique_ptr<ryntest::XtpSimProcess> sim;
    // The transport's clock: it moves only when a test moves it.
    const ryn::XtpTransport::Clock::time_point clockStart = ryn::XtpTransport::Clock::now();
    std::atomic<int> secondsLater{0};
    ryntest::SimRynHost host{nullptr, ryn::XtpTransport::Limits{2000ms, 256, [this] {
                                                          return clockStart + std::chrono::seconds(secondsLater.load());
                                                      }}};
    ryntest::DeviceThread device;
    std::unique_ptr<ryntest::UdpXtpLink> link;
    Owner owner;
    std::unique_ptr<zorva::DA_KelZorvaGate> gate;

    void start(const char* mode)
    {
        sim = std::make_unique<ryntest::XtpSimProcess>(XTP_SIM_PATH, mode);
        host.deviceIds["dev"] = 2;
        host.objects[{2, "gate1"}] = 0x0102;
        host.addresses["/dev/po/gate"] = "dev:0:1:gate1:0";
        host.transport().setDispatcher(
            [this](std::uint8_t, std::function<void()> work) { device.post(std::move(work)); });
        link = std::make_unique<ryntest::UdpXtpLink>(host.transport(), 2, sim->port());
        device.run([this] {
            gate = std::make_unique<zorva::DA_KelZorvaGate>(&host, 3, "gate", nullptr);
            gate->setParentPO(&owner);
            gate->setProperty("sets", XModel::AnyValue(2u));
            gate->resizeParameters();
            gate->initialize();
            gate->setParameterNumber(0, -42.0, {1, 0});
            gate->setParameterNumber(2, 0.5, {1, 0});
            gate->setParameterNumber(6, 1.0, {1, 0});
        });
    }
    void TearDown() override
    {
        if (gate)
            device.run([this] { gate.reset(); });
        link.reset();
        host.transport().expire(ryn::XtpTransport::Clock::now() + 1h);
        device.run([] {});
    }
    std::vector<float> readBack(std::uint8_t words)
    {
        std::promise<std::vector<float>> got;
        auto future = got.get_future();
        ryn::XtpAddress a = device.run([this] { return gate->address(); });
        host.transport().readWords(ryn::XtpMessageId::Read, a, words,
                                   [&got](const std::vector<float>& w, std::exception_ptr e) {
                                       if (e)
                                           got.set_exception(e);
                                       else
                                           got.set_value(w);
                                   });
        return future.get();
    }
};

TEST_F(GateOverSim, AfterActivationTheObjectHoldsTheGatesWords)
{
    start("normal");
    device.run([this] { gate->sendAllParameters(); });
    ASSERT_TRUE(eventually([this] { return host.transport().pendingCount() == 0; }));
    const std::vector<float> words = readBack(8);
    // Set 1 was written last: threshold, attack, release, hold (ms), range,
    // ratio, bypass, look-ahead (ms).
    const std::vector<float> expected{-42.0f, 20.0f, 500.0f, 0.0f, 4.0f, 100.0f, 1.0f, 0.0f};
    EXPECT_EQ(words, expected);
    EXPECT_EQ(host.transport().failedHandlerCount(), 0u);
}

TEST_F(GateOverSim, APollUpdatesTheMetersAndTheParent)
{
    start("normal");
    device.run([this] { gate->sendAllParameters(); });
    ASSERT_TRUE(eventually([this] { return host.transport().pendingCount() == 0; }));
    device.run([this] {
        owner.handed.clear();
        gate->poll(100);
    });
    ASSERT_TRUE(eventually([this] { return device.run([this] { return gate->meters()[1] != 0.0f; }); }));
    device.run([this] {
        EXPECT_EQ(gate->meters(), (std::vector<float>{-42.0f, 20.0f, 500.0f, 0.0f}));
        gate->onParameterChanged(gate->getParameter(9), {0, 0});
        // The larger of the two sets' level words, limited to 20.
        EXPECT_DOUBLE_EQ(gate->getParameter(9).getAsDouble({0, 0}), 20.0);
    });
}

TEST_F(GateOverSim, KillingTheSimulatorCrashesNothingAndPurgesWhatIsPending)
{
    start("never");
    device.run([this] {
        gate->sendAllParameters();
        gate->poll(0);
    });
    ASSERT_TRUE(eventually([this] { return host.transport().pendingCount() == 19; })) << "18 writes and one read";
    sim->kill();
    device.run([this] { gate->setParameterNumber(4, 9.0, {0, 0}); });
    // The link may have been told the peer is gone (a refused datagram)
    // and purged already; what is left goes at its deadline.
    host.transport().expire(ryn::XtpTransport::Clock::now() + 1h);
    EXPECT_EQ(host.transport().pendingCount(), 0u);
    device.run([this] { EXPECT_EQ(gate->meters(), std::vector<float>(4, 0.0f)); });
}

// A device that takes requests and never answers: the polls that go on
// fail what has passed its deadline, so its requests neither pile up to
// the bound nor get refused.
TEST_F(GateOverSim, ASilentDeviceHoldsOnlyRequestsWithinTheirDeadline)
{
    start("never");
    std::atomic<int> failedReads{0};
    device.run([this] {
        gate->sendAllParameters();
        gate->poll(0);
    });
    ASSERT_TRUE(eventually([this] { return host.transport().pendingCount() == 19; })) << "18 writes and one read";
    // Three hundred polls, each one deadline and a second after the last:
    // more than the 256 a device may hold.
    for (int i = 0; i < 300; ++i) {
        secondsLater += 3;
        device.run([this] { gate->poll(3000); });
        ASSERT_EQ(host.transport().pendingCount(), 1u) << "poll " << i << ": only the read just sent";
    }
    // The next read is sent, not refused, and fails at its own deadline.
    ryn::XtpAddress a = device.run([this] { return gate->address(); });
    host.transport().readWords(ryn::XtpMessageId::Read, a, 1,
                               [&failedReads](const std::vector<float>&, std::exception_ptr e) {
                                   if (e)
                                       ++failedReads;
                               });
    EXPECT_EQ(host.transport().pendingCount(), 2u);
    secondsLater += 3;
    device.run([this] { gate->poll(3000); });
    ASSERT_TRUE(eventually([&failedReads] { return failedReads.load() == 1; }));
    EXPECT_EQ(host.transport().pendingCount(), 1u);
}

TEST_F(GateOverSim, ErrorAnswersAreCountedNotThrown)
{
    start("error");
    device.run([this] { gate->sendAllParameters(); });
    ASSERT_TRUE(eventually([this] { return host.transport().failedHandlerCount() == 18; }));
    EXPECT_EQ(host.transport().pendingCount(), 0u);
}

TEST_F(GateOverSim, ALateAnswerReachesItsOwnRequestOnly)
{
    start("late");
    device.run([this] { gate->setParameterNumber(1, 0.1, {0, 0}); });
    device.run([this] { gate->sendAllParameters(); });
    ASSERT_TRUE(eventually([this] { return host.transport().pendingCount() == 1; })) << "each answered one late";
    EXPECT_EQ(host.transport().failedHandlerCount(), 0u) << "no answer matched another request";
}

} // namespace
