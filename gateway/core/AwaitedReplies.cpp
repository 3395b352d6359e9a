#include "core/AwaitedReplies.h"

#include "messages/ObjectParamContainer.h"
#include "messages/PathJoin.h"

#include <algorithm>

namespace {

// True when the path is the folder or lies below it.
bool Within(const std::string& path, const std::string& folder)
{
    if (folder == "/" || path == folder)
        return true;
    const std::size_t stem = folder.back() == '/' ? folder.size() - 1 : folder.size();
    return path.size() > stem && path.compare(0, stem, folder, 0, stem) == 0 && path[stem] == '/';
}

bool Holds(const std::vector<std::string>& asked, const std::vector<std::string>& answered)
{
    return std::all_of(answered.begin(), answered.end(), [&](const std::string& path) {
        return std::any_of(asked.begin(), asked.end(), [&](const std::string& folder) {
            return !folder.empty() && Within(path, folder);
        });
    });
}

} // namespace

void AwaitedReplies::ForEachValue(
    const Quintrel::ObjectParamContainer& values,
    const std::function<void(std::string path, const Quintrel::FormatValuePair& value)>& visit)
{
    // The lists walked in place: no list of their names made and looked up.
    for (const auto& [objectPath, containers] : values.Lists())
        for (const Quintrel::ContainerFormatValue& container : containers)
            for (const auto& [name, pairs] : container.Entries())
                for (const Quintrel::FormatValuePair& pair : pairs)
                    visit(Quintrel::JoinParameterPath(objectPath, name), pair);
}

std::vector<std::string> AwaitedReplies::PathsOf(const Quintrel::ObjectParamContainer& values)
{
    // One path per value, as the values' JSON form would list them.
    std::vector<std::string> paths;
    ForEachValue(values, [&paths](std::string path, const Quintrel::FormatValuePair&) {
        paths.push_back(std::move(path));
    });
    std::sort(paths.begin(), paths.end());
    return paths;
}

void AwaitedReplies::Push(std::vector<std::string> paths, Callback callback)
{
    _waiting.push_back({std::move(paths), std::move(callback)});
}

void AwaitedReplies::DropLatest()
{
    if (!_waiting.empty())
        _waiting.pop_back();
}

AwaitedReplies::Callback AwaitedReplies::TakeFor(const Quintrel::ObjectParamContainer& reply)
{
    if (_waiting.size() == 1) {
        Callback callback = std::move(_waiting.front().callback);
        _waiting.pop_front();
        return callback;
    }
    return _waiting.empty() ? Callback() : Take(PathsOf(reply));
}

AwaitedReplies::Callback AwaitedReplies::Take(const std::vector<std::string>& replyPaths)
{
    if (_waiting.empty())
        return {};
    auto found = std::find_if(_waiting.begin(), _waiting.end(),
                              [&](const Request& r) { return r.paths == replyPaths; });
    if (found == _waiting.end() && !replyPaths.empty())
        found = std::find_if(_waiting.begin(), _waiting.end(),
                             [&](const Request& r) { return Holds(r.paths, replyPaths); });
    if (found == _waiting.end())
        found = _waiting.begin();
    Callback callback = std::move(found->callback);
    _waiting.erase(found);
    return callback;
}
