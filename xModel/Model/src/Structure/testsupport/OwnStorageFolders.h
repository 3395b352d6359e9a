#pragma once

#include "Structure/LibContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace XModel::testsupport {

// Every context a test program makes gets a storage folder of its own under
// one fresh temporary folder, removed when the program's tests end: no test
// leaves "EventLog.db" in the folder it runs in (the source tree, when run
// from there). A program registers it once:
//     const auto* const folders = ::testing::AddGlobalTestEnvironment(new OwnStorageFolders);
class OwnStorageFolders : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string folder = (std::filesystem::temp_directory_path() / "xmodel-tests-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        root_ = folder;
        LibContext::setStorageRoot(root_);
    }
    void TearDown() override
    {
        LibContext::setStorageRoot({});
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::string root_;
};

// The default choice of folder for a scope: the tests of that choice itself.
class DefaultStorageFolders {
public:
    DefaultStorageFolders() : saved_(LibContext::setStorageRoot({})) {}
    ~DefaultStorageFolders() { LibContext::setStorageRoot(saved_); }
    DefaultStorageFolders(const DefaultStorageFolders&) = delete;
    DefaultStorageFolders& operator=(const DefaultStorageFolders&) = delete;

private:
    std::string saved_;
};

} // namespace XModel::testsupport
