#pragma once

#include "testsupport/TempFolder.h"

#include <filesystem>
#include <string>

namespace XModel::testsupport {

// The repository's temporary folder (testsupport/TempFolder.h) under the
// model library's names: its name starts with the given word, and it is
// removed with its contents afterwards, made writable first, so that a test
// may take permissions away inside it.
class TempFolder {
public:
    explicit TempFolder(const std::string& name = "xmodel-test") : folder_(name) {}
    const std::filesystem::path& path() const { return folder_.Path(); }
    std::string str(const std::string& below = {}) const { return below.empty() ? path().string() : folder_.File(below); }

private:
    QntlTestSupport::TempFolder folder_;
};

} // namespace XModel::testsupport
