/*
 * Tests whether a path lies inside a folder, sets an extracted package aside for a later
 * resumption, and clears leftover work folders. The copy and the clean-up meet below data path/app
 * name and take the same gateway GUID from ConfigManager: CopyForResume writes below the folder of
 * that name, and RemoveStaleWorkFolders spares it. CopyForResume returns nothing, so the failures
 * it detects show only in the log.
 */
#include "deploy/PackageFolder.h"

#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"

#include <system_error>

bool InsideFolder(const std::filesystem::path& folder, const std::filesystem::path& inner)
{
    std::error_code error;
    // Both paths are resolved before they are compared, so that links and ".." parts cannot make
    // an outside path look inside. A path that cannot be resolved counts as outside.
    const auto base = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    const auto target = std::filesystem::weakly_canonical(inner, error);
    if (error)
        return false;
    auto b = base.begin();
    auto t = target.begin();
    // Whole components are compared, not characters: "/data/pkg" does not contain "/data/pkg2/x",
    // because "pkg" and "pkg2" differ.
    for (; b != base.end(); ++b, ++t) {
        if (t == target.end() || *b != *t)
            return false;
    }
    return true;
}

bool IsPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // A NUL would end the name early where it is passed on as a C string, so the folder used would
    // not be the name checked.
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

namespace {

// Copies one level and calls itself for each subfolder. A failure ends the copy at every level and
// leaves in place what was copied so far.
bool CopyDirectory(const std::string& prefix, const std::filesystem::path& source, const std::filesystem::path& target)
{
    std::error_code error;
    if (!std::filesystem::exists(target, error) && !std::filesystem::create_directory(target, error)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << prefix << "Unable to create directory: " << target.string()
                                               << " Error Message: " << error.message() << "endabsl";
        return false;
    }
    std::filesystem::directory_iterator entries(source, error);
    if (error) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << prefix << "Mark for Resume Failed to copy files to temp path: "
                                               << target.string() << " Error Message: " << error.message()
                                               << "endabsl";
        return false;
    }
    for (const auto& entry : entries) {
        const auto to = target / entry.path().filename();
        // Links are not followed: the copy holds the package's own files.
        if (entry.is_symlink(error))
            continue;
        // is_directory follows links, so this relies on links being skipped above: a link to a
        // parent folder would recurse without end.
        if (entry.is_directory(error)) {
            if (!CopyDirectory(prefix, entry.path(), to))
                return false;
            continue;
        }
        // copy_file also gives false when it skips a file that already exists, but then sets no
        // error; only the two together mean a failure.
        if (!std::filesystem::copy_file(entry.path(), to, std::filesystem::copy_options::skip_existing, error) &&
            error) {
            ABSLoggable::GetInstance(ABS_CRITICAL)
                << prefix << "Mark for Resume Failed to copy files to temp path: " << to.string()
                << " Error Message: " << error.message() << "endabsl";
            return false;
        }
    }
    return true;
}

} // namespace

void CopyForResume(const std::string& prefix, const std::filesystem::path& source, const std::string& deviceId)
{
    ConfigManager* config = ConfigManager::GetInstance();
    const std::filesystem::path root =
        config->GetProgramDataLocation() / ConfigManager::GetAppName() / config->GetGatewayGuid();
    ABSLoggable::GetInstance(ABS_INFO) << prefix << "MarkForResponse, Copying FW Upgrade data from: "
                                       << source.string() << " to: " << root.string() << "endabsl";
    const std::string& id = deviceId;
    // The copy is one folder below the data path, named by the device.
    if (config->GetProgramDataLocation().empty() || !IsPlainName(config->GetGatewayGuid()) || !IsPlainName(id)) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << prefix << "Unable to create directory: " << root.string()
                                               << " Error Message: not a folder name: " << id << "endabsl";
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(root, error)) {
        // All missing levels are made here, because CopyDirectory uses create_directory, which
        // needs the parent to exist.
        std::filesystem::create_directories(root, error);
        if (error) {
            ABSLoggable::GetInstance(ABS_CRITICAL) << prefix << "Unable to create directory: " << root.string()
                                                   << " Error Message: " << error.message() << "endabsl";
            return;
        }
    }
    const std::filesystem::path target = root / id;
    // An earlier copy has to go first: CopyDirectory skips files that exist, so old content would
    // survive under the new copy's name.
    if (std::filesystem::exists(target, error)) {
        const auto removed = std::filesystem::remove_all(target, error);
        ABSLoggable::GetInstance(ABS_DEBUG) << prefix << "MarkForResponse Cleaning existing directory: "
                                            << target.string() << "endabsl";
        // remove_all reports an error as the largest count. Zero also counts as a failure here,
        // since the target was just seen to exist.
        if (error || removed == 0 || removed == static_cast<std::uintmax_t>(-1)) {
            ABSLoggable::GetInstance(ABS_WARNING)
                << prefix << "MarkForResponse Cleaning existing directory Failed , Error Message: "
                << error.message() << " Code: " << error.value() << "endabsl";
            return;
        }
    }
    CopyDirectory(prefix, source, target);
}

std::size_t RemoveStaleWorkFolders()
{
    ConfigManager* config = ConfigManager::GetInstance();
    const std::filesystem::path data = config->GetProgramDataLocation();
    // With an empty data path the root would be relative, and the removal would run below the
    // current directory.
    if (data.empty())
        return 0;
    const std::filesystem::path root = data / ConfigManager::GetAppName();
    const std::string keep = config->GetGatewayGuid();
    std::size_t removed = 0;
    std::error_code error;
    // A missing root sets `error` at once, so the loop body does not run and the result is 0.
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        if (it->is_symlink(typeError) || !it->is_directory(typeError) || it->path().filename() == keep)
            continue;
        // A code of its own keeps one stubborn folder from ending the loop, which tests `error`;
        // that folder is logged and not counted.
        std::error_code removeError;
        std::filesystem::remove_all(it->path(), removeError);
        if (removeError) {
            ABSLoggable::GetInstance(ABS_WARNING) << "Removal of the stale work folder " << it->path().string()
                                                  << " failed: " << removeError.message() << "endabsl";
            continue;
        }
        ABSLoggable::GetInstance(ABS_INFO) << "Removed the stale work folder " << it->path().string() << "endabsl";
        ++removed;
    }
    return removed;
}
