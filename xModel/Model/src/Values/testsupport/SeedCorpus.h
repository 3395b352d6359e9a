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

// The lines of a fuzz input, split at line feeds (the last one may be
// empty), at most `most` of them.
inline std::vector<std::string> linesOf(const std::string& text, std::size_t most)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size() && lines.size() < most;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs a fuzz target's body over each of its seeds, then over the empty
// input and over the text given (an input at the target's cap): the seeds
// whose run did not answer 0 by name, and how many seeds there were.
template <class Body>
std::vector<std::string> replaySeedsAndCap(const std::filesystem::path& seedRoot, const std::string& target,
                                           Body&& body, const std::string& atCap, std::size_t& seedCount)
{
    std::vector<std::string> failed;
    const std::vector<Seed> seeds = seedCorpus(seedRoot, target);
    seedCount = seeds.size();
    for (const Seed& seed : seeds)
        if (body(seed.bytes.data(), seed.bytes.size()) != 0)
            failed.push_back(seed.name);
    if (body(nullptr, 0) != 0)
        failed.push_back("<empty>");
    if (body(reinterpret_cast<const unsigned char*>(atCap.data()), atCap.size()) != 0)
        failed.push_back("<at the cap>");
    return failed;
}

} // namespace XModel::testsupport
