/*
 * Keeps the editable records of a device's parameter and object links and converts each to and
 * from a JSON text. A caller stores a text with setJson and calls fromJson to fill the members;
 * after edits, toJson turns the members back into text, and the dirty flag marks a record as new
 * or changed. A group is read before its links: it creates the parameters and still empty links,
 * and each link then finds its members in the group by path. The group owns both, while a link and
 * its parameters hold plain pointers to each other that must be undone on removal. A separate
 * document packs link texts into one text.
 */
#include "linking/LinkRecords.h"

#include "Console/QuintrelPathUtils.h"
#include "Presets/PresetJson.h"
#include "Structure/Devices/Device.h"
#include "Values/ValueText.h"
#include "Xml/XmlElement.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace XModel {
namespace {

// Offsets as C hexadecimal float text: six hex digits hold a float's
// mantissa exactly, so an offset survives a write and a read unchanged.
constexpr StringFormat kOffsetFormat(0, 6, StringFormat::Hexadecimal);

// Stands in the text for the unset type -1. Reading it back fails the range test, so the link is
// unset again after a round trip.
constexpr std::uint32_t kUnsetType = 4294967295u;

// Flags are written as the numbers 1 and 0 because readUnsigned, which reads them back, refuses a
// JSON Boolean.
Json::Value flag(bool value) { return Json::Value(value ? 1 : 0); }

// A required whole number from 0 to 4294967295; a real without a fraction
// counts, a Boolean does not.
bool readUnsigned(const Json::Value& object, const char* key, std::uint32_t& out)
{
    // find takes the key as a begin and end pointer and, unlike operator[], never inserts a
    // missing key. It accepts only an object or null value, so callers check the kind first.
    const Json::Value* v = object.find(key, key + std::strlen(key));
    if (v == nullptr || !v->isUInt())
        return false;
    out = v->asUInt();
    return true;
}

// The writer turns bytes that are not UTF-8 into replacement characters, so
// a text holding them could not be written back as it was read: it is
// refused.
bool takeText(const Json::Value& v, std::string& out)
{
    if (!v.isString())
        return false;
    std::string text = v.asString();
    if (!XmlDocument::isValidUtf8(text))
        return false;
    out = std::move(text);
    return true;
}

bool readString(const Json::Value& object, const char* key, std::string& out)
{
    const Json::Value* v = object.find(key, key + std::strlen(key));
    return v != nullptr && takeText(*v, out);
}

// An optional array member: absent is an empty array, anything else but an
// array fails.
bool optionalArray(const Json::Value& object, const char* key, const Json::Value*& out)
{
    // Static because the caller keeps the pointer after the return; a local array would be gone by
    // then.
    static const Json::Value empty(Json::arrayValue);
    const Json::Value* v = object.find(key, key + std::strlen(key));
    if (v == nullptr) {
        out = &empty;
        return true;
    }
    if (!v->isArray())
        return false;
    out = v;
    return true;
}

// One element of a record's array: a non-empty object with a string member.
bool readElement(const Json::Value& element, const char* key, std::string& out)
{
    // isObject has to be tested before readString, whose find may not be used on a number, text or
    // array.
    return element.isObject() && !element.empty() && readString(element, key, out);
}

bool parseRecord(const std::string& text, Json::Value& out)
{
    return !text.empty() && presetjson::parse(text, out) && out.isObject();
}

// The record's object with its "name", which becomes the record's name.
bool readNamed(LinkBase& record, Json::Value& out)
{
    // The name is taken over only after the text, the member and the naming rules have all passed,
    // so a refused text leaves the old name. A differing name marks the record dirty; a fromJson
    // that drops nothing clears that mark at its end.
    std::string name;
    if (!parseRecord(record.json(), out) || !readString(out, "name", name) || !isStorableLinkName(name))
        return false;
    record.setName(name);
    return true;
}

// The members both link kinds start with: the name, the raw "type" and
// "enabled".
bool readLinkHead(LinkBase& record, Json::Value& out, std::uint32_t& type)
{
    std::uint32_t enabled = 0;
    // Both numbers are read before enabled is applied, but the name is already set when one of
    // them is missing. Any enabled value other than 0 counts as on and is written back as 1.
    if (!readNamed(record, out) || !readUnsigned(out, "type", type) || !readUnsigned(out, "enabled", enabled))
        return false;
    record.setEnabled(enabled != 0);
    return true;
}

// Adds each "path" of an optional array through add (1 added, 0 dropped,
// -1 refused); false on the first refusal or malformed element.
template <class Add>
bool readPaths(const Json::Value& record, const char* key, bool& dropped, Add&& add)
{
    const Json::Value* list = nullptr;
    if (!optionalArray(record, key, list))
        return false;
    for (const Json::Value& element : *list) {
        std::string path;
        if (!readElement(element, "path", path))
            return false;
        const int added = add(path);
        if (added < 0)
            return false;
        // Once set, dropped stays set for the rest of the list, so one lost path among many is
        // enough to keep the record dirty.
        dropped = dropped || added == 0;
    }
    return true;
}

Device* deviceOf(ModelRoot* root)
{
    // The root may be the device itself or an object that knows its device. A null root passes
    // through the cast as null and gives null.
    if (auto* device = dynamic_cast<Device*>(root))
        return device;
    return root != nullptr ? root->getDevice() : nullptr;
}

// The path itself, or one below it, moved under the new path; paths that
// merely begin with the same characters ("/AB" against "/A") stay.
bool movePath(std::string& path, const std::string& from, const std::string& to)
{
    // With "/A/B" moved to "/A/C", "/A/B/x" becomes "/A/C/x", while "/A/BC" stays because its
    // character after the prefix is not a slash. A path shorter than the old one fails this
    // comparison, so the index in the next test is in range.
    if (path.compare(0, from.size(), from) != 0)
        return false;
    if (path.size() != from.size() && path[from.size()] != '/')
        return false;
    path.replace(0, from.size(), to);
    return true;
}

} // namespace

// Reports the first rule the name breaks, in the order of the tests below, so a name with several
// problems gets one message.
std::string linkNameProblem(const std::string& name)
{
    // Has to come first: the test on the last character further down needs at least one character.
    if (name.empty())
        return "it is empty";
    if (name == "." || name == "..")
        return "it names a folder, not an entry of one";
    if (name == ".metadata")
        return "it is the name of the group's own record";
    // The length 3 is given because the set contains a NUL, at which a plain C string would end
    // and leave only the two slashes.
    if (const auto at = name.find_first_of(std::string("/\\\0", 3)); at != std::string::npos)
        return name[at] == '\0' ? "it holds a NUL byte" : std::string("it holds \"") + name[at] + "\"";
    // Counted in bytes, not letters: 128 letters of two UTF-8 bytes each make 256 bytes and are
    // refused.
    if (name.size() > kLinkNameMaxBytes)
        return "it is " + std::to_string(name.size()) + " bytes long, and a file name holds at most " +
            std::to_string(kLinkNameMaxBytes);
    // The storage's own copies in the making begin so, and it neither lists
    // nor opens such a name.
    if (name.compare(0, 2, ".~") == 0)
        return "it begins with \".~\", which the storage keeps for its own copies";
    // The storage reads a name ending so as a listing of its folder.
    if (name.back() == '*')
        return "it ends with \"*\", which the storage reads as a listing";
    // The record's JSON text would carry replacement characters instead.
    if (!XmlDocument::isValidUtf8(name))
        return "it is not valid UTF-8";
    return std::string();
}

bool isStorableLinkName(const std::string& name) { return linkNameProblem(name).empty(); }

// Applies only the text checks, not the storage rules, so the result may still be a name that
// isStorableLinkName refuses.
std::string recordName(const std::string& text)
{
    Json::Value record;
    std::string name;
    if (!parseRecord(text, record) || !readString(record, "name", name))
        return std::string();
    return name;
}

// ---- LinkBase

LinkBase::LinkBase(ModelRoot* root, std::string name) : name_(std::move(name)), root_(root) {}

LinkBase::~LinkBase() = default;

// This setter, like the two after it, marks the record dirty only on a real change, so assigning
// the same value causes no new store.
void LinkBase::setName(const std::string& name)
{
    if (name_ != name) {
        name_ = name;
        dirty_ = true;
    }
}

// The toJson methods end here, so writing out an unchanged record yields the same text and leaves
// the dirty flag as it was.
void LinkBase::setJson(const std::string& json)
{
    if (json_ != json) {
        json_ = json;
        dirty_ = true;
    }
}

void LinkBase::setEnabled(bool enabled)
{
    if (enabled_ != enabled) {
        enabled_ = enabled;
        dirty_ = true;
    }
}

bool LinkBase::renamePath(const std::string& oldPath, const std::string& newPath)
{
    // The paths are rewritten as parsed members, never as raw text, so that
    // a name or an escaped text that happens to hold the old path stays.
    Json::Value record;
    // A record without readable text has no paths to move, which counts as success.
    if (oldPath.empty() || !parseRecord(json_, record))
        return true;
    // The text is written anew only if a path really moved; otherwise it keeps its exact form and
    // the record does not become dirty.
    bool changed = false;
    // Groups and parameter links list their paths under "parameters", object links under
    // "objects"; trying both lets one method serve all three.
    for (const char* key : {"parameters", "objects"}) {
        // Looked up with find first, because operator[] would add a null member for a missing key.
        Json::Value* list = record.find(key, key + std::strlen(key)) ? &record[key] : nullptr;
        if (list == nullptr || !list->isArray())
            continue;
        for (Json::Value& element : *list) {
            const Json::Value* member = element.isObject() ? presetjson::member(element, "path") : nullptr;
            if (member == nullptr || !member->isString())
                continue;
            std::string path = member->asString();
            if (movePath(path, oldPath, newPath)) {
                element["path"] = path;
                changed = true;
            }
        }
    }
    if (changed) {
        json_ = presetjson::writeCompact(record);
        dirty_ = true;
    }
    return true;
}

// The drop flag forgives only a path that does not resolve. Malformed elements and duplicates are
// refused by the callers whatever its value.
int LinkBase::acceptPath(const std::string& path, int kind, bool drop)
{
    if (pathResolves(path, kind))
        return 1;
    if (!drop)
        return -1;
    // Dropped: the record stays dirty so that its shortened text is stored.
    dirty_ = true;
    return 0;
}

bool LinkBase::pathResolves(const std::string& path, int kind) const
{
    if (path.size() < 2 || path.compare(0, 2, "//") == 0)
        return true;
    // Without a device no ordinary path resolves, so reading with drop set would then leave out
    // every path except the ones let through above.
    Device* device = deviceOf(root_);
    if (device == nullptr)
        return false;
    QuintrelPathUtils utils(*device);
    return utils.getPathKind(path) == kind;
}

// ---- LinkGroup

LinkGroup::LinkGroup(ModelRoot* root, std::string name, bool unidirectional)
    : LinkBase(root, std::move(name)), unidirectional_(unidirectional)
{
    setDirty(true);
}

LinkGroup::~LinkGroup() { clearAll(); }

// Also run at the start of fromJson, so pointers obtained from findParameter or findLink are no
// longer valid after a group is read again.
void LinkGroup::clearAll()
{
    links_.clear();
    parameters_.clear();
}

// Does not mark the group dirty, because fromJson uses it too; addParameter sets the mark itself.
int LinkGroup::addPath(const std::string& path, bool drop)
{
    if (const int accepted = acceptPath(path, 2, drop); accepted != 1)
        return accepted;
    if (parameters_.count(path) != 0)
        return -1;
    // Links keep plain pointers to this object, so it stays at one address until the group erases
    // it.
    auto parameter = std::make_unique<LinkGroupParameter>();
    parameter->path = path;
    parameters_.emplace(path, std::move(parameter));
    return 1;
}

bool LinkGroup::addParameter(const std::string& path)
{
    // With drop off the result is 1 or -1, so anything but 1 is a refusal.
    if (addPath(path, false) != 1)
        return false;
    setDirty(true);
    return true;
}

bool LinkGroup::removeParameter(const std::string& path)
{
    auto it = parameters_.find(path);
    if (it == parameters_.end())
        return false;
    // The link has to let go before the parameter is deleted, or its member set would keep a
    // pointer to freed memory.
    if (it->second->link != nullptr && !it->second->link->removeParameter(it->second.get()))
        return false;
    parameters_.erase(it);
    setDirty(true);
    return true;
}

LinkGroupParameter* LinkGroup::findParameter(const std::string& path) const
{
    auto it = parameters_.find(path);
    return it == parameters_.end() ? nullptr : it->second.get();
}

// The new link has no text, no members and no type yet. After reading a group, the caller gives
// each link its text and calls the link's own fromJson.
bool LinkGroup::addLink(const std::string& name, bool markDirty)
{
    if (!isStorableLinkName(name) || links_.count(name) != 0)
        return false;
    links_.emplace(name, std::make_unique<ParameterLink>(root(), this, name));
    if (markDirty)
        setDirty(true);
    return true;
}

bool LinkGroup::removeLink(const std::string& name)
{
    auto it = links_.find(name);
    if (it == links_.end())
        return false;
    // Deletes the link, whose destructor releases its members. The parameters stay in the group
    // and are free for another link.
    links_.erase(it);
    setDirty(true);
    return true;
}

bool LinkGroup::renameLink(const std::string& oldName, const std::string& newName)
{
    auto it = links_.find(oldName);
    // A taken name would delete the link filed under it.
    if (it == links_.end() || !isStorableLinkName(newName) || links_.count(newName) != 0)
        return false;
    // The link object itself is kept, so its parameters' pointers to it stay valid. The map key
    // and the link's own name change together, while the stored texts of group and link hold the
    // old name until toJson runs on each.
    std::unique_ptr<ParameterLink> link = std::move(it->second);
    links_.erase(it);
    link->setName(newName);
    links_[newName] = std::move(link);
    setDirty(true);
    return true;
}

ParameterLink* LinkGroup::findLink(const std::string& name) const
{
    auto it = links_.find(name);
    return it == links_.end() ? nullptr : it->second.get();
}

// True for a group without links. Only an empty text counts as missing; whether a text can be
// parsed shows first in fromJson.
bool LinkGroup::hasAllLinkTexts() const
{
    for (const auto& [name, link] : links_)
        if (link->json().empty())
            return false;
    return true;
}

bool LinkGroup::fromJson(bool drop)
{
    clearAll();
    Json::Value record;
    std::uint32_t unidirectional = 0;
    if (!readNamed(*this, record) || !readUnsigned(record, "unidirectional", unidirectional))
        return false;
    // Has to be known before the links are read, since their validMode asks the group for it.
    unidirectional_ = unidirectional != 0;

    bool dropped = false;
    if (!readPaths(record, "parameters", dropped, [&](const std::string& path) { return addPath(path, drop); }))
        return false;
    const Json::Value* links = nullptr;
    if (!optionalArray(record, "links", links))
        return false;
    for (const Json::Value& element : *links) {
        std::string linkName;
        // A link name listed twice fails the whole read, as addLink refuses a taken name.
        if (!readElement(element, "name", linkName) || !addLink(linkName, false))
            return false;
    }
    // If a path was dropped, acceptPath has marked the record dirty, and clearing that here would
    // keep the shortened text from being stored.
    if (!dropped)
        setDirty(false);
    return true;
}

// Lists the links by name only; their modes and members are in each link's own text. The maps
// iterate in sorted order, so equal content gives equal text.
bool LinkGroup::toJson()
{
    Json::Value record(Json::objectValue);
    Json::Value links(Json::arrayValue);
    for (const auto& [name, link] : links_) {
        Json::Value entry(Json::objectValue);
        entry["name"] = name;
        links.append(entry);
    }
    Json::Value parameters(Json::arrayValue);
    for (const auto& [path, parameter] : parameters_) {
        Json::Value entry(Json::objectValue);
        entry["path"] = path;
        parameters.append(entry);
    }
    record["links"] = links;
    record["name"] = name();
    record["parameters"] = parameters;
    record["unidirectional"] = flag(unidirectional_);
    setJson(presetjson::writeCompact(record));
    return true;
}

// ---- ParameterLink

ParameterLink::ParameterLink(ModelRoot* root, LinkGroup* group, std::string name)
    : LinkBase(root, std::move(name)), group_(group)
{
    setDirty(true);
}

ParameterLink::~ParameterLink() { clearParameters(); }

// The comparison is unsigned, so -1 turns into 4294967295 and is refused. A one-way group allows 0
// and 1, any other group, or no group, 0 to 5.
bool ParameterLink::validMode(std::uint32_t mode) const
{
    const bool oneWay = group_ != nullptr && group_->isUnidirectional();
    const LinkMode highest = oneWay ? LinkMode::Soft : LinkMode::Radio_1or0_off;
    return mode <= static_cast<std::uint32_t>(highest);
}

namespace {
// Puts back the state of a parameter without a link, so that the next link does not inherit the
// old offset or a disabled state.
void releaseMember(LinkGroupParameter& parameter)
{
    parameter.link = nullptr;
    parameter.enabled = true;
    parameter.offset = 0.0f;
}
} // namespace

bool ParameterLink::addParameter(LinkGroupParameter* parameter)
{
    // The insert doubles as the duplicate test: a parameter that is already a member is refused
    // and keeps its enabled state and offset.
    if (parameter == nullptr || !members_.insert(parameter).second)
        return false;
    parameter->link = this;
    parameter->enabled = true;
    parameter->offset = 0.0f;
    setDirty(true);
    return true;
}

bool ParameterLink::removeParameter(LinkGroupParameter* parameter)
{
    // Searches by pointer value alone, so null or a parameter of another link is refused without
    // being dereferenced.
    if (members_.erase(parameter) == 0)
        return false;
    releaseMember(*parameter);
    setDirty(true);
    return true;
}

bool ParameterLink::setParameterEnabled(LinkGroupParameter* parameter, bool enabled)
{
    if (members_.count(parameter) == 0)
        return false;
    if (parameter->enabled != enabled) {
        parameter->enabled = enabled;
        setDirty(true);
    }
    return true;
}

bool ParameterLink::setParameterOffset(LinkGroupParameter* parameter, float offset)
{
    if (members_.count(parameter) == 0)
        return false;
    // NaN never compares equal, so it always counts as a change.
    if (!(parameter->offset == offset)) {
        parameter->offset = offset;
        setDirty(true);
    }
    return true;
}

bool ParameterLink::changeType(std::int32_t mode)
{
    // A negative mode fails here, so a link that has a mode cannot be made unset this way;
    // fromJson is what resets it.
    if (!validMode(static_cast<std::uint32_t>(mode)))
        return false;
    if (type_ != mode) {
        type_ = mode;
        setDirty(true);
    }
    return true;
}

// Leaves the dirty flag alone, as it serves the destructor and fromJson. Members are released
// before the set is emptied, since the set is the link's only list of them.
void ParameterLink::clearParameters()
{
    for (LinkGroupParameter* parameter : members_)
        releaseMember(*parameter);
    members_.clear();
}

bool ParameterLink::fromJson(bool drop)
{
    // Needed before reading: members still held from an earlier read would otherwise fail the test
    // below for a parameter that already has a link.
    clearParameters();
    type_ = -1;
    Json::Value record;
    std::uint32_t mode = 0;
    if (!readLinkHead(*this, record, mode))
        return false;
    // An out-of-range mode is not a failure: the link stays unset.
    if (validMode(mode)) {
        type_ = static_cast<std::int32_t>(mode);
        setDirty(true);
    }

    bool dropped = false;
    const Json::Value* parameters = nullptr;
    if (!optionalArray(record, "parameters", parameters))
        return false;
    for (const Json::Value& element : *parameters) {
        std::string path;
        if (!readElement(element, "path", path))
            return false;
        // Paths are looked up in the group, not on the device, so the group's own fromJson must
        // have run first. A path the group dropped is missing here too and needs drop set to be
        // skipped.
        LinkGroupParameter* parameter = group_ != nullptr ? group_->findParameter(path) : nullptr;
        if (parameter == nullptr) {
            if (!drop)
                return false;
            dropped = true;
            continue;
        }
        std::uint32_t memberEnabled = 0;
        std::uint32_t readOnly = 0;
        std::string offsetText;
        if (!readUnsigned(element, "enabled", memberEnabled) || !readUnsigned(element, "readOnly", readOnly)
            || !readString(element, "offset", offsetText))
            return false;
        // Listed twice, or already held by another link of the group: a
        // parameter follows one link at most.
        if (parameter->link != nullptr)
            return false;
        // The fields are filled directly because addParameter would reset enabled and offset to
        // their defaults.
        parameter->enabled = memberEnabled != 0;
        parameter->readOnly = readOnly != 0;
        float offset = 0.0f;
        parseValue(offset, offsetText);
        parameter->offset = offset;
        parameter->link = this;
        members_.insert(parameter);
    }
    if (!dropped)
        setDirty(false);
    return true;
}

bool ParameterLink::toJson()
{
    // Members in path order, so that the same link always writes the same
    // text.
    std::map<std::string, const LinkGroupParameter*> ordered;
    // The set orders its pointers by address, which can differ from run to run. A group holds each
    // path once, so keying by path loses no member.
    for (const LinkGroupParameter* parameter : members_)
        ordered.emplace(parameter->path, parameter);
    Json::Value parameters(Json::arrayValue);
    for (const auto& [path, parameter] : ordered) {
        Json::Value entry(Json::objectValue);
        entry["enabled"] = flag(parameter->enabled);
        entry["offset"] = formatValue(parameter->offset, kOffsetFormat);
        entry["path"] = path;
        entry["readOnly"] = flag(parameter->readOnly);
        parameters.append(entry);
    }
    Json::Value record(Json::objectValue);
    record["enabled"] = flag(isEnabled());
    record["name"] = name();
    record["parameters"] = parameters;
    record["type"] = Json::Value(type_ < 0 ? kUnsetType : static_cast<std::uint32_t>(type_));
    setJson(presetjson::writeCompact(record));
    return true;
}

// ---- ObjectLink

ObjectLink::ObjectLink(ModelRoot* root, std::string name) : LinkBase(root, std::move(name)) { setDirty(true); }

int ObjectLink::addPath(const std::string& path, bool drop)
{
    if (const int accepted = acceptPath(path, 1, drop); accepted != 1)
        return accepted;
    // A path listed twice is refused even with drop set, so a stored text with a duplicate fails
    // to load.
    return objects_.insert(path).second ? 1 : -1;
}

bool ObjectLink::addObject(const std::string& path)
{
    if (addPath(path, false) != 1)
        return false;
    setDirty(true);
    return true;
}

bool ObjectLink::removeObject(const std::string& path)
{
    if (objects_.erase(path) == 0)
        return false;
    setDirty(true);
    return true;
}

// Type 0 is the only one an object link accepts; until it is set, the type is -1.
bool ObjectLink::changeType(std::int32_t type)
{
    if (type != 0)
        return false;
    if (type_ != 0) {
        type_ = 0;
        setDirty(true);
    }
    return true;
}

bool ObjectLink::fromJson(bool drop)
{
    type_ = -1;
    objects_.clear();
    Json::Value record;
    std::uint32_t type = 0;
    if (!readLinkHead(*this, record, type))
        return false;
    // Any other number is no failure: the link loads with its objects but stays unset.
    if (type == 0) {
        type_ = 0;
        setDirty(true);
    }
    bool dropped = false;
    if (!readPaths(record, "objects", dropped, [&](const std::string& path) { return addPath(path, drop); }))
        return false;
    if (!dropped)
        setDirty(false);
    return true;
}

bool ObjectLink::toJson()
{
    Json::Value objects(Json::arrayValue);
    // The set iterates in path order, so the text does not depend on the order in which objects
    // were added.
    for (const std::string& path : objects_) {
        Json::Value entry(Json::objectValue);
        entry["path"] = path;
        objects.append(entry);
    }
    Json::Value record(Json::objectValue);
    record["enabled"] = flag(isEnabled());
    record["name"] = name();
    record["objects"] = objects;
    record["type"] = Json::Value(type_ < 0 ? kUnsetType : static_cast<std::uint32_t>(type_));
    setJson(presetjson::writeCompact(record));
    return true;
}

// ---- LinkingSyncDocument

namespace {
const std::vector<LinkingSyncGroup> kNoGroups;
const std::vector<std::string> kNoTexts;
} // namespace

const std::vector<LinkingSyncGroup>& LinkingSyncDocument::groups() const { return groups_ ? *groups_ : kNoGroups; }

const std::vector<std::string>& LinkingSyncDocument::objectLinks() const
{
    return objectLinks_ ? *objectLinks_ : kNoTexts;
}

bool LinkingSyncDocument::parse(const std::string& text)
{
    // Both lists are replaced before the text is checked. After a false result they hold only what
    // was read before the error, not the earlier content.
    groups_.emplace();
    objectLinks_.emplace();
    Json::Value document;
    if (!presetjson::parse(text, document) || !document.isObject())
        return false;
    // Either top-level list may be missing and then stays empty, but inside an entry both "group"
    // and "links" are required.
    if (const Json::Value* parameter = presetjson::member(document, "parameter")) {
        if (!parameter->isArray())
            return false;
        for (const Json::Value& entry : *parameter) {
            LinkingSyncGroup group;
            if (!entry.isObject() || !readString(entry, "group", group.group))
                return false;
            const Json::Value* links = presetjson::member(entry, "links");
            if (links == nullptr || !links->isArray())
                return false;
            for (const Json::Value& link : *links) {
                std::string text;
                // Each link is taken as a plain text; it is checked for valid UTF-8 but not parsed
                // as a record here.
                if (!takeText(link, text))
                    return false;
                group.links.push_back(std::move(text));
            }
            groups_->push_back(std::move(group));
        }
    }
    if (const Json::Value* object = presetjson::member(document, "object")) {
        if (!object->isArray())
            return false;
        for (const Json::Value& link : *object) {
            std::string text;
            if (!takeText(link, text))
                return false;
            objectLinks_->push_back(std::move(text));
        }
    }
    return true;
}

// Writes both lists even when they were never set, then as empty arrays. Link texts go in as JSON
// strings, so their own quotes come out escaped.
bool LinkingSyncDocument::write(std::string& out) const
{
    Json::Value parameter(Json::arrayValue);
    for (const LinkingSyncGroup& group : groups()) {
        Json::Value entry(Json::objectValue);
        entry["group"] = group.group;
        Json::Value links(Json::arrayValue);
        for (const std::string& link : group.links)
            links.append(link);
        entry["links"] = links;
        parameter.append(entry);
    }
    Json::Value object(Json::arrayValue);
    for (const std::string& link : objectLinks())
        object.append(link);
    Json::Value document(Json::objectValue);
    document["object"] = object;
    document["parameter"] = parameter;
    out = presetjson::writeCompact(document);
    return true;
}

} // namespace XModel
