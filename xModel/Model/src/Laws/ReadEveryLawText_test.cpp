#include "Laws/testsupport/ReadEveryLawText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace XModel {
namespace {

// The fuzz target's seed corpus, replayed through the same entry function
// in the ordinary sanitizer run: a law that breaks its contract aborts.
TEST(ControlLawTextCorpus, EverySeedPassesEveryLaw)
{
    const std::filesystem::path dir = std::filesystem::path(XMODEL_SEED_DIR) / "fuzz_xmodel_control_laws";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(testsupport::readEveryLawText(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 20u);
    EXPECT_EQ(testsupport::readEveryLawText(nullptr, 0), 0);
    const std::string withZero("4\0kHz", 5);
    EXPECT_EQ(testsupport::readEveryLawText(reinterpret_cast<const unsigned char*>(withZero.data()), withZero.size()),
              0);
}

} // namespace
} // namespace XModel
