#pragma once

// A fuzz target's own folder under the system's temporary folder (TMPDIR),
// for the files its inputs go through. Held by a function's static, it is
// made on first use and removed with everything in it when the process
// ends: libFuzzer ends a run with exit(), which destroys statics. A crash
// leaves it, beside the input that crashed.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

class FuzzFolder {
public:
    explicit FuzzFolder(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        _path = pattern;
    }
    ~FuzzFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
        std::filesystem::remove_all(_path, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
};
