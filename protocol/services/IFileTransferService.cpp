#include "services/IFileTransferService.h"

#include <array>
#include <string_view>

namespace Quintrel {

bool IFileTransferService::IsTransferCommand(const std::string& word)
{
    static constexpr std::array<std::string_view, 9> words{"block",      "putfile",   "getfile",
                                                           "cancelputfile", "deletefile", "freespace",
                                                           "listfiles",  "mkdir",     "rmdir"};
    for (auto w : words)
        if (word == w)
            return true;
    return false;
}

} // namespace Quintrel
