/*
 * Exercises the start-up clean-up against real temporary folders, with the data path and gateway
 * GUID supplied through SettingsStore. One test builds a mix of leftovers and things to keep, then
 * checks the returned count, the disk and the log against each other; the other covers an unset
 * data path.
 */
#include "deploy/PackageFolder.h"

#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// What jobs of a killed run left below data path/app name goes at the next
// start; the resumption copies of this gateway, files and links stay.
TEST(StaleWorkFolders, AStartRemovesWhatEarlierJobsLeftAndKeepsTheResumptionCopies)
{
    TempFolder data{"qcvgtwy_stale"};
    TempFolder outside{"qcvgtwy_outside"};
    const std::string guid = "0b3f9a52-1c8e-4d7a-9f21-6a5e2c4b7d10";
    SettingsStore settings({{"/gateway/datapath", data.Path().string()}, {"/configuration/device/guid", guid}});
    LogCapture log;
    // This folder name has to equal the app name that RemoveStaleWorkFolders appends to the data
    // path, or the clean-up would look elsewhere.
    const fs::path app = data.Path() / "qcvgtwy";
    // One name looks like a GUID and one does not: only equality with the gateway's own GUID
    // spares a folder, not the form of its name.
    const fs::path jobs[] = {app / "5d1c2e7a-0f44-4a9b-8c3e-1b2a3c4d5e6f", app / "req-7"};
    for (const fs::path& job : jobs) {
        // The nested file makes the folders non-empty, so a removal that is not recursive would
        // fail here.
        fs::create_directories(job / "images");
        std::ofstream(job / "images" / "fw.bin") << "left";
    }
    fs::create_directories(app / guid / "device-1");
    std::ofstream(app / guid / "device-1" / "upgrade.js") << "kept";
    std::ofstream(app / "note.txt") << "kept";
    std::ofstream(outside.File("target.txt")) << "kept";
    // The link leads to a real folder, which a plain directory test would accept; both the link
    // and the file behind it must survive.
    fs::create_directory_symlink(outside.Path(), app / "link");

    EXPECT_EQ(RemoveStaleWorkFolders(), 2u);
    for (const fs::path& job : jobs)
        EXPECT_FALSE(fs::exists(job)) << job;
    EXPECT_TRUE(fs::exists(app / guid / "device-1" / "upgrade.js"));
    EXPECT_TRUE(fs::exists(app / "note.txt"));
    EXPECT_TRUE(fs::is_symlink(app / "link"));
    EXPECT_TRUE(fs::exists(outside.File("target.txt")));
    EXPECT_EQ(log.Count("Removed the stale work folder "), 2u);
}

TEST(StaleWorkFolders, WithoutADataPathNothingIsTouched)
{
    // The path is set to empty explicitly, which leads to the early return before any folder is
    // listed.
    SettingsStore settings({{"/gateway/datapath", ""}});
    EXPECT_EQ(RemoveStaleWorkFolders(), 0u);
}

} // namespace
