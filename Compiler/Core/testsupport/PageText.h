#pragma once

// Reading the debug page of a compile in tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace XModel::testsupport {

inline std::string fileText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first piece that the text does not hold after the pieces before it,
// with where the search stood; empty when all follow one another.
inline std::string missingInOrder(const std::string& text, const std::vector<std::string>& pieces)
{
    std::size_t at = 0;
    for (const std::string& piece : pieces) {
        const std::size_t found = text.find(piece, at);
        if (found == std::string::npos)
            return "missing after " + std::to_string(at) + ": " + piece;
        at = found + piece.size();
    }
    return {};
}

} // namespace XModel::testsupport
