#include "core/ABSLoggable.h"

#include "core/testsupport/LogCapture.h"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A value whose formatting fails.
struct Throwing {};
std::ostream& operator<<(std::ostream& os, const Throwing&)
{
    throw std::runtime_error("formatting failed");
    return os;
}

// A value that counts how often it was formatted.
struct Counted {
    int* count;
};
std::ostream& operator<<(std::ostream& os, const Counted& c)
{
    ++*c.count;
    return os << "counted";
}

// A value whose formatting logs a record of its own.
struct Chatty {};
std::ostream& operator<<(std::ostream& os, const Chatty&)
{
    ABSLoggable::GetInstance(ABS_WARNING) << "inner " << 2 << "endabsl";
    return os << "chatty";
}

// True when no record holds the log mutex.
bool MutexFree()
{
    if (!ABSLoggable::_mtxLogstream.try_lock())
        return false;
    ABSLoggable::_mtxLogstream.unlock();
    return true;
}

TEST(ABSLoggable, LevelsFilterRecordsAndEveryRecordReleasesTheMutex)
{
    LogCapture capture(ABS_WARNING);
    ABSLoggable::GetInstance(ABS_CRITICAL) << "critical dropped" << "endabsl";
    EXPECT_TRUE(MutexFree());
    ABSLoggable::GetInstance(ABS_DEBUG) << "debug dropped" << "endabsl";
    ABSLoggable::GetInstance(ABS_ERROR) << "error kept" << "endabsl";
    ABSLoggable::GetInstance(ABS_WARNING) << "warning kept" << "endabsl";
    EXPECT_TRUE(MutexFree());
    {
        LogCapture silent(ABS_SILENT);
        ABSLoggable::GetInstance(ABS_SILENT) << "silent kept" << "endabsl";
        ABSLoggable::GetInstance(ABS_ERROR) << "error dropped" << "endabsl";
        EXPECT_TRUE(silent.Has(ABS_SILENT, "silent kept"));
        EXPECT_EQ(silent.Entries().size(), 1u);
    }
    const std::vector<std::string> expected = {"error kept", "warning kept"};
    EXPECT_EQ(capture.Texts(), expected);
    EXPECT_TRUE(capture.Has(ABS_ERROR, "error kept"));
    EXPECT_TRUE(capture.Has(ABS_WARNING, "warning kept"));
}

TEST(ABSLoggable, AFilteredRecordFormatsNothing)
{
    LogCapture capture(ABS_INFO);
    int count = 0;
    ABSLoggable::GetInstance(ABS_DEBUG) << Counted{&count} << "endabsl";
    EXPECT_EQ(count, 0);
    ABSLoggable::GetInstance(ABS_INFO) << Counted{&count} << "endabsl";
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(capture.Has(ABS_INFO, "counted"));
}

TEST(ABSLoggable, AnExceptionWhileFormattingDropsTheRecordAndFreesTheLog)
{
    LogCapture capture;
    EXPECT_THROW(ABSLoggable::GetInstance(ABS_INFO) << "before " << Throwing{} << "endabsl", std::runtime_error);
    EXPECT_TRUE(MutexFree());
    // The half record neither shows nor leaks into the next one, which is
    // written from another thread as well as from this one.
    std::thread other([] { ABSLoggable::GetInstance(ABS_INFO) << "from another thread" << "endabsl"; });
    other.join();
    ABSLoggable::GetInstance(ABS_INFO) << "after" << "endabsl";
    const std::vector<std::string> expected = {"from another thread", "after"};
    EXPECT_EQ(capture.Texts(), expected);
}

TEST(ABSLoggable, ARecordWithoutItsEndIsWrittenWhenItsStatementEnds)
{
    LogCapture capture;
    ABSLoggable::GetInstance(ABS_WARNING) << "no end " << 7;
    EXPECT_TRUE(MutexFree());
    ABSLoggable::GetInstance(ABS_WARNING) << "next" << "endabsl";
    const std::vector<std::string> expected = {"no end 7", "next"};
    EXPECT_EQ(capture.Texts(), expected);
}

TEST(ABSLoggable, ARecordOpenedWhileFormattingIsWrittenFirst)
{
    LogCapture capture;
    ABSLoggable::GetInstance(ABS_INFO) << "outer " << Chatty{} << " done" << "endabsl";
    EXPECT_TRUE(MutexFree());
    ABSLoggable::GetInstance(ABS_INFO) << "after" << "endabsl";
    const std::vector<LogCapture::Entry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].level, static_cast<uint64_t>(ABS_WARNING));
    EXPECT_EQ(entries[0].text, "inner 2");
    EXPECT_EQ(entries[1].text, "outer chatty done");
    EXPECT_EQ(entries[2].text, "after");
}

TEST(ABSLoggable, ReleaseWorksWithAndWithoutARecordOpen)
{
    LogCapture capture;
    ::testing::internal::CaptureStdout();
    {
        auto record = ABSLoggable::GetInstance(ABS_SILENT);
        ABSLoggable::Release();
        record << "ended after release" << "endabsl";
    }
    ABSLoggable::Release();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(MutexFree());
    ABSLoggable::GetInstance(ABS_INFO) << "a record after release" << "endabsl";
    const std::vector<std::string> expected = {"ended after release", "a record after release"};
    EXPECT_EQ(capture.Texts(), expected);
}

TEST(ABSLoggable, ARecordMaySpanStatements)
{
    LogCapture capture;
    {
        auto record = ABSLoggable::GetInstance(ABS_INFO);
        record << "part one";
        EXPECT_TRUE(record.Active());
        record << ", part two" << "endabsl";
        EXPECT_FALSE(record.Active());
        // Values after the end belong to no record.
        record << " ignored";
    }
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"part one, part two"});
}

TEST(ABSLoggable, ValuesAreAppendedWithoutSeparatorsInTheirStreamForm)
{
    LogCapture capture;
    const std::string text = "std";
    char mutableText[] = "mut";
    const std::filesystem::path path = "/var/lib/qcvgtwy/Gateway.log";
    const std::error_code error = std::make_error_code(std::errc::no_such_file_or_directory);
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("10.1.2.3"), 8182);

    ABSLoggable::GetInstance(ABS_INFO) << "c" << text << mutableText << std::string_view("sv") << int32_t{-32}
                                       << uint32_t{32} << int64_t{-64} << uint64_t{18446744073709551615u} << true
                                       << "endabsl";
    ABSLoggable::GetInstance(ABS_INFO) << path << " " << error << " " << endpoint << "endabsl";
    // The end token counts only as a whole value.
    ABSLoggable::GetInstance(ABS_INFO) << "endabsl is text here" << std::string("endabsl!") << "endabsl";
    ABSLoggable::GetInstance(ABS_INFO) << std::string("endabsl") << "ignored, the record ended" << "endabsl";

    const std::vector<std::string> expected = {
        "cstdmutsv-3232-64184467440737095516151",
        "/var/lib/qcvgtwy/Gateway.log generic:2 10.1.2.3:8182",
        "endabsl is text hereendabsl!",
        "",
    };
    EXPECT_EQ(capture.Texts(), expected);
}

TEST(ABSLoggable, AManipulatorDoesNotReachTheNextRecord)
{
    LogCapture capture;
    ABSLoggable::GetInstance(ABS_INFO) << std::hex << std::setfill('0') << std::setw(4) << 255 << "endabsl";
    ABSLoggable::GetInstance(ABS_INFO) << 255 << std::setw(0) << "endabsl";
    const std::vector<std::string> expected = {"00ff", "255"};
    EXPECT_EQ(capture.Texts(), expected);
}

TEST(ABSLoggable, RecordsOfManyThreadsStayWhole)
{
    LogCapture capture(ABS_INFO);
    constexpr int Threads = 4;
    constexpr int PerThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < PerThread; ++i) {
                ABSLoggable::GetInstance(ABS_INFO) << "thread " << t << " record " << i << " end" << "endabsl";
                // Filtered records interleave without taking the lock.
                ABSLoggable::GetInstance(ABS_DEBUG) << "never" << "endabsl";
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // Every record whole, and each thread's records in its own order.
    std::vector<int> next(Threads, 0);
    const std::vector<std::string> texts = capture.Texts();
    ASSERT_EQ(texts.size(), static_cast<size_t>(Threads * PerThread));
    for (const std::string& text : texts) {
        int t = -1;
        int i = -1;
        char tail[8] = {};
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d record %d %3s", &t, &i, tail), 3) << text;
        ASSERT_TRUE(t >= 0 && t < Threads) << text;
        EXPECT_EQ(std::string(tail), "end") << text;
        EXPECT_EQ(i, next[static_cast<size_t>(t)]++) << text;
    }
}

} // namespace
