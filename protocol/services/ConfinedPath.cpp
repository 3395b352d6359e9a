#include "services/ConfinedPath.h"

#include <filesystem>
#include <system_error>

namespace Quintrel {

namespace fs = std::filesystem;

bool ResolveConfinedPath(const std::string& root, const std::string& request, std::string& full, bool allowRoot)
{
    if (root.empty() || request.empty() || request.find('\0') != std::string::npos)
        return false;
    const fs::path asked(request);
    if (asked.is_absolute() || asked.has_root_name() || asked.has_root_directory())
        return false;
    for (const fs::path& part : asked)
        if (part == "..")
            return false;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::absolute(root, ec), ec);
    if (ec)
        return false;
    // weakly_canonical follows every link of the part that exists, so a link
    // inside the root that points out of it shows up here.
    const fs::path resolved = fs::weakly_canonical(base / asked, ec);
    if (ec)
        return false;
    const std::string baseText = base.string();
    const std::string text = resolved.string();
    if (allowRoot && text == baseText) {
        full = text;
        return true;
    }
    const bool inside = text.size() > baseText.size() && text.compare(0, baseText.size(), baseText) == 0 &&
                        (baseText.back() == '/' || text[baseText.size()] == '/');
    if (!inside)
        return false;
    full = text;
    return true;
}

} // namespace Quintrel
