/*
 * Builds the path of a preset file from the parts of a request and refuses one that would leave
 * the preset root. Two stages work together: text checks on the single parts, which need no file
 * system, and then a comparison of the joined path with the root after links are resolved. The
 * second stage is needed because a harmless-looking folder name can be a link to somewhere else.
 * The functions keep no state; a refusal returns false and puts its cause in the reason argument.
 */
#include "device/PresetLocation.h"

#include "device/StorePath.h"

#include <algorithm>
#include <filesystem>

namespace Quintrel {

namespace fs = std::filesystem;

namespace {

// Compares ASCII ranges directly, so the result does not depend on the locale and negative char
// values are no problem.
bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The file need not exist yet: weakly_canonical resolves links in the part that exists and tidies
// the rest as text. Callers must look at ec before using the result.
fs::path Canonical(const std::string& text, std::error_code& ec)
{
    // Absolute first: of a relative path whose first folder does not exist
    // yet, weakly_canonical would leave a relative result.
    fs::path p = fs::absolute(fs::path(text.empty() ? "." : text), ec);
    // Leave before the next call, which would reset ec and hide this error.
    if (ec)
        return p;
    p = fs::weakly_canonical(p, ec);
    // A trailing separator leaves an empty last element, which would never
    // match a file below the folder.
    if (!p.empty() && p.filename().empty())
        p = p.parent_path();
    return p;
}

} // namespace

bool PresetLocation::CheckRelative(const std::string& text, bool allowEmpty, std::string& reason)
{
    if (text.empty()) {
        if (!allowEmpty)
            reason = "empty name";
        return allowEmpty;
    }
    if (text.find('\0') != std::string::npos) {
        reason = "name holds a NUL character";
        return false;
    }
    if (text.front() == '/') {
        reason = "absolute name";
        return false;
    }
    if (text.find('\\') != std::string::npos) {
        reason = "name holds a backslash";
        return false;
    }
    // On Windows, "c:name" refers to a drive even without a slash after it.
    if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
        reason = "name holds a drive part";
        return false;
    }
    // Checks whole components: "a/../b" is refused at its second one, while "a..b" passes as an
    // ordinary name.
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos)
            slash = text.size();
        if (text.compare(start, slash - start, "..") == 0) {
            reason = "name leads out of its folder (\"..\")";
            return false;
        }
        start = slash + 1;
    }
    return true;
}

bool PresetLocation::CheckFileName(const std::string& text, std::string& reason)
{
    if (!CheckRelative(text, false, reason))
        return false;
    if (text.find('/') != std::string::npos) {
        reason = "file name holds a folder part";
        return false;
    }
    // ".." was already refused above, but "." passes the relative check and needs its own test.
    if (text == ".") {
        reason = "file name is \".\"";
        return false;
    }
    return true;
}

bool PresetLocation::Resolve(const std::string& root, const std::string& baseFolder, const std::string& type,
                             const std::string& group, const std::string& name, std::string& path,
                             std::string& reason)
{
    if (!CheckRelative(baseFolder, true, reason) || !CheckRelative(type, true, reason) ||
        !CheckRelative(group, true, reason) || !CheckRelative(name, false, reason))
        return false;
    // back() needs a non-empty string, which the name check above has ensured.
    if (name.back() == '/') {
        reason = "preset name names a folder";
        return false;
    }
    std::string joined = StorePath::Join(root, baseFolder);
    joined = StorePath::Join(joined, type);
    if (!group.empty())
        joined = StorePath::Join(joined, group);
    joined = StorePath::Join(joined, name);
    if (!IsInside(root, joined, reason))
        return false;
    path = std::move(joined);
    return true;
}

bool PresetLocation::IsInside(const std::string& root, const std::string& path, std::string& reason)
{
    std::error_code ec;
    const fs::path base = Canonical(root, ec);
    if (ec) {
        reason = "preset folder " + root + ": " + ec.message();
        return false;
    }
    const fs::path full = Canonical(path, ec);
    if (ec) {
        reason = path + ": " + ec.message();
        return false;
    }
    // Compares component by component, so with the root /data/presets the path /data/presets2/x is
    // outside although its text starts the same. If the path ends together with the root, it is
    // the root folder itself and no file in it.
    auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
    if (b != base.end() || f == full.end()) {
        reason = path + " lies outside the preset folder";
        return false;
    }
    return true;
}

std::string PresetLocation::FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace Quintrel
