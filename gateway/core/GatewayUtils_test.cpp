/*
 * Tests of the timer, UUID, file-reading and compression helpers. Most drive the real thing: an
 * io_context run to its end, a forked child, files in a temporary folder, and zlib's own inflate
 * to check what deflate produced. The timer tests share a fixture that registers its io_context
 * globally, so StartTimer finds it without being passed one, and nothing calls back until the test
 * runs that context. Failure cases also look for the exact log line, so changing a message's
 * wording breaks them.
 */
#include "core/GatewayIoContext.h"
#include "core/GatewayUtils.h"
#include "core/ZlibDeflate.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <boost/asio/executor_work_guard.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sys/stat.h>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// The gateway io_context for one test; forgotten afterwards, as at stop.
class TimerTest : public ::testing::Test {
protected:
    TimerTest() { SetGatewayIoContext(&_io); }
    // This body runs before _io is destroyed, so the global pointer never refers to a dead
    // context.
    ~TimerTest() override { SetGatewayIoContext(nullptr); }

    boost::asio::io_context _io;
};

TEST_F(TimerTest, ZeroMillisecondsRunsOnTheNextTurnOfTheLoop)
{
    int calls = 0;
    auto timer = StartTimer(0, [&] { ++calls; });
    // The callback must not run inside StartTimer, even with no delay; it waits for run().
    EXPECT_EQ(calls, 0);
    _io.run();
    EXPECT_EQ(calls, 1);
}

TEST_F(TimerTest, ACancelledTimerNeverCalls)
{
    int calls = 0;
    auto timer = StartTimer(60000, [&] { ++calls; });
    // Cancelling also ends the pending wait, so run() returns at once instead of after a minute.
    timer->cancel();
    _io.run();
    EXPECT_EQ(calls, 0);
}

TEST_F(TimerTest, ADroppedTimerStillCalls)
{
    int calls = 0;
    // The returned pointer is dropped here, so the pending wait itself has to keep the timer
    // alive.
    StartTimer(1, [&] { ++calls; });
    _io.run();
    EXPECT_EQ(calls, 1);
}

TEST_F(TimerTest, AThrowingCallbackDoesNotStopTheLoop)
{
    LogCapture log;
    int calls = 0;
    StartTimer(0, [] { throw std::runtime_error("callback failed"); });
    // An int is no std::exception, so this takes the other path, the one whose log line has no
    // message text.
    StartTimer(0, [] { throw 42; });
    // Due a little later than the two that throw: its call shows that the loop still serves timers
    // after them.
    StartTimer(1, [&] { ++calls; });
    EXPECT_NO_THROW(_io.run());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(log.Has(ABS_ERROR, "Timer callback failed: callback failed"));
    EXPECT_TRUE(log.Has(ABS_ERROR, "Timer callback failed with an unknown exception"));
}

// Far times clamp to the clock's ends instead of wrapping into the past (or
// the future).
TEST_F(TimerTest, ExpiryBeyondTheClockSaturates)
{
    using Clock = std::chrono::steady_clock;
    const std::int64_t past = std::numeric_limits<std::int64_t>::min();
    const std::int64_t future = std::numeric_limits<std::int64_t>::max();
    std::vector<std::shared_ptr<boost::asio::steady_timer>> timers;
    auto expiry = [&](std::int64_t ms) {
        timers.push_back(StartTimer(ms, [] {}));
        return timers.back()->expiry();
    };
    EXPECT_EQ(expiry(future), Clock::time_point::max());
    // The smallest whole count of milliseconds that overflows a 64-bit nanosecond clock:
    // 9223372036855 ms is 9223372036855000000 ns, just above the maximum 9223372036854775807.
    EXPECT_EQ(expiry(future / 1000000 + 1), Clock::time_point::max());
    EXPECT_EQ(expiry(past), Clock::time_point::min());
    const auto near = expiry(1000);
    EXPECT_GT(near, Clock::now());
    EXPECT_LT(near, Clock::now() + std::chrono::hours(1));
    // Waits left pending at the far end of the clock would keep the run() below from returning.
    for (auto& timer : timers)
        timer->cancel();

    int calls = 0;
    auto never = StartTimer(future, [&] { ++calls; });
    // Due at once, this ends the far wait, so run() can finish. Had the far time wrapped into the
    // past, the other timer could have called first.
    StartTimer(past, [&] { never->cancel(); });
    _io.run();
    EXPECT_EQ(calls, 0);
}

TEST_F(TimerTest, TimersStartedOnOtherThreadsCallOnTheLoopThread)
{
    // Keeps run() from returning before the first starter thread has added a timer.
    auto guard = boost::asio::make_work_guard(_io);
    std::thread loop([&] { _io.run(); });
    constexpr int Threads = 4;
    std::atomic<int> calls{0};
    std::atomic<int> offLoop{0};
    const std::thread::id loopId = loop.get_id();
    std::vector<std::thread> starters;
    for (int i = 0; i < Threads; ++i)
        starters.emplace_back([&] {
            StartTimer(0, [&] {
                if (std::this_thread::get_id() != loopId)
                    ++offLoop;
                // The last callback releases the guard, which lets run() return and the join of
                // the loop thread finish.
                if (++calls == Threads)
                    guard.reset();
            });
        });
    for (std::thread& t : starters)
        t.join();
    // The callbacks refer to this function's locals, so the loop has to end before they go out of
    // scope and before the counts are read.
    loop.join();
    EXPECT_EQ(calls, Threads);
    EXPECT_EQ(offLoop, 0);
}

TEST(GatewayIoContextTest, UseBeforeStartIsAnError)
{
    // Cleared here, so that the result does not depend on which test ran before.
    SetGatewayIoContext(nullptr);
    EXPECT_THROW(GetGatewayIoContext(), std::logic_error);
    EXPECT_THROW(StartTimer(0, [] {}), std::logic_error);
}

TEST(GenerateUuidTest, RandomVersion4TextsDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = GenerateUuid();
        // Fatal on a wrong length, as the fixed positions 14 and 19 are read below.
        ASSERT_EQ(uuid.size(), 36u) << uuid;
        for (std::size_t at = 0; at < uuid.size(); ++at) {
            if (at == 8 || at == 13 || at == 18 || at == 23)
                ASSERT_EQ(uuid[at], '-') << uuid;
            else
                ASSERT_NE(std::string("0123456789abcdef").find(uuid[at]), std::string::npos) << uuid;
        }
        // Position 14 opens the third group and holds the version. Position 19 opens the fourth,
        // whose top two bits are binary 10, which leaves 8, 9, a or b.
        EXPECT_EQ(uuid[14], '4') << uuid;
        EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

// The ids come from batches of random bytes: other threads and a forked
// child never get the same ones.
TEST(GenerateUuidTest, ThreadsAndForkedChildrenDrawTheirOwn)
{
    constexpr int PerThread = 300;
    std::vector<std::string> a, b;
    std::thread other([&b] {
        for (int i = 0; i < PerThread; ++i)
            b.push_back(GenerateUuid());
    });
    for (int i = 0; i < PerThread; ++i)
        a.push_back(GenerateUuid());
    // Only the other thread touches b until this join; reading it earlier would be a data race.
    other.join();
    std::set<std::string> seen(a.begin(), a.end());
    seen.insert(b.begin(), b.end());
    EXPECT_EQ(seen.size(), 2u * PerThread);

    GenerateUuid(); // this thread's batch is part used
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The child inherits a copy of the part-used batch. If it went on drawing from that copy, its
    // next id would equal the parent's next one.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string uuid = GenerateUuid();
        // The child leaves by _exit, so it runs none of the exit handlers inherited from the test
        // process.
        const bool written = ::write(pipeEnds[1], uuid.data(), uuid.size()) == static_cast<ssize_t>(uuid.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    const std::string parent = GenerateUuid();
    char text[36];
    // The parent has closed its own write end, so a child that dies without writing gives end of
    // file here, not an endless wait.
    const ssize_t n = ::read(pipeEnds[0], text, sizeof text);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(n, 36);
    EXPECT_NE(std::string(text, 36), parent);
}

class ReadFileTest : public ::testing::Test {
protected:
    TempFolder _folder;
};

TEST_F(ReadFileTest, ReadsEveryByteAfterWhatIsThere)
{
    std::string content;
    // Gives the bytes 0 to 250 in turn, NUL and line ends among them. The period of 251 does not
    // divide a power-of-two block, so a block lost or repeated would show.
    for (int i = 0; i < 200000; ++i)
        content.push_back(static_cast<char>(i % 251));
    content += "\r\n\0end";
    std::ofstream(_folder.File("data.bin"), std::ios::binary) << content;
    std::string out = "kept:";
    ASSERT_TRUE(ReadFileToString(_folder.File("data.bin"), out));
    EXPECT_EQ(out, "kept:" + content);
}

TEST_F(ReadFileTest, WhatCannotBeReadLeavesTheOutputAlone)
{
    std::ofstream(_folder.File("empty.txt")).close();
    fs::create_directory(_folder.File("folder"));
    // A FIFO without a writer: a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(_folder.File("fifo").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"fifo", "Unable to open file file: " + _folder.File("fifo")},
        {"empty.txt", _folder.File("empty.txt") + " is 0 sized"},
        {"missing.txt", "Unable to open file file: " + _folder.File("missing.txt")},
        {"folder", "Unable to open file file: " + _folder.File("folder")},
    };
    for (const auto& [name, line] : cases) {
        LogCapture log;
        std::string out = "kept";
        EXPECT_FALSE(ReadFileToString(_folder.File(name), out)) << name;
        EXPECT_EQ(out, "kept") << name;
        EXPECT_TRUE(log.Has(ABS_WARNING, line)) << name;
    }
}

// Unpacks one complete zlib stream. The loop ends on the first code other than Z_OK, so a
// truncated stream stops without progress and fails the Z_STREAM_END check.
std::string Inflate(const std::string& stream)
{
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    std::string out;
    char block[65536];
    int code = Z_OK;
    while (code == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        code = inflate(&z, Z_NO_FLUSH);
        // avail_out is the space left over, so the difference is what this call produced.
        out.append(block, sizeof block - z.avail_out);
    }
    EXPECT_EQ(code, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
    inflateEnd(&z);
    return out;
}

TEST(CompressStringTest, EmptyInputGivesTheEightByteZlibStream)
{
    std::string out;
    ASSERT_TRUE(CompressString(9, "", out));
    // The length is given because the text holds NUL bytes; without it the string would end after
    // three.
    EXPECT_EQ(out, std::string("\x78\xda\x03\x00\x00\x00\x00\x01", 8));
}

// Input that does not compress is larger than the 1,024,000-byte output
// block, so the stream comes out of several deflate calls.
TEST(CompressStringTest, OutputLargerThanOneBlockRoundTrips)
{
    std::string input(3 * 1024 * 1024, '\0');
    std::uint32_t state = 12345;
    for (char& c : input) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The fixed seed gives the same input on each run.
        c = static_cast<char>(state >> 24);
    }
    std::string out = "prefix";
    ASSERT_TRUE(CompressString(9, input, out));
    // The 6 is the length of the "prefix" already in the output.
    ASSERT_GT(out.size(), 1024000u + 6);
    EXPECT_EQ(out.substr(0, 6), "prefix");
    EXPECT_EQ(Inflate(out.substr(6)), input);
}

// Input longer than zlib takes in one call goes in slices; small slices
// stand in for the 4 GiB limit.
TEST(CompressStringTest, InputInSlicesGivesOneStream)
{
    std::string input;
    for (int i = 0; i < 20000; ++i)
        input += "descriptor line " + std::to_string(i % 97) + "\n";
    // One byte per call, an odd size, a power of two, a last slice of a single byte, and
    // everything at once.
    for (std::size_t slice : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, input.size() - 1, input.size()}) {
        std::string out;
        ASSERT_TRUE(ZlibDeflate(9, input, out, slice).Ok()) << slice;
        EXPECT_EQ(Inflate(out), input) << slice;
    }
}

TEST(CompressStringTest, ARefusedLevelFailsAndLeavesTheOutputAlone)
{
    LogCapture log;
    std::string out = "kept";
    // zlib's levels end at 9, so 10 is refused at initialisation, before any output exists.
    EXPECT_FALSE(CompressString(10, "data", out));
    EXPECT_EQ(out, "kept");
    EXPECT_TRUE(log.Has(ABS_CRITICAL, "Zlib: Deflate Init is failed"));
}

} // namespace
