#pragma once

#include "Storage/testsupport/TempFolder.h"
#include "Context/LibContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
        root_ = std::make_unique<TempFolder>("xmodel-tests");
        LibContext::setStorageRoot(root_->str());
    }
    void TearDown() override
    {
        LibContext::setStorageRoot({});
        root_.reset();
    }

private:
    std::unique_ptr<TempFolder> root_;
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
