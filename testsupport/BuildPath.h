#pragma once
// Paths of the build and the source tree as a test program finds them when it
// runs, not as the compiler saw them. The build names each by its place in its
// tree (QntlBuildPath::Source("vdevice/example"), QntlBuildPath::Binary(
// "bin/qntl_discovery_test_host")), so no compile carries the folder of its
// checkout and the compiler cache serves a clone in any folder. The build
// folder is the nearest one above the running program that holds
// CMakeCache.txt; the source tree is the one that cache names.
//
// Each answer is kept for the life of the process: ask before a fork, never in
// the child.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace QntlBuildPath {
namespace Detail {

inline std::filesystem::path FindBinaryDir()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("BuildPath: cannot read /proc/self/exe: " + error.message());
    for (auto dir = program.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "CMakeCache.txt"))
            return dir;
        if (dir == dir.root_path())
            break;
    }
    throw std::runtime_error("BuildPath: no CMakeCache.txt in a folder above " + program.string());
}

inline const std::filesystem::path& BinaryDir()
{
    static const std::filesystem::path dir = FindBinaryDir();
    return dir;
}

inline std::filesystem::path FindSourceDir()
{
    const auto cache = BinaryDir() / "CMakeCache.txt";
    std::ifstream in(cache);
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    }
    throw std::runtime_error("BuildPath: " + cache.string() + " names no source tree");
}

inline const std::filesystem::path& SourceDir()
{
    static const std::filesystem::path dir = FindSourceDir();
    return dir;
}

// A text that lives as long as the process, so callers may keep its pointer.
inline const char* Keep(const std::filesystem::path& base, const char* relative)
{
    static std::mutex mutex;
    static std::set<std::string> kept;
    const std::string rel = relative;
    const std::string path = rel.empty() ? base.string() : (base / rel).lexically_normal().string();
    std::lock_guard<std::mutex> lock(mutex);
    return kept.insert(path).first->c_str();
}

} // namespace Detail

// A file or folder of the source tree, by its path from the tree's root.
inline const char* Source(const char* relative) { return Detail::Keep(Detail::SourceDir(), relative); }

// A file or folder of the build, by its path from the build folder.
inline const char* Binary(const char* relative) { return Detail::Keep(Detail::BinaryDir(), relative); }

} // namespace QntlBuildPath
