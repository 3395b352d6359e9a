#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder (TMPDIR) for one test, removed with everything in it when
// the object goes. Made with mkdtemp, so parallel test programs never share one. A folder that cannot be
// removed (a process or thread still writing into it, a file it cannot delete) is named on standard error
// with the reason and what is still in it, so the test that left it can be told from its output.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "qcvgtwy")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp " + pattern + " failed");
        _path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
        std::error_code gone;
        if (ec || std::filesystem::exists(_path, gone) || gone)
            std::cerr << "TempFolder: " << _path.string() << " was not removed ("
                      << (ec ? ec.message() : gone ? gone.message() : std::string("made again")) << "); left in it:"
                      << Listing() << std::endl;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    // A path inside the folder, as text.
    std::string File(const std::string& name) const { return (_path / name).string(); }

private:
    // What is in the folder, each path after a space; " (nothing)" when empty.
    std::string Listing() const
    {
        std::string found;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(_path, ec), end; !ec && it != end; it.increment(ec))
            found += " " + it->path().lexically_relative(_path).string();
        return found.empty() ? " (nothing)" : found;
    }

    std::filesystem::path _path;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
