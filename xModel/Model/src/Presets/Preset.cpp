/*
 * Keeps a preset's JSON text in step with a renamed model object: the text is parsed, matching
 * paths are replaced throughout the tree, and the text is written back and marked modified if
 * something changed.
 */
#include "Presets/Preset.h"

#include "Presets/PresetJson.h"

namespace XModel {

bool renamedPath(const std::string& path, const std::string& oldPath, const std::string& newPath,
                 std::string& out)
{
    if (path == oldPath) {
        out = newPath;
        return true;
    }
    // The "/" check keeps siblings apart: renaming "/A" to "/C" turns "/A/B" into "/C/B", but
    // leaves "/AB" alone because its character at index 2 is "B".
    if (path.size() > oldPath.size() && path.compare(0, oldPath.size(), oldPath) == 0 &&
        path[oldPath.size()] == '/') {
        out = newPath + path.substr(oldPath.size());
        return true;
    }
    return false;
}

namespace {

// Walks the parsed document and rewrites every "path" member that is a
// string; other texts that happen to hold the path stay as they are.
bool renamePaths(Json::Value& node, const std::string& oldPath, const std::string& newPath)
{
    bool changed = false;
    if (node.isObject()) {
        for (const std::string& key : node.getMemberNames()) {
            Json::Value& member = node[key];
            std::string renamed;
            if (key == "path" && member.isString() && renamedPath(member.asString(), oldPath, newPath, renamed)) {
                member = renamed;
                changed = true;
            } else if (member.isObject() || member.isArray()) {
                // The recursive call stands left of || so that it still runs once changed is true;
                // swapped, later branches would be skipped.
                changed = renamePaths(member, oldPath, newPath) || changed;
            }
        }
    } else if (node.isArray()) {
        for (Json::Value& element : node)
            changed = renamePaths(element, oldPath, newPath) || changed;
    }
    return changed;
}

} // namespace

bool Preset::renameObject(const std::string& oldPath, const std::string& newPath)
{
    if (text_.empty() || oldPath.empty())
        return true;
    Json::Value root;
    if (!presetjson::parse(text_, root))
        return true;
    // Without a match the text keeps its exact bytes and modified_ its value.
    if (renamePaths(root, oldPath, newPath)) {
        text_ = presetjson::writeCompact(root);
        modified_ = true;
    }
    return true;
}

} // namespace XModel
