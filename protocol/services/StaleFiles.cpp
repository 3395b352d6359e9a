#include "services/StaleFiles.h"

#include <filesystem>
#include <system_error>

namespace Quintrel {

namespace fs = std::filesystem;

std::size_t RemoveStaleFiles(const std::string& folder, const std::function<bool(std::string_view)>& ours)
{
    std::error_code ec;
    if (folder.empty() || !ours || !fs::is_directory(folder, ec))
        return 0;
    std::size_t removed = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || it->is_symlink(entryError))
            continue;
        if (ours(it->path().filename().native()) && fs::remove(it->path(), entryError))
            ++removed;
    }
    return removed;
}

} // namespace Quintrel
