/*
 * Filters a model's calls by path. A path inside the hidden subtree is turned away before the
 * model is asked; a read of the whole document goes to the model first and has the subtree cut
 * from its answer. Requests that carry many parameters are split: hidden entries are taken out,
 * the model handles the remainder, and the entries are put back with an error. That order matters,
 * because the model must not see the hidden entries and the errors must not be filtered away
 * again.
 */
#include "PeerModelView.h"

#include "device/StorePath.h"
#include "messages/ObjectParamContainer.h"

#include <cctype>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// Has to be lower case, since IsHidden lowers only the letters of the path it compares.
constexpr std::string_view HiddenRoot = "gateway";

// A path without components, such as "/", means the whole document, whose answer contains the
// subtree.
bool IsRoot(std::string_view path) { return Quintrel::StorePath::Split(path).empty(); }

// A whole-document answer without the hidden subtree.
void StripHidden(Json::Value& document)
{
    // removeMember accepts no arrays or plain values, so those pass unchanged.
    if (document.isObject())
        document.removeMember(std::string(HiddenRoot));
}

} // namespace

// Only the first component decides, compared whole and without regard to case: "/GateWay/log" is
// hidden, "/gatewayish" differs in length, and "/configuration/gateway" has the name in second
// place.
bool PeerModelView::IsHidden(std::string_view path)
{
    const Quintrel::StorePath::Components components = Quintrel::StorePath::Split(path);
    if (components.empty() || components[0].size() != HiddenRoot.size())
        return false;
    // The length check above keeps the index within both strings; the cast is needed because
    // tolower is undefined for negative char values.
    for (size_t i = 0; i < HiddenRoot.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(components[0][i])) != HiddenRoot[i])
            return false;
    return true;
}

std::ostream& PeerModelView::Stream(std::ostream& os)
{
    std::ostringstream whole;
    _model.Stream(whole);
    Json::Value document;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream in(whole.str());
    // Text that does not parse cannot be filtered, so nothing is written in its place.
    if (!Json::parseFromStream(reader, in, &document, &errors))
        return os;
    StripHidden(document);
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "    ";
    return os << Json::writeString(writer, document) << '\n';
}

PeerModelView::STATUS PeerModelView::GetValueForPath(const char* path, const char* format, std::string& result)
{
    // The result is cleared so that a caller who ignores the status does not read an old value as
    // the answer.
    if (IsHidden(path)) {
        result.clear();
        return INVALID_PATH;
    }
    if (!IsRoot(path))
        return _model.GetValueForPath(path, format, result);
    // The root is fetched as JSON even for a text result, because a member can be cut from a tree
    // but not reliably from text.
    Json::Value document;
    const STATUS status = _model.GetValueForPath(path, format, document);
    StripHidden(document);
    result = status == PATH_OK ? Json::writeString(Json::StreamWriterBuilder(), document) : std::string();
    return status;
}

PeerModelView::STATUS PeerModelView::GetValueForPath(const char* path, const char* format, Json::Value& result)
{
    if (IsHidden(path)) {
        result = Json::Value();
        return INVALID_PATH;
    }
    const STATUS status = _model.GetValueForPath(path, format, result);
    if (IsRoot(path))
        StripHidden(result);
    return status;
}

bool PeerModelView::GetAttributesForPath(const char* path, Json::Value& result)
{
    // The result is left untouched here; the return value alone tells the caller.
    if (IsHidden(path))
        return false;
    const bool found = _model.GetAttributesForPath(path, result);
    if (IsRoot(path))
        StripHidden(result);
    return found;
}

PeerModelView::STATUS PeerModelView::SetValueForPath(const char* path, const char* format, const char* value,
                                                     bool fromClient)
{
    return IsHidden(path) ? INVALID_PATH : _model.SetValueForPath(path, format, value, fromClient);
}

void PeerModelView::AddObjectToPath(const char* path, const char* name, const std::string& json)
{
    // The joined path catches "gateway" being added at the root, where the parent alone is not
    // hidden. With no return value, a refused addition is dropped silently.
    if (!IsHidden(Quintrel::StorePath::Join(path, name)) && !IsHidden(path))
        _model.AddObjectToPath(path, name, json);
}

namespace {

// One format asked for under a hidden name, with its place: `entry` is the index in the object
// path's list, and the pair supplies the format for the answer.
struct Refused {
    std::string objectPath;
    size_t entry;
    std::string name;
    Quintrel::FormatValuePair pair;
};

// Takes the entries that name a hidden path out of the container, so the
// model never sees them; with `keep`, they are remembered to be answered
// "Invalid Path" afterwards.
void TakeHidden(Quintrel::ObjectParamContainer& container, std::vector<Refused>* keep)
{
    for (const std::string& objectPath : container.GetContainerNames()) {
        Quintrel::ObjectParamContainer::Containers& list = *container.GetContainers(objectPath);
        for (size_t i = 0; i < list.size(); ++i) {
            for (const std::string& name : list[i].GetContainerNames()) {
                // The name "/" stands for the object itself, so the object path is tested alone;
                // other names are joined to it first.
                const bool hidden = name == "/" ? PeerModelView::IsHidden(objectPath)
                                                : PeerModelView::IsHidden(Quintrel::StorePath::Join(objectPath, name));
                if (!hidden)
                    continue;
                if (keep != nullptr)
                    for (const Quintrel::FormatValuePair& pair : *list[i].GetContainer(name))
                        keep->push_back({objectPath, i, name, pair});
                // Only the name goes. The list entry stays, even when emptied, so the remembered
                // indexes still fit.
                list[i].RemoveContainer(name);
            }
        }
    }
}

void AnswerRefused(Quintrel::ObjectParamContainer& container, const std::vector<Refused>& refused)
{
    const std::string error = Quintrel::IStorage::StatusText(Quintrel::IStorage::INVALID_PATH);
    for (const Refused& r : refused) {
        Quintrel::ObjectParamContainer::Containers* list = container.GetContainers(r.objectPath);
        // The container has been through the model since the index was taken, so the list may be
        // gone or shorter.
        if (list == nullptr || r.entry >= list->size())
            continue;
        Quintrel::ContainerFormatValue& entry = (*list)[r.entry];
        entry.AddContainer(r.name, r.pair.format.c_str(), uint64_t{0}, r.pair.noFormat);
        entry.SetError(r.name, r.pair.format, error);
    }
}

} // namespace

void PeerModelView::GetObjectsParameters(Quintrel::ObjectParamContainer& container, bool recursive)
{
    std::vector<Refused> refused;
    TakeHidden(container, &refused);
    // Taken before the model runs, because a recursive walk adds object paths that were not asked
    // for.
    const std::vector<std::string> requested = container.GetContainerNames();
    _model.GetObjectsParameters(container, recursive);
    // A walk from an upper object reaches into the subtree too: its objects
    // go, but those the request named stay to carry their refusals.
    const std::set<std::string> keep(requested.begin(), requested.end());
    Quintrel::ObjectParamContainer shown;
    for (const std::string& objectPath : container.GetContainerNames()) {
        if (IsHidden(objectPath) && keep.count(objectPath) == 0)
            continue;
        // Entries are copied in their order, which keeps the indexes in `refused` valid for the
        // new container.
        for (const Quintrel::ContainerFormatValue& entry : *container.GetContainers(objectPath))
            shown.AddContainers(objectPath, entry);
    }
    // Clears hidden names the model filled in under objects that stay. Nobody asked for them by
    // name, so they are not remembered. It must come before the refusals are added, or it would
    // remove those too.
    TakeHidden(shown, nullptr);
    container = std::move(shown);
    AnswerRefused(container, refused);
}

void PeerModelView::SetObjectsParameters(Quintrel::ObjectParamContainer& container)
{
    std::vector<Refused> refused;
    TakeHidden(container, &refused);
    _model.SetObjectsParameters(container);
    AnswerRefused(container, refused);
}

PeerModelView::STATUS PeerModelView::VerifyPath(const char* path, const char* format)
{
    return IsHidden(path) ? INVALID_PATH : _model.VerifyPath(path, format);
}

std::vector<std::string> PeerModelView::GetDescriptorForPath(const char* path, unsigned int recursive)
{
    if (IsHidden(path))
        return {};
    std::vector<std::string> paths = _model.GetDescriptorForPath(path, recursive);
    // A listing from an upper path can reach into the subtree, so the results are checked one by
    // one.
    std::erase_if(paths, [](const std::string& p) { return IsHidden(p); });
    return paths;
}

