/*
 * Works on the text of the name alone, without touching the file system. A refusal can leave in
 * `out` the parts found before it.
 */
#include "core/ZipEntryName.h"

bool SplitZipEntryName(const std::string& name, ZipEntryName& out, std::string& why)
{
    out = ZipEntryName{};
    if (name.empty()) {
        why = "empty name";
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        why = "NUL byte in the name";
        return false;
    }
    if (name.front() == '/') {
        why = "absolute name";
        return false;
    }
    out.folder = name.back() == '/';
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            why = "\"..\" in the name";
            return false;
        }
        if (!part.empty() && part != ".")
            out.parts.push_back(part);
        // For "a/" the next start is 2, equal to the size, so one last pass sees an empty part,
        // drops it and ends the loop.
        start = end + 1;
    }
    if (out.parts.empty() && !out.folder) {
        why = "no file name";
        return false;
    }
    return true;
}
