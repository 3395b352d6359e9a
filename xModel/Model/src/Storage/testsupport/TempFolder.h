#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace XModel::testsupport {

// A fresh folder under the system's temporary folder, its name starting
// with the given word, removed with its contents afterwards (made writable
// first, so that a test may take permissions away inside it).
class TempFolder {
public:
    explicit TempFolder(const std::string& name = "xmodel-test")
    {
        std::string t = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!::mkdtemp(t.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = t;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str(const std::string& below = {}) const { return below.empty() ? path_.string() : (path_ / below).string(); }

private:
    std::filesystem::path path_;
};

} // namespace XModel::testsupport
