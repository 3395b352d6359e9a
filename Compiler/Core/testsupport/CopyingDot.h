#pragma once

// A stand-in for dot that "renders" a graph by copying its dot file to the
// SVG image, so that the images of a compile show exactly what its dot
// files held after those are gone. It comes first on the search path while
// the object lives, in a scratch folder of this process.

#include "Compiler/Core/testsupport/PageText.h"
#include "Storage/testsupport/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace XModel::testsupport {

class CopyingDot {
public:
    explicit CopyingDot(const std::string& name)
        : folder_(name + "-dot")
    {
        const std::filesystem::path program = folder_.path() / "dot";
        // dot -Timap -o "<map>" -Tsvg -o "<svg>" "<dot>"
        std::ofstream(program) << "#!/bin/sh\n: > \"$3\"\ncp \"$7\" \"$6\"\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const char* now = std::getenv("PATH");
        saved_ = now != nullptr ? now : "";
        ::setenv("PATH", (folder_.str() + ":" + saved_).c_str(), 1);
    }
    ~CopyingDot()
    {
        ::setenv("PATH", saved_.c_str(), 1);
    }
    CopyingDot(const CopyingDot&) = delete;
    CopyingDot& operator=(const CopyingDot&) = delete;

    // Every dot file of a compile is written before its render starts and
    // removed once the render has ended; a compile returns after its
    // renders, so none is left when it has returned.
    static bool noDotFileLeft(const std::filesystem::path& html)
    {
        for (const auto& entry : std::filesystem::directory_iterator(html))
            if (entry.path().extension() == ".dot")
                return false;
        return true;
    }

    // The text of every file in the folder, named.
    static std::vector<std::pair<std::string, std::string>> files(const std::filesystem::path& html)
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& entry : std::filesystem::directory_iterator(html))
            out.emplace_back(entry.path().filename().string(), fileText(entry.path()));
        return out;
    }

private:
    TempFolder folder_;
    std::string saved_;
};

} // namespace XModel::testsupport
