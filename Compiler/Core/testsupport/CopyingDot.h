#pragma once

// A stand-in for dot that "renders" a graph by copying its dot file to the
// SVG image, so that the images of a compile show exactly what its dot
// files held after those are gone. It comes first on the search path while
// the object lives, in a scratch folder of this process.

#include "Compiler/Core/testsupport/PageText.h"
#include "Storage/testsupport/TempFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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

    // Every dot file of a compile is written before the compile returns and
    // removed once its render has ended: the renders are over when none is
    // left. False when some are still there after two minutes.
    static bool rendersEnded(const std::filesystem::path& html)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            bool pending = false;
            for (const auto& entry : std::filesystem::directory_iterator(html))
                pending = pending || entry.path().extension() == ".dot";
            if (!pending)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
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
