#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace XModel::testsupport {

struct Seed {
    std::string name;
    std::vector<unsigned char> bytes;
};

// The seed files of one fuzz target's corpus under fuzz/seeds, so that the
// ordinary test run replays them through the target's body. Empty when the
// folder is missing.
inline std::vector<Seed> seedCorpus(const std::filesystem::path& seedRoot, const std::string& target)
{
    std::vector<Seed> seeds;
    const std::filesystem::path dir = seedRoot / target;
    if (!std::filesystem::is_directory(dir))
        return seeds;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.push_back({entry.path().filename().string(),
                         {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    return seeds;
}

} // namespace XModel::testsupport
