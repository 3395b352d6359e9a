// The service under clients that send large messages and never read: what
// its memory does while they are there and after they have gone, read from
// /proc.
#include "gatewaysvc/testsupport/ServiceProcess.h"

#include "entry/testsupport/WsTestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
uint64_t StatusBytes(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

constexpr uint64_t MiB = 1024 * 1024;

// 24 clients of 15 MiB messages took the service from 17 MB to a peak of
// 888 MB and left 752 MB held after they had all gone.
TEST(ServiceMemory, ClientsThatSendLargeMessagesAndNeverReadStayWithinTheBoundAndTheirMemoryGoesWithThem)
{
    ::unsetenv("QCVGW_DATA_PATH");
    ::unsetenv("NOTIFY_SOCKET");
    constexpr uint64_t Bound = 64 * MiB;
    ServiceFolder folder;
    ServiceProcess::UseFreePorts(folder);
    Json::Value model = folder.Read();
    Json::Value& bound = model["gateway"]["connectioninfo"]["webendpointmaxqueuedtotal"];
    bound[".kind"] = "param";
    bound[".type"] = "string";
    bound[".access"] = "rw";
    bound[".value"] = std::to_string(Bound);
    folder.Write(model);
    ServiceProcess service(folder, ServiceProcess::Form::Console);
    ASSERT_TRUE(service.WaitReady()) << service.Output().substr(0, 4000);
    const auto port = static_cast<unsigned short>(std::stoi(folder.Value("/gateway/connectioninfo/webendpointport")));
    {
        // Settled: one exchange done before the start is read.
        WsTestClient warm(port);
        ASSERT_EQ(warm.Ask(R"({"type":"version"})")["command"], "version");
    }
    const uint64_t start = StatusBytes(service.Pid(), "VmRSS");
    ASSERT_GT(start, 0u);

    const std::string message = R"({"type":")" + std::string(15 * MiB, 'm') + R"("})";
    std::promise<void> leave;
    const std::shared_future<void> left = leave.get_future().share();
    std::atomic<int> sent{0};
    std::vector<std::thread> attackers;
    for (int i = 0; i < 16; ++i)
        attackers.emplace_back([&] {
            try {
                WsTestClient client(port, 60);
                for (int n = 0; n < 2; ++n) {
                    client.Send(message);
                    ++sent;
                }
                // Never reads; holds its connection until the test is done.
                left.wait();
            } catch (const std::exception&) {
                // Dropped by the gateway: what the bound does.
            }
        });
    // The honest client's round trips while the attack runs (a figure for
    // the record; not judged here).
    std::vector<double> trips;
    int served = 0;
    for (int i = 0; i < 30; ++i) {
        WsTestClient honest(port, 60);
        const auto before = std::chrono::steady_clock::now();
        const Json::Value reply = honest.Ask(R"({"type":"version"})");
        trips.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count());
        served += reply["command"] == "version" ? 1 : 0;
    }
    leave.set_value();
    for (std::thread& attacker : attackers)
        attacker.join();
    EXPECT_EQ(served, 30);
    EXPECT_GT(sent.load(), 0);
#if defined(QNTL_ASAN) || defined(__SANITIZE_THREAD__)
    // A sanitizer's allocator keeps freed blocks in quarantine and maps
    // shadow memory: the figures say nothing of the service's own. The
    // attack still runs, for the checks of that build.
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0);
    GTEST_SKIP() << "memory figures are not the service's own under a sanitizer";
#endif
    const uint64_t peak = StatusBytes(service.Pid(), "VmHWM");
    EXPECT_LE(peak, start + Bound + 64 * MiB) << "start " << start / MiB << " MiB, peak " << peak / MiB << " MiB";

    // Once they are gone, the memory goes back: wait for it (bounded).
    uint64_t after = StatusBytes(service.Pid(), "VmRSS");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (after > start + 64 * MiB && std::chrono::steady_clock::now() < deadline) {
        // A client's exchange gives the loop a turn; the last sessions end.
        WsTestClient probe(port);
        probe.Ask(R"({"type":"version"})");
        after = StatusBytes(service.Pid(), "VmRSS");
    }
    EXPECT_LE(after, start + 64 * MiB) << "start " << start / MiB << " MiB, after " << after / MiB << " MiB";
    std::sort(trips.begin(), trips.end());
    std::cout << "start " << start / MiB << " MiB, peak " << peak / MiB << " MiB, after " << after / MiB
              << " MiB; honest round trip median " << trips[trips.size() / 2] << " ms, p95 "
              << trips[trips.size() * 95 / 100] << " ms" << std::endl;

    service.Signal(SIGTERM);
    EXPECT_EQ(service.Finish(), 0);
}

} // namespace
