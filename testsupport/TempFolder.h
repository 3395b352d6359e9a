#pragma once
// A fresh folder for one test, fuzz target or benchmark, removed with
// everything in it when the object goes. Made with mkdtemp under the
// system's temporary folder (TMPDIR), or under a folder the caller names, so
// parallel programs never share one. Before the removal every folder inside
// is made readable, writable and searchable by its owner again, so a test
// may take permissions away inside it; links are never followed. A folder
// that still cannot be removed (a process or thread still writing into it, a
// file its user cannot delete) is named on standard error with the reason
// and what is still in it, so the program that left it can be told from its
// output.
//
// A folder that cannot be made throws std::runtime_error, with the reason.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace QntlTestSupport {

class TempFolder {
public:
    // The folder's name is the prefix, an underscore and six random characters.
    explicit TempFolder(const std::string& prefix = "qntl") : TempFolder(prefix, std::filesystem::temp_directory_path()) {}
    TempFolder(const std::string& prefix, const std::filesystem::path& parent)
    {
        const std::string pattern = (parent / (prefix + "_XXXXXX")).string();
        // mkdtemp writes into the text it is given, whether it makes the folder or not.
        std::string name = pattern;
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("TempFolder: mkdtemp " + pattern + " failed: " + std::strerror(errno));
        _path = name;
    }
    ~TempFolder()
    {
        MakeWritable(_path);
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
    // Gives the owner every right on the folder and on each folder below it,
    // each before it is read, so that an unreadable one is entered too. An
    // explicit list rather than recursion: a test may nest folders deeply.
    static void MakeWritable(const std::filesystem::path& top)
    {
        namespace fs = std::filesystem;
        std::error_code top_kind;
        if (!fs::is_directory(fs::symlink_status(top, top_kind)))
            return;
        std::vector<fs::path> pending{top};
        while (!pending.empty()) {
            const fs::path dir = std::move(pending.back());
            pending.pop_back();
            std::error_code ec;
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
            for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code kind;
                // symlink_status: a link to a folder elsewhere is left as it is.
                if (fs::is_directory(it->symlink_status(kind)))
                    pending.push_back(it->path());
            }
        }
    }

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

} // namespace QntlTestSupport
