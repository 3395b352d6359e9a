// Many paths at once: child listings, the multi get and set over a container,
// and the insertion of objects.

#include "device/JsonModel.h"

#include "device/ValueText.h"
#include "messages/ObjectParamContainer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <typeinfo>

namespace Quintrel {

namespace {

bool IsListedNode(const Json::Value& node)
{
    return node.isObject() && !node.empty();
}

// Whether the walk below the node would visit any member: those whose
// names start with "." are the node's own attributes.
bool HasListedMember(const Json::Value& node)
{
    if (!IsListedNode(node))
        return false;
    for (auto it = node.begin(), last = node.end(); it != last; ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        if (name == end || *name != '.')
            return true;
    }
    return false;
}

bool EndsInList(const std::string& path)
{
    const std::string_view last = StorePath::LastElement(path);
    return last == ".flags" || last == ".enums";
}

// The type word of the reply for a value just read.
const char* TypeWord(const Json::Value& value)
{
    if (value.isBool())
        return "boolean";
    if (value.isNumeric())
        return value.isInt() ? "integer" : "float";
    return "string";
}

bool IsPlainMember(std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    return name.find_first_of("/\\:") == std::string_view::npos;
}

// A path of the form "/a/b/c" whose every element is a plain member name: it
// resolves element by element, and joining a plain name onto it gives a path
// whose parent is this path again. Other forms (network prefixes, drive-like
// ":" prefixes, attributes on the way, doubled or trailing separators) keep
// their own resolution rules.
bool IsPlainPath(std::string_view path)
{
    if (path == "/")
        return true;
    if (path.size() < 2 || path.front() != '/')
        return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (!IsPlainMember(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

std::vector<std::string> JsonModel::GetImmediateChildren(const std::string& path)
{
    std::vector<std::string> out;
    const Json::Value& node = valueForPath(path);
    if (!IsListedNode(node))
        return out;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string name = it.name();
        const Type kind = getKind(*it);
        if (!name.empty() && name.front() == '.' && kind != PARAM)
            continue;
        if (kind == OBJECT || kind == PARAM || kind == ARRAY)
            out.push_back(StorePath::Join(path, name));
    }
    return out;
}

// The subtree below node, depth first in member order, each child handed
// to visit as it is reached. While `plain` holds, path resolves member by
// member to node, so each child's node and parent are taken from the walk
// itself; below a member whose name the path rules read differently, every
// node is looked up by its path instead.
template <typename Visit>
void JsonModel::WalkChildren(const Json::Value& node, const std::string& path, bool plain, Visit& visit)
{
    if (!IsListedNode(node))
        return;
    for (auto it = node.begin(), last = node.end(); it != last; ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        if (name != end && *name == '.')
            continue;
        // An object's kind comes with the attributes a get of it reads.
        std::optional<NodeAttributes> attributes;
        const Type kind = it->isObject() ? attributes.emplace(*it).Kind() : getKind(*it);
        if (kind == NONE)
            continue;
        if (kind == TEXT) {
            // A text member stands for the object that holds it.
            ListedChild holder;
            holder.path = path;
            visit(std::move(holder));
            continue;
        }
        const std::string_view member(name, static_cast<size_t>(end - name));
        const bool plainMember = plain && IsPlainMember(member);
        if (kind == OBJECT) {
            const std::string joined = StorePath::Join(path, member);
            WalkChildren(plainMember ? *it : valueForPath(joined), joined, plainMember, visit);
            continue;
        }
        ListedChild child;
        if (plainMember) {
            child.node = &*it;
            child.attributes = &*attributes;
            child.parentNode = &node;
            child.parentPath = path;
            child.member = member;
        } else {
            child.path = StorePath::Join(path, member);
        }
        visit(std::move(child));
    }
}

std::vector<std::string> JsonModel::GetChildren(const std::string& path)
{
    std::vector<std::string> out;
    auto keep = [&out](ListedChild&& child) {
        out.push_back(child.node != nullptr ? StorePath::Join(child.parentPath, child.member) : std::move(child.path));
    };
    WalkChildren(valueForPath(path), path, IsPlainPath(path), keep);
    return out;
}

std::vector<std::string> JsonModel::GetDescriptorForPath(const char* path, unsigned int recursive)
{
    if (path == nullptr)
        return {};
    try {
        return recursive != 0 ? GetChildren(path) : GetImmediateChildren(path);
    } catch (const std::exception& e) {
        LogError(*this, std::string("QN6016E GetDescriptorForPath error (") + path + ") " + e.what());
        return {};
    }
}

void JsonModel::FillRecursively(ObjectParamContainer& container, const std::vector<std::string>& requested,
                                FilledNodes& filled)
{
    for (const std::string& objectPath : requested) {
        // Entries appended under the path being walked are not walked: the
        // count is taken when the walk reaches the path. The list may grow
        // (and move) while it is walked, so entries are reached by index.
        const auto* initial = container.GetContainers(objectPath);
        const size_t count = initial ? initial->size() : 0;
        for (size_t i = 0; i < count; ++i) {
            const std::vector<std::string> names = (*container.GetContainers(objectPath))[i].GetContainerNames();
            for (const std::string& name : names) {
                const std::string base = name == "/" ? std::string("/") : StorePath::Join(objectPath, name);
                // A parameter (or anything else without a member the walk
                // would visit) has no children: nothing below is made for
                // it, and its entry is answered with the others. Most gets
                // name one parameter.
                const Json::Value& node = valueForPath(base);
                if (!HasListedMember(node))
                    continue;
                // What each child's entry starts as, renamed to the child:
                // one pair of type "string" with an empty text per pair the
                // request named.
                ContainerFormatValue shape;
                for (const FormatValuePair& pair : *(*container.GetContainers(objectPath))[i].GetContainer(name))
                    shape.AddContainer(name, std::string(), pair.format.c_str(), pair.isFlags, pair.noFormat);
                // Consecutive children mostly share their parent: its list is
                // looked up once for all of them.
                std::string parent;
                ObjectParamContainer::Containers* list = nullptr;
                std::vector<const Json::Value*>* nodes = nullptr;
                bool listRequested = false;
                const Json::Value* kindOf = nullptr;
                bool parentIsObject = false;
                bool reached = false;
                auto append = [&](ListedChild&& child) {
                    reached = true;
                    std::string_view parentPath = child.parentPath;
                    std::string_view member = child.member;
                    const Json::Value* parentNode = child.parentNode;
                    std::string looked;
                    if (child.node == nullptr) {
                        member = StorePath::LastElement(child.path);
                        looked = StorePath::Parent(child.path);
                        parentPath = looked;
                        parentNode = &valueForPath(looked);
                    }
                    if (list == nullptr || parentPath != parent) {
                        parent.assign(parentPath);
                        bool made = false;
                        list = &container.ListFor(parent, made);
                        // At most one entry per member of the parent.
                        if (made && child.node != nullptr)
                            list->reserve(parentNode->size());
                        listRequested = std::binary_search(requested.begin(), requested.end(), parent);
                        nodes = listRequested ? &filled[list] : nullptr;
                    }
                    ContainerFormatValue& entry = list->emplace_back(shape);
                    entry.Rename(member);
                    if (parentNode != kindOf) {
                        kindOf = parentNode;
                        parentIsObject = getKind(*parentNode) == OBJECT;
                    }
                    if (parentIsObject)
                        entry.SetObject(true);
                    if (!listRequested) {
                        // No walk comes back to a list that the request did
                        // not name: its entries are answered now, while the
                        // node and its attributes are at hand.
                        AnswerEntry(entry, parent, child.node, child.attributes);
                    } else if (child.node != nullptr) {
                        nodes->resize(list->size(), nullptr);
                        nodes->back() = child.node;
                    }
                };
                WalkChildren(node, base, IsPlainPath(base), append);
                if (reached && name != "/")
                    (*container.GetContainers(objectPath))[i].RemoveContainer(name);
            }
        }
    }
}

void JsonModel::AnswerEntry(ContainerFormatValue& entry, const std::string& objectPath, const Json::Value* node,
                            const NodeAttributes* attributes)
{
    for (auto& [name, pairs] : entry.Entries()) {
        if (name == "/")
            continue;
        if (node != nullptr) {
            AnswerPairs(pairs, *node, attributes);
            continue;
        }
        const std::string path = StorePath::Join(objectPath, name);
        for (FormatValuePair& pair : pairs) {
            const STATUS status = GetValueForPath(path.c_str(), pair.format.c_str(), pair.value);
            RecordOutcome(pair, path, status, name == ".scale");
        }
    }
}

void JsonModel::AnswerPairs(std::span<FormatValuePair> pairs, const Json::Value& node,
                            const NodeAttributes* attributes)
{
    // A plain member name: neither a list attribute nor ".scale".
    for (FormatValuePair& pair : pairs) {
        const Json::Value* flags = nullptr;
        Format f;
        const char* formatName = nullptr;
        STATUS status = INVALID_FORMAT;
        if (ParseFormat(pair.format.c_str(), true, f, formatName))
            status = attributes != nullptr ? GetValueForNode(node, *attributes, f, pair.value, &flags)
                                           : GetValueForNode(&node, f, pair.value, &flags);
        RecordOutcome(pair, &node, status == PATH_OK ? FlagBits(flags) : 0, false, status, false);
    }
}

void JsonModel::RecordOutcome(FormatValuePair& pair, const std::string& path, STATUS status, bool scaleException)
{
    RecordOutcome(pair, status == PATH_OK ? &valueForPath(path) : nullptr, EndsInList(path), status, scaleException);
}

void JsonModel::RecordOutcome(FormatValuePair& pair, const Json::Value* node, bool listMember, STATUS status,
                              bool scaleException)
{
    RecordOutcome(pair, node, status == PATH_OK ? GetFlagInt(*node) : 0, listMember, status, scaleException);
}

void JsonModel::RecordOutcome(FormatValuePair& pair, const Json::Value* node, int flagBits, bool listMember,
                              STATUS status, bool scaleException)
{
    if (status == PATH_OK) {
        if (flagBits & FLAG_LOCK)
            pair.hasValue = false;
        if (!listMember && !scaleException)
            pair.isFlags = node->isArray();
        pair.type = TypeWord(pair.value);
    } else if (status == PATH_WRITEONLY || status == PATH_LOCKED) {
        pair.hasValue = false;
    } else {
        pair.error = StatusText(status);
    }
}

void JsonModel::GetObjectsParameters(ObjectParamContainer& container, bool recursive)
{
    // The recursion answers the entries of the lists it makes itself. Of
    // the entries it appends to the lists the request named, it records the
    // nodes where it knows them; the rest are looked up by path.
    const std::vector<std::string> requested = container.GetContainerNames();
    FilledNodes filled;
    if (recursive)
        FillRecursively(container, requested, filled);
    for (const std::string& objectPath : requested) {
        ObjectParamContainer::Containers& list = *container.GetContainers(objectPath);
        const auto known = filled.find(&list);
        for (size_t i = 0; i < list.size(); ++i) {
            const Json::Value* node =
                known != filled.end() && i < known->second.size() ? known->second[i] : nullptr;
            AnswerEntry(list[i], objectPath, node);
        }
    }
}

bool JsonModel::GetSingleParameters(std::span<const SingleGet> gets)
{
    if (typeid(*this) != typeid(JsonModel))
        return false;
    // The same steps as the container's way for these names, without the
    // container: first whether the recursion would list children below
    // any of them (then that way is taken for all), then each pair read
    // from its node as GetValueForPath reads it, with one look-up a path.
    constexpr size_t Most = 8;
    if (gets.size() > Most)
        return false;
    std::array<const Json::Value*, Most> nodes{};
    std::array<bool, Most> listMembers{};
    for (size_t i = 0; i < gets.size(); ++i) {
        if (gets[i].name == "/" || gets[i].pair == nullptr)
            return false;
        const std::string path = StorePath::Join(gets[i].objectPath, gets[i].name);
        nodes[i] = Find(path);
        if (nodes[i] != nullptr && HasListedMember(*nodes[i]))
            return false;
        listMembers[i] = EndsInList(path);
    }
    for (size_t i = 0; i < gets.size(); ++i) {
        FormatValuePair& pair = *gets[i].pair;
        Format f;
        const char* formatName = nullptr;
        STATUS status = INVALID_FORMAT;
        if (ParseFormat(pair.format.c_str(), true, f, formatName))
            status = GetValueForNode(nodes[i], f, pair.value);
        RecordOutcome(pair, status == PATH_OK ? nodes[i] : nullptr, listMembers[i], status, gets[i].name == ".scale");
    }
    return true;
}

void JsonModel::SetObjectsParameters(ObjectParamContainer& container)
{
    const CountChange counted{_changes};
    for (const std::string& objectPath : container.GetContainerNames()) {
        for (ContainerFormatValue& entry : *container.GetContainers(objectPath)) {
            for (const std::string& name : entry.GetContainerNames()) {
                const std::string path = StorePath::Join(objectPath, name);
                for (FormatValuePair& pair : *entry.GetContainer(name)) {
                    std::string text;
                    // A list or an object cannot be a parameter's value; the
                    // pair says so and the walk goes on.
                    // The store takes the value as a C text: one with a NUL
                    // in it would be stored cut short.
                    if (!ValueText::TextForm(pair.value, text) || text.find('\0') != std::string::npos) {
                        pair.error = StatusText(VALUE_OUT_OF_RANGE);
                        continue;
                    }
                    STATUS status = SetValueForPath(path.c_str(), pair.format.c_str(), text.c_str(), true);
                    if (status == PATH_OK)
                        status = GetValueForPath(path.c_str(), pair.format.c_str(), pair.value);
                    RecordOutcome(pair, path, status, false);
                }
            }
        }
    }
}

} // namespace Quintrel
