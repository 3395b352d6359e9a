#pragma once

#include <string>
#include <vector>

// The name of one zip entry, checked and split before anything is written.
// Names come from the archive, that is from outside: an entry must not be
// able to name a place outside the folder it is extracted into.
struct ZipEntryName {
    // The name's parts below the target folder, without empty and "." parts.
    std::vector<std::string> parts;
    // The name ends with "/": the entry is a folder.
    bool folder = false;
};

// Splits `name` into `out`. False, with the reason in `why`, for a name that
// is empty, absolute, holds a ".." part or a NUL byte, or a file name with no
// part left (such as "."). A folder name with no part left names the target
// folder itself and is accepted with no parts. A backslash is an ordinary
// character here, as it is in a Linux file name.
bool SplitZipEntryName(const std::string& name, ZipEntryName& out, std::string& why);
