#include "Console/testsupport/ConsoleFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace XModel {
namespace {

// A worker changes the model under the device's lock while the console's
// thread subscribes and unsubscribes: registration and removal take the
// same lock, so no change meets a half-registered or half-removed client.
TEST(ConsoleThreads, SubscriptionsComeAndGoWhileAWorkerChangesTheModel)
{
    testsupport::ConsoleFixture f;
    QuintrelConsole console(f.model(), false);
    std::atomic<int> lines{0};
    console.setOutputFunction([&](const std::string&) { lines.fetch_add(1, std::memory_order_relaxed); });
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i) {
            std::lock_guard<std::recursive_mutex> hold(f.device.mutex());
            f.gain.setFromNumber(i % 2 == 0 ? 2.0 : 3.0, kAdministratorAddress, {.notify = true});
        }
    });
    ConsolePath path;
    {
        std::lock_guard<std::recursive_mutex> hold(f.device.mutex());
        console.resolvePath("/Mixer/Gain", path);
    }
    for (int i = 0; i < 300; ++i) {
        path.last().subscribe("/Mixer/Gain", false, "");
        std::this_thread::yield();
        path.last().unsubscribe();
    }
    stop = true;
    worker.join();
    EXPECT_TRUE(console.subscriptions().empty());
    const int seen = lines.load();
    f.gain.setFromNumber(9.0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(lines.load(), seen) << "no listener is left behind";
}

} // namespace
} // namespace XModel
