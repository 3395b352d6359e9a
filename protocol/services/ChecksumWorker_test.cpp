// The worker that computes listing checksums off the loop: results in job
// and path order, unreadable files marked.

#include "services/ChecksumWorker.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Quintrel::ChecksumWorker;

namespace {

class ChecksumWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(_dir / "empty.bin", std::ios::binary);
        std::ofstream(_dir / "abc.txt", std::ios::binary) << "abc";
    }
    std::string Path(const char* name) const { return (_dir / name).string(); }

    const QntlTestSupport::TempFolder _folder{"qntl_cksum"};
    const fs::path _dir = _folder.Path();
};

TEST_F(ChecksumWorkerTest, JobsCompleteInTheirOrderWithOneResultPerPath)
{
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::pair<int, ChecksumWorker::Checksums>> results;
    {
        ChecksumWorker worker;
        for (int job = 0; job < 3; ++job)
            worker.Submit({Path("abc.txt"), Path("missing.bin"), Path("empty.bin")},
                          [&, job](ChecksumWorker::Checksums sums) {
                              std::lock_guard<std::mutex> guard(lock);
                              results.emplace_back(job, std::move(sums));
                              done.notify_all();
                          });
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(30), [&] { return results.size() == 3; }));
    }
    for (int job = 0; job < 3; ++job) {
        SCOPED_TRACE(job);
        EXPECT_EQ(results[job].first, job);
        const auto& sums = results[job].second;
        ASSERT_EQ(sums.size(), 3u);
        EXPECT_EQ(sums[0], std::optional<std::string>("900150983cd24fb0d6963f7d28e17f72"));
        EXPECT_FALSE(sums[1].has_value());
        EXPECT_EQ(sums[2], std::optional<std::string>("d41d8cd98f00b204e9800998ecf8427e"));
    }
}

TEST_F(ChecksumWorkerTest, ComputesInPlaceTheSameAsOnTheWorker)
{
    const auto sums = ChecksumWorker::Compute({Path("empty.bin"), Path("nothing"), Path("abc.txt")});
    ASSERT_EQ(sums.size(), 3u);
    EXPECT_EQ(sums[0], std::optional<std::string>("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_FALSE(sums[1].has_value());
    EXPECT_EQ(sums[2], std::optional<std::string>("900150983cd24fb0d6963f7d28e17f72"));
    // Asked to stop, it reads nothing more.
    EXPECT_TRUE(ChecksumWorker::Compute({Path("abc.txt")}, [] { return true; }).empty());
}

} // namespace
