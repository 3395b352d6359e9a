#include "core/DeviceFileTransfer.h"

#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file of `size` bytes that differs from every other one made here.
std::string MakeFile(const std::filesystem::path& path, std::size_t size, char seed)
{
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>(seed + (i * 7 + i / 251) % 61);
    std::ofstream(path, std::ios::binary) << content;
    return content;
}

// What the callbacks of the transfers reported, in order, from any thread.
class Journal {
public:
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _lines.push_back(line);
        _changed.notify_all();
    }
    bool WaitFor(std::size_t count, int seconds = 60)
    {
        std::unique_lock<std::mutex> guard(_lock);
        return _changed.wait_for(guard, std::chrono::seconds(seconds), [&] { return _lines.size() >= count; });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _lines;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<std::string> _lines;
};

TEST(DeviceFileTransferText, PercentIsRoundedDown)
{
    struct Case {
        double percent;
        const char* text;
    };
    for (const Case& c : {Case{99.7, "99"}, Case{0.0, "0"}, Case{0.4, "0"}, Case{100.0, "100"}, Case{-3.0, "0"},
                          Case{50.999, "50"}}) {
        EXPECT_EQ(DeviceFileTransfer::PercentText(c.percent), c.text) << c.percent;
    }
}

class DeviceFileTransferTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(net.Start()); }

    DeviceNetwork net{{"XferA", "XferB"}, {{"/gateway/filedownload/blocksize", "8192"}}};
    TempFolder local{"devicefiletransfer"};
    LogCapture log{ABS_INFO};
    Journal journal;
    DeviceFileTransfer& transfer = DeviceFileTransfer::GetInstance();
};

// Puts to one device run one at a time in the order asked for: each starts
// only after the completion of the one before has returned, and a
// completion may ask for another put.
TEST_F(DeviceFileTransferTest, PutsToOneDeviceRunInOrder)
{
    const std::string device = net.guids[0];
    std::vector<std::string> contents;
    for (int i = 0; i < 3; ++i)
        contents.push_back(MakeFile(local.File("put" + std::to_string(i)), 60000 + 1000 * i, char('a' + i)));

    for (int i = 0; i < 3; ++i) {
        std::string error;
        const std::string next = "up" + std::to_string(i + 1) + ".bin";
        ASSERT_TRUE(net.OnLoop([&] { return transfer.PutFile(
            device, local.File("put" + std::to_string(i)), "up" + std::to_string(i) + ".bin", error,
            [&, i, next](const std::string& id, const std::string& source, bool success, const std::string& text) {
                journal.Add("done " + std::to_string(i) + " " + (success ? "ok" : "failed " + text));
                EXPECT_EQ(id, device);
                EXPECT_EQ(source, local.File("put" + std::to_string(i)));
                EXPECT_FALSE(std::filesystem::exists(net.Storage(0) / next)) << "the next put started early";
                if (i == 0) {
                    std::string again;
                    EXPECT_TRUE(transfer.PutFile(device, local.File("put0"), "again.bin", again,
                                                 [&](const std::string&, const std::string&, bool ok,
                                                     const std::string&) { journal.Add(ok ? "done again ok" : "done again failed"); },
                                                 nullptr));
                }
            },
            nullptr); }))
            << error;
    }
    ASSERT_TRUE(journal.WaitFor(4));
    EXPECT_EQ(journal.Lines(), (std::vector<std::string>{"done 0 ok", "done 1 ok", "done 2 ok", "done again ok"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ReadFileText(net.Storage(0) / ("up" + std::to_string(i) + ".bin")), contents[i]);
    EXPECT_EQ(ReadFileText(net.Storage(0) / "again.bin"), contents[0]);
}

// A device named in two spellings (braces, case) is one device with one
// queue: the second put waits for the first, each hears the progress of its
// own transfer only, and each completion is given the spelling it was
// asked with.
TEST_F(DeviceFileTransferTest, TwoSpellingsOfOneDeviceShareOneQueue)
{
    std::string other = net.guids[0].substr(1, net.guids[0].size() - 2);
    std::transform(other.begin(), other.end(), other.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string spellings[] = {net.guids[0], other};
    for (int i = 0; i < 2; ++i)
        MakeFile(local.File("spelt" + std::to_string(i)), 400000, char('p' + i));
    for (int i = 0; i < 2; ++i) {
        std::string error;
        ASSERT_TRUE(net.OnLoop([&] { return transfer.PutFile(
            spellings[i], local.File("spelt" + std::to_string(i)), "spelt" + std::to_string(i) + ".bin", error,
            [&, i](const std::string& id, const std::string&, bool success, const std::string&) {
                journal.Add("done " + std::to_string(i) + (success ? " ok" : " failed") +
                            (id == spellings[i] ? "" : " as " + id));
            },
            [&, i](const std::string&, const std::string&) { journal.Add("progress " + std::to_string(i)); }); }))
            << error;
    }
    ASSERT_TRUE(journal.WaitFor(2));
    std::vector<std::string> lines;
    for (int tick = 0; tick < 1200; ++tick) {
        lines = journal.Lines();
        if (std::find(lines.begin(), lines.end(), "done 1 ok") != lines.end())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Progress lines in a row, one put after the other.
    std::vector<std::string> order;
    for (const std::string& line : lines)
        if (order.empty() || order.back() != line)
            order.push_back(line);
    EXPECT_EQ(order, (std::vector<std::string>{"progress 0", "done 0 ok", "progress 1", "done 1 ok"}));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ReadFileText(net.Storage(0) / ("spelt" + std::to_string(i) + ".bin")),
                  ReadFileText(local.File("spelt" + std::to_string(i))));
}

// The engine has one progress function for all transfers: puts to two
// devices at once each hear of their own device only.
TEST_F(DeviceFileTransferTest, PutsToTwoDevicesReportTheirOwnProgress)
{
    std::vector<std::string> contents;
    for (int i = 0; i < 2; ++i) {
        contents.push_back(MakeFile(local.File("big" + std::to_string(i)), 400000, char('k' + i)));
        std::string error;
        ASSERT_TRUE(net.OnLoop([&] { return transfer.PutFile(
            net.guids[i], local.File("big" + std::to_string(i)), "big.bin", error,
            [&, i](const std::string&, const std::string&, bool success, const std::string&) {
                journal.Add("done " + std::to_string(i) + (success ? " ok" : " failed"));
            },
            [&, i](const std::string& report, const std::string& percent) {
                journal.Add("progress " + std::to_string(i) + " " + report + " " + percent);
            }); }))
            << error;
    }
    std::vector<std::string> lines;
    for (int tick = 0; tick < 1200; ++tick) {
        lines = journal.Lines();
        if (std::count(lines.begin(), lines.end(), "done 0 ok") + std::count(lines.begin(), lines.end(), "done 1 ok") == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int progress[2] = {0, 0};
    for (const std::string& line : lines) {
        if (line.rfind("progress ", 0) != 0)
            continue;
        const int i = line[9] - '0';
        ++progress[i];
        // The engine writes the GUID without braces.
        const std::string bare = net.guids[i].substr(1, net.guids[i].size() - 2);
        EXPECT_NE(line.find(" " + bare + " "), std::string::npos) << line;
    }
    EXPECT_GT(progress[0], 0);
    EXPECT_GT(progress[1], 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), "done " + std::to_string(i) + " ok"), lines.end());
        EXPECT_EQ(ReadFileText(net.Storage(i) / "big.bin"), contents[i]);
    }
    EXPECT_TRUE(log.Contains("GUID : " + net.guids[0].substr(1, net.guids[0].size() - 2) +
                             " File transfer percentage : "));
}

TEST_F(DeviceFileTransferTest, PutToAnAbsentDeviceFailsAtOnce)
{
    MakeFile(local.File("file"), 100, 'a');
    const std::string absent = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}";
    std::string error;
    bool called = false;
    EXPECT_FALSE(net.OnLoop([&] { return transfer.PutFile(
        absent, local.File("file"), "x.bin", error,
        [&](const std::string&, const std::string&, bool, const std::string&) { called = true; }, nullptr); }));
    EXPECT_EQ(error, "Online Device not found");
    EXPECT_TRUE(log.Has(ABS_WARNING, "PutfileToDevice: device: " + absent + " not found"));

    // Its queue stayed empty: the next put is tried, and fails, at once too.
    error.clear();
    EXPECT_FALSE(net.OnLoop([&] { return transfer.PutFile(absent, local.File("file"), "x.bin", error, nullptr, nullptr); }));
    EXPECT_EQ(error, "Online Device not found");
    EXPECT_FALSE(called);
}

// The device dies while the first of three puts runs: the first ends with
// the transfer's failure, the two waiting ones with the device's absence, in
// order.
TEST_F(DeviceFileTransferTest, DeviceLostWhilePutsWait)
{
    const std::string device = net.guids[0];
    MakeFile(local.File("huge"), 8 * 1024 * 1024, 'h');
    ASSERT_TRUE(net.nodes[0]->process.Pause());
    for (int i = 0; i < 3; ++i) {
        std::string error;
        ASSERT_TRUE(net.OnLoop([&] { return transfer.PutFile(
            device, local.File("huge"), "lost" + std::to_string(i) + ".bin", error,
            [&, i](const std::string&, const std::string&, bool success, const std::string& text) {
                journal.Add(std::to_string(i) + (success ? " ok" : " failed " + text));
            },
            nullptr); }))
            << error;
    }
    ::kill(net.nodes[0]->process.Pid(), SIGKILL);
    ASSERT_TRUE(journal.WaitFor(3, 120));
    const std::vector<std::string> lines = journal.Lines();
    EXPECT_EQ(lines[0].rfind("0 failed", 0), 0u) << lines[0];
    // Whether the device list has dropped the device yet when the waiting
    // puts come up is a race with the loss being noticed: either it is gone,
    // or it is still listed and has no connection left.
    for (int i = 1; i < 3; ++i) {
        const std::string prefix = std::to_string(i) + " failed ";
        EXPECT_TRUE(lines[i] == prefix + "Online Device not found" || lines[i] == prefix + "no connection for transfer")
            << lines[i];
    }
}

TEST_F(DeviceFileTransferTest, FetchesAFileFromTheDevice)
{
    const std::string content = MakeFile(net.Storage(1) / "descriptor.json", 150000, 'd');
    auto device = net.Device(1);
    ASSERT_TRUE(device);
    std::string error;
    // The flag is read on the loop at once: the fetch may end soon after.
    bool busy = false;
    ASSERT_TRUE(net.OnLoop([&] {
        const bool started = transfer.GetfileFromDevice(net.guids[1], local.File("fetched.json"), "descriptor.json", error,
                                           [&, device](bool success, const std::string& text) {
                                               // The flag is cleared first; the journal line last, since the
                                               // test goes on as soon as it sees it.
                                               const bool stillBusy = device->IsBusy();
                                               journal.Add(std::string(success ? "ok" : "failed ") + text +
                                                           (stillBusy ? " busy" : ""));
                                           });
        busy = device->IsBusy();
        return started;
    }))
        << error;
    EXPECT_TRUE(busy);
    ASSERT_TRUE(journal.WaitFor(1));
    EXPECT_EQ(journal.Lines()[0], "okSuccess") << "the busy flag is cleared before the callback";
    EXPECT_EQ(ReadFileText(local.File("fetched.json")), content);
}

TEST_F(DeviceFileTransferTest, FetchFromAnAbsentDeviceIsNotStarted)
{
    const std::string absent = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a98}";
    std::string error;
    EXPECT_FALSE(net.OnLoop([&] { return transfer.GetfileFromDevice(absent, local.File("none"), "descriptor.json", error,
                                            [&](bool, const std::string&) { journal.Add("called"); }); }));
    EXPECT_EQ(error, "Online device not found");
    EXPECT_TRUE(log.Has(ABS_WARNING, "getfile: device " + absent + " not found"));
    EXPECT_TRUE(journal.Lines().empty());
}

} // namespace
