// Many paths at once: child listings, the multi get and set over a container,
// and the insertion of objects.

#include "device/JsonModel.h"

#include "device/ValueText.h"
#include "messages/ObjectParamContainer.h"

namespace Quintrel {

namespace {

bool IsListedNode(const Json::Value& node)
{
    return node.isObject() && !node.empty();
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

std::vector<std::string> JsonModel::GetChildren(const std::string& path)
{
    std::vector<std::string> out;
    const Json::Value& node = valueForPath(path);
    if (!IsListedNode(node))
        return out;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const char* end = nullptr;
        const char* name = it.memberName(&end);
        if (name != end && *name == '.')
            continue;
        switch (getKind(*it)) {
        case OBJECT: {
            std::vector<std::string> below = GetChildren(StorePath::Join(path, std::string_view(name, end - name)));
            out.insert(out.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
            break;
        }
        case PARAM:
        case ARRAY:
            out.push_back(StorePath::Join(path, std::string_view(name, end - name)));
            break;
        case TEXT:
            // A text member stands for the object that holds it.
            out.push_back(path);
            break;
        case NONE:
            break;
        }
    }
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

void JsonModel::FillRecursively(ObjectParamContainer& container)
{
    for (const std::string& objectPath : container.GetContainerNames()) {
        // Entries appended under the path being walked are not walked: the
        // count is taken when the walk reaches the path. The list may grow
        // (and move) while it is walked, so entries are reached by index.
        const auto* initial = container.GetContainers(objectPath);
        const size_t count = initial ? initial->size() : 0;
        for (size_t i = 0; i < count; ++i) {
            const std::vector<std::string> names = (*container.GetContainers(objectPath))[i].GetContainerNames();
            for (const std::string& name : names) {
                const std::string base = name == "/" ? std::string("/") : StorePath::Join(objectPath, name);
                const std::vector<std::string> children = GetChildren(base);
                if (children.empty())
                    continue;
                const ContainerFormatValue::Pairs pairs =
                    *(*container.GetContainers(objectPath))[i].GetContainer(name);
                for (const std::string& child : children) {
                    ContainerFormatValue entry;
                    const std::string member(StorePath::LastElement(child));
                    for (const FormatValuePair& pair : pairs) {
                        entry.AddContainer(member, Json::Value(""), pair.format.c_str(), pair.isFlags,
                                           pair.noFormat);
                        entry.GetContainer(member)->back().type = "string";
                    }
                    const std::string parent = StorePath::Parent(child);
                    if (getKind(valueForPath(parent)) == OBJECT)
                        entry.SetObject(true);
                    container.AddContainers(parent, entry);
                }
                if (name != "/")
                    (*container.GetContainers(objectPath))[i].RemoveContainer(name);
            }
        }
    }
}

void JsonModel::RecordOutcome(FormatValuePair& pair, const std::string& path, STATUS status, bool scaleException)
{
    if (status == PATH_OK) {
        const Json::Value& node = valueForPath(path);
        if (GetFlagInt(node) & FLAG_LOCK)
            pair.hasValue = false;
        if (!EndsInList(path) && !scaleException)
            pair.isFlags = node.isArray();
        pair.type = TypeWord(pair.value);
    } else if (status == PATH_WRITEONLY || status == PATH_LOCKED) {
        pair.hasValue = false;
    } else {
        pair.error = StatusText(status);
    }
}

void JsonModel::GetObjectsParameters(ObjectParamContainer& container, bool recursive)
{
    if (recursive)
        FillRecursively(container);
    for (const std::string& objectPath : container.GetContainerNames()) {
        for (ContainerFormatValue& entry : *container.GetContainers(objectPath)) {
            for (const std::string& name : entry.GetContainerNames()) {
                if (name == "/")
                    continue;
                const std::string path = StorePath::Join(objectPath, name);
                for (FormatValuePair& pair : *entry.GetContainer(name)) {
                    const STATUS status = GetValueForPath(path.c_str(), pair.format.c_str(), pair.value);
                    RecordOutcome(pair, path, status, name == ".scale");
                }
            }
        }
    }
}

void JsonModel::SetObjectsParameters(ObjectParamContainer& container)
{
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
