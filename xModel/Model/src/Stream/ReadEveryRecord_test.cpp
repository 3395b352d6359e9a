#include "Stream/testsupport/ReadEveryRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run: a reader that breaks its contract aborts.
TEST(ModelStreamCorpus, EverySeedPassesEveryReader)
{
    const std::filesystem::path dir = std::filesystem::path(XMODEL_SEED_DIR) / "fuzz_xmodel_stream";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(testsupport::readEveryRecord(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 30u);
    // The empty input and every prefix of one seed reach the end checks.
    EXPECT_EQ(testsupport::readEveryRecord(nullptr, 0), 0);
    const unsigned char map[] = {0, 0, 0, 2, 0, 0, 0, 1, 'a', 0x0E, 0, 0, 0, 1, 'b', 0x0C, 0x01};
    for (std::size_t n = 0; n <= sizeof map; ++n)
        EXPECT_EQ(testsupport::readEveryRecord(map, n), 0);
}

} // namespace
} // namespace XModel
