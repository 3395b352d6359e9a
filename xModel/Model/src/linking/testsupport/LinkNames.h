#pragma once

#include <string>
#include <vector>

namespace XModel::testsupport {

// The text made of the piece given count times.
std::string repeatedText(const std::string& piece, int count);

// A name the linking storage cannot keep, as the refusal shows it, and the
// problem the refusal gives.
struct RefusedLinkName {
    std::string name;
    std::string shown;
    std::string problem;
};

// Each kind of name the storage cannot keep (the NUL byte too, which no C
// text can carry).
const std::vector<RefusedLinkName>& refusedLinkNames();

// Names at each edge of what it keeps: 255 bytes, of one-, three- and
// four-byte characters, and the neighbours of the refused ones.
const std::vector<std::string>& edgeLinkNames();

} // namespace XModel::testsupport
