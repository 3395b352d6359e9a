#pragma once
// The rows of a table of the README, for the tests that hold a table of the
// code against the one the README gives its readers.

#include <fstream>
#include <string>
#include <vector>

namespace QntlReadme {

// The cells of each row of the table whose header line is `header` (the
// whole line, as written), blanks around each cell trimmed; the separator
// line left out. Empty when the file or the table is not there.
inline std::vector<std::vector<std::string>> TableRows(const std::string& path, const std::string& header)
{
    std::ifstream readme(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool inTable = false;
    while (std::getline(readme, line)) {
        if (line == header) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (!line.starts_with("|"))
            break;
        if (line.starts_with("|---"))
            continue;
        std::vector<std::string> cells;
        std::size_t start = 1;
        for (std::size_t bar; (bar = line.find(" |", start)) != std::string::npos; start = bar + 2) {
            std::string cell = line.substr(start, bar - start);
            const std::size_t first = cell.find_first_not_of(' ');
            cells.push_back(first == std::string::npos ? std::string() : cell.substr(first));
        }
        rows.push_back(std::move(cells));
    }
    return rows;
}

} // namespace QntlReadme
