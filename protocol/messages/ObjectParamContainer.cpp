/*
 * Turns a JSON list of path objects into containers grouped by object path, and back. Reading
 * splits a path at its last separator: the front part is the key of the map, the rest is the name
 * inside a new container. Writing walks the map in key order and joins the two parts again.
 * Reading adds to what is already held, so a second FromJson call or a repeated path lengthens the
 * lists and replaces nothing.
 */
#include "messages/ObjectParamContainer.h"

#include "messages/AsciiCase.h"
#include "messages/JsonMembers.h"
#include "messages/PathJoin.h"

#include <string_view>

namespace Quintrel {

namespace {

// Text of a scalar member; arrays and objects have none and read as empty.
std::string ScalarText(const Json::Value& value)
{
    if (value.isString())
        return value.asString();
    // asString throws on an array or an object, so both are turned away before the last line,
    // which handles numbers and booleans.
    if (value.isNull() || value.isArray() || value.isObject())
        return std::string();
    return value.asString();
}

} // namespace

ObjectParamContainer::ObjectParamContainer(const Json::Value& json)
{
    FromJson(json);
}

void ObjectParamContainer::AddContainers(const std::string& objectPath, const ContainerFormatValue& container)
{
    _containers[objectPath].push_back(container);
}

ObjectParamContainer::Containers* ObjectParamContainer::GetContainers(const std::string& objectPath)
{
    // Unlike operator[], find adds no empty list for an unknown path. The pointer stays good while
    // other paths are inserted, because map nodes do not move.
    auto it = _containers.find(objectPath);
    return it == _containers.end() ? nullptr : &it->second;
}

ObjectParamContainer::Containers& ObjectParamContainer::ListFor(const std::string& objectPath, bool& made)
{
    // A walk of the tree asks for its object paths mostly in ascending
    // order: a new last path is placed by one comparison with the last.
    const size_t before = _containers.size();
    auto it = _containers.try_emplace(_containers.end(), objectPath);
    // The hinted try_emplace returns only an iterator, so growth of the map is what shows that a
    // list was made.
    made = _containers.size() != before;
    return it->second;
}

const ObjectParamContainer::Containers* ObjectParamContainer::GetContainers(const std::string& objectPath) const
{
    auto it = _containers.find(objectPath);
    return it == _containers.end() ? nullptr : &it->second;
}

std::vector<std::string> ObjectParamContainer::GetContainerNames() const
{
    std::vector<std::string> names;
    names.reserve(_containers.size());
    for (const auto& [path, containers] : _containers)
        names.push_back(path);
    return names;
}

bool ObjectParamContainer::FromJson(const Json::Value& json, const std::string& defaultFormat)
{
    if (json.isObject())
        return FromJsonObject(json, defaultFormat);
    if (!json.isArray())
        return false;
    for (const Json::Value& element : json) {
        if (!element.isObject() || !FromJsonObject(element, defaultFormat))
            return false;
    }
    return true;
}

bool ObjectParamContainer::FromJsonObject(const Json::Value& object, const std::string& defaultFormat)
{
    // On a const value a missing member reads as null, so an absent "path" fails the string test
    // below.
    const Json::Value& pathValue = object["path"];
    if (!pathValue.isString())
        return false;
    std::string path(TrimAsciiSpace(pathValue.asString()));

    std::string objectPath;
    std::string name;
    // "/Zone1/Gain" splits at index 6 into "/Zone1" and "Gain". Without a separator the whole text
    // is the object path and the name stays empty.
    size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) {
        objectPath = path;
    } else {
        objectPath = path.substr(0, last);
        for (char& c : objectPath)
            if (c == '\\')
                c = '/';
        // For "/Gain" the front part is empty; "/" keeps it apart from the empty object path and
        // lets ToJson write "/Gain" again.
        if (objectPath.empty())
            objectPath.assign(1, '/'); // assign, not = "/": GCC 12 warns falsely on the latter
        name = path.substr(last + 1);
    }

    static constexpr std::string_view kFormat = "format";
    // find gives a null pointer only for a missing member, so "format":null yields an empty format
    // and not the default.
    const Json::Value* formatValue = object.find(kFormat.data(), kFormat.data() + kFormat.size());
    const std::string format = formatValue ? ScalarText(*formatValue) : defaultFormat;
    const Json::Value& value = object["value"];
    ContainerFormatValue container;
    if (value.isNull())
        container.AddContainer(name, std::string(), format.c_str(), false, false);
    else
        container.AddContainer(name, value, format.c_str(), false, false);
    _containers[objectPath].push_back(std::move(container));
    return true;
}

Json::Value ObjectParamContainer::ToJson() const
{
    if (_containers.empty())
        return Json::Value();
    Json::Value list(Json::arrayValue);
    for (const auto& [objectPath, containers] : _containers) {
        for (const ContainerFormatValue& container : containers) {
            for (const std::string& name : container.GetContainerNames()) {
                // The names come from this same container, so the lookup can be dereferenced
                // without a check.
                for (const FormatValuePair& pair : *container.GetContainer(name)) {
                    Json::Value item(Json::objectValue);
                    item["path"] = JoinParameterPath(objectPath, name);
                    if (!pair.noFormat)
                        item["format"] = pair.format;
                    // An error takes the place of the value: a pair that has both is written with
                    // "error" alone.
                    if (!pair.error.empty())
                        item["error"] = pair.error;
                    else if (!IsNullOrEmptyJson(pair.value))
                        item["value"] = pair.value;
                    list.append(std::move(item));
                }
            }
        }
    }
    return list;
}

std::string ObjectParamContainer::ToString() const
{
    std::string text;
    for (const auto& [objectPath, containers] : _containers) {
        text += "Obj/Param Path: ";
        text += objectPath;
        for (const ContainerFormatValue& container : containers)
            text += container.ToString();
    }
    return text;
}

} // namespace Quintrel
