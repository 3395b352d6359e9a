// The console on a device double: what its words ask of the device goes
// through IConsoleDevice alone, and what it prints stays its own.

#include "DeviceConsole.h"

#include "vdevice/testsupport/CapturedOutput.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A device without an engine that records each call of the face and
// answers from its fields.
class RecordingDevice : public IConsoleDevice {
public:
    std::vector<std::string> calls;
    bool settingTaken = true;
    bool restartWorks = true;
    uint16_t port = 0;

    Quintrel::IQuintrelDriver* Engine() const override { return nullptr; }
    Quintrel::IStorage* Storage() const override { return nullptr; }
    void RunOnEngine(const std::function<void()>& job) override
    {
        calls.push_back("run on engine");
        job();
    }
    bool Restart() override
    {
        calls.push_back("restart");
        return restartWorks;
    }
    uint16_t ParsePort(const std::string& text) override
    {
        calls.push_back("port " + text);
        return port;
    }
    void RefreshListenAddresses() override { calls.push_back("refresh"); }
    bool HandleSettingLine(const std::string& first, const Words& words) override
    {
        std::string call = "setting " + first;
        for (std::size_t i = 1; i < words.size(); ++i)
            call += " " + words[i];
        calls.push_back(call);
        return settingTaken;
    }
    uint64_t BlockSize() const override { return 4096; }
    std::string VerificationCode() override { return "code"; }
    std::string SendDiscoAddress() const override { return ""; }
    std::string FirmwarePackagePath() const override { return "no-such-folder/JSON.txt"; }
};

struct FaceCase {
    IConsoleDevice::Words words;
    // The device's answers.
    bool settingTaken = true;
    bool restartWorks = true;
    std::vector<std::string> calls;
    std::vector<std::string> printed;
};

TEST(DeviceConsole, WordsReachTheDeviceThroughItsFace)
{
    const LogSettingsGuard log(3);
    const std::vector<FaceCase> cases = {
        {{"disco-interval", "3000"}, true, true, {"setting disco-interval 3000"}, {}},
        {{"no-such-key", "1"},
         false,
         true,
         {"setting no-such-key 1"},
         {"out: Command not recognized or invalid argument"}},
        {{"restart", "2"}, true, true, {"restart", "restart"}, {}},
        {{"restart"}, true, false, {"restart"}, {"log: QND115E Restart failed"}},
        // A refused port ends the command before the engine is asked.
        {{"add", "listener", "127.0.0.1", "x"}, true, true, {"port x"}, {}},
        {{"remove", "listener", "127.0.0.1", "x"}, true, true, {"port x"}, {}},
        // Store access goes to the engine's thread, even with no store.
        {{"storelogevent", "1", "category", "text"}, true, true, {"run on engine"}, {}},
        {{"senddisco"}, true, true, {}, {"log: QND964E senddisco address is not set"}},
        {{"update", "firmware"}, true, true, {}, {"log: QND980E Unable to open file (no-such-folder/JSON.txt)"}},
        // Without an engine the device's commands do nothing.
        {{"list", "devices"}, true, true, {}, {}},
        {{"getdevicestate", "ALL"}, true, true, {}, {"log: QND401I No listed devices"}},
    };
    for (const auto& c : cases) {
        RecordingDevice device;
        device.settingTaken = c.settingTaken;
        device.restartWorks = c.restartWorks;
        DeviceConsole console(device);
        CapturedOutput out;
        EXPECT_TRUE(console.Dispatch(c.words));
        EXPECT_EQ(device.calls, c.calls) << c.words[0];
        EXPECT_EQ(out.Lines(), c.printed) << c.words[0];
    }
}

TEST(DeviceConsole, RunStopsAtTheLineThatEndsTheConsole)
{
    RecordingDevice device;
    DeviceConsole console(device);
    std::istringstream in("block-size\n\nquit\nrestart\n");
    console.Run(in);
    EXPECT_EQ(device.calls, std::vector<std::string>{"setting block-size"});
    EXPECT_FALSE(console.Dispatch({"exit"}));
}

} // namespace
