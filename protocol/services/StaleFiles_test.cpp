// Leftovers of writes that never finished: the names that are ours exactly,
// and a sweep that removes those files and nothing else.

#include "services/StaleFiles.h"

#include "services/TransferFiles.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace Quintrel;

namespace {

constexpr const char* Uuid = "0f8e3c1a-5b2d-4c6e-9f7a-1b2c3d4e5f60";

TEST(StaleFileNamesTest, OnlyTheNamesOfOurUploadsAreTakenForLeftovers)
{
    struct Case {
        std::string name;
        bool ours; // a name TemporaryPathFor gives
    };
    const std::string u = Uuid;
    const Case cases[] = {
        {"a.bin.part-" + u, true},
        {"x.part-0f8e3c1a-5b2d-4c6e-8f7a-1b2c3d4e5f60", true},
        {"x.part-0f8e3c1a-5b2d-4c6e-bf7a-1b2c3d4e5f60", true},
        {".part-" + u, false},                                   // nothing before it
        {"a.part-0F8E3C1A-5B2D-4C6E-9F7A-1B2C3D4E5F60", false},  // upper case
        {"a.part-0f8e3c1a-5b2d-1c6e-9f7a-1b2c3d4e5f60", false},  // version 1
        {"a.part-0f8e3c1a-5b2d-4c6e-cf7a-1b2c3d4e5f60", false},  // other variant
        {"a.part-0f8e3c1a-5b2d-4c6e-9f7a-1b2c3d4e5f6", false},   // one digit short
        {"a.part-" + u + "0", false},                            // one too many
        {"a.part_" + u, false},
        {"a.part-0f8e3c1a_5b2d-4c6e-9f7a-1b2c3d4e5f60", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsTemporaryName(c.name), c.ours);
    }
    // What the writers make is what the sweep takes.
    EXPECT_TRUE(IsTemporaryName(fs::path(TemporaryPathFor("/some/target.bin")).filename().string()));
}

class StaleFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(_root / "in" / "deeper");
        fs::create_directories(_root / "outside");
    }
    void Write(const fs::path& path) { std::ofstream(path, std::ios::binary) << "x"; }

    const QntlTestSupport::TempFolder _folder{"qntl_stale"};
    const fs::path _root = _folder.Path();
};

TEST_F(StaleFilesTest, RemovesMatchingFilesAtAnyDepthAndNothingElse)
{
    const std::string stale = std::string("up.bin.part-") + Uuid;
    Write(_root / "in" / stale);
    Write(_root / "in" / "deeper" / stale);
    Write(_root / "in" / "up.bin");
    fs::create_directories(_root / "in" / ("folder.part-" + std::string(Uuid)));
    // Links are neither followed into another folder nor removed.
    Write(_root / "outside" / stale);
    fs::create_directory_symlink(_root / "outside", _root / "in" / "link");
    Write(_root / "target");
    fs::create_symlink(_root / "target", _root / "in" / ("l.part-" + std::string(Uuid)));

    EXPECT_EQ(RemoveStaleFiles((_root / "in").string(), IsTemporaryName), 2u);
    EXPECT_FALSE(fs::exists(_root / "in" / stale));
    EXPECT_FALSE(fs::exists(_root / "in" / "deeper" / stale));
    EXPECT_TRUE(fs::exists(_root / "in" / "up.bin"));
    EXPECT_TRUE(fs::is_directory(_root / "in" / ("folder.part-" + std::string(Uuid))));
    EXPECT_TRUE(fs::exists(_root / "outside" / stale));
    EXPECT_TRUE(fs::is_symlink(_root / "in" / ("l.part-" + std::string(Uuid))));
    EXPECT_TRUE(fs::exists(_root / "target"));
    // A second sweep finds nothing; a missing or empty folder is no error.
    EXPECT_EQ(RemoveStaleFiles((_root / "in").string(), IsTemporaryName), 0u);
    EXPECT_EQ(RemoveStaleFiles((_root / "nothing").string(), IsTemporaryName), 0u);
    EXPECT_EQ(RemoveStaleFiles("", IsTemporaryName), 0u);
}

} // namespace
