#pragma once

#include "testsupport/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The repository's temporary folder (testsupport/TempFolder.h), its name
// starting with "qcvgtwy" unless the test names its own prefix.
class TempFolder : public QntlTestSupport::TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "qcvgtwy") : QntlTestSupport::TempFolder(prefix) {}
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
