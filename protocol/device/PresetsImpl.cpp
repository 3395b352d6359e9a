/*
 * Recalls, updates and adds preset files, and tracks which recalled presets have since been
 * changed. The three requests share one path: the file name is resolved inside the preset root,
 * the source file is read, and then its values are either set in the store or refreshed from the
 * store and written out. A recall keeps a journal while it sets values, so an exception can be
 * undone. Recalled files with a group are indexed by parameter path, and ValueChanged uses that
 * index to set the group's "dirty" node. Changes made by this code come back through ValueChanged,
 * so the order of setting, recording and marking matters.
 */
#include "device/PresetsImpl.h"

#include "messages/AtomicFile.h"
#include "device/JsonModel.h"
#include "device/PresetLocation.h"
#include "device/StorePath.h"
#include "device/ValueText.h"
#include "messages/JsonMembers.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace Quintrel {

namespace {

// A null pointer means that the key is missing, which an empty text would not show. The pointer
// refers into the request and is valid as long as the request is.
const std::string* Lookup(const PresetsImpl::Request& request, const char* key)
{
    auto it = request.find(key);
    return it == request.end() ? nullptr : &it->second;
}

// A missing format, a null and anything that is no single value fall back to "variant".
std::string FormatOf(const Json::Value& element)
{
    const Json::Value* format = FindJsonMember(element, "format");
    std::string text;
    if (format == nullptr || !ValueText::TextForm(*format, text) || format->isNull())
        return "variant";
    return text;
}

std::string TextOrEmpty(const Json::Value* value)
{
    std::string text;
    if (value == nullptr || !ValueText::TextForm(*value, text))
        text.clear();
    return text;
}

// "/Presets/<type>/<group>/dirty" for a recorded file path, or empty when the
// path has no "/Presets/" part.
std::string DirtyPathOf(const std::string& file)
{
    const size_t at = file.find("/Presets/");
    if (at == std::string::npos)
        return std::string();
    std::vector<std::string> elements;
    size_t start = at + 1;
    while (start <= file.size()) {
        size_t slash = file.find('/', start);
        if (slash == std::string::npos)
            slash = file.size();
        if (slash > start)
            elements.emplace_back(file, start, slash - start);
        start = slash + 1;
    }
    if (elements.size() > 1)
        elements.pop_back();
    std::string path;
    for (const auto& e : elements)
        path += "/" + e;
    return StorePath::Join(path, "dirty");
}

} // namespace

// Keeps both pointers as given, so the document and the store have to stay in place for as long as
// this object is used. A null store is tolerated and checked before use.
PresetsImpl::PresetsImpl(Json::Value* document, JsonModel* storage)
    : QuintrelLoggable("PRST")
    , _document(document)
    , _storage(storage)
{
}

PresetsImpl::PresetsImpl(const PresetsImpl& other, Json::Value* document, JsonModel* storage)
    : QuintrelLoggable("PRST")
    , _document(document)
    , _storage(storage)
{
    // The index cannot be copied as it is: its entries point at file names and dirty paths held in
    // the other object's maps. Recording the presets again builds pointers into this object's own
    // maps.
    for (const auto& [file, parameters] : other._recalledPresets)
        Record(file, parameters);
}

Json::Value PresetsImpl::MakeReadOnlyDescriptor(const std::string& type, const std::string& value,
                                                const std::string& name)
{
    Json::Value node(Json::objectValue);
    node[".kind"] = "param";
    node[".type"] = type;
    node[".access"] = "ro";
    node[".name"] = name;
    // The value is stored as text whatever the type says, so a "boolean" node holds "false" in
    // quotes.
    node[".value"] = value;
    return node;
}

bool PresetsImpl::StorePreset(const std::string& baseFolder, const Request& request, std::string& result)
{
    // "update" is not tested for by name: it is what remains after "new" and "recall", and it
    // writes back to the file it read.
    return ProcessPresetParams("update", baseFolder, request, result);
}

bool PresetsImpl::RecallPreset(const std::string& baseFolder, const Request& request, std::string& result)
{
    return ProcessPresetParams("recall", baseFolder, request, result);
}

bool PresetsImpl::AddPreset(const std::string& baseFolder, const Request& request, std::string& result)
{
    return ProcessPresetParams("new", baseFolder, request, result);
}

// The steps run from checks to effects: required entries, name checks, reading the file, and only
// then setting values or writing. A refusal in the early steps therefore leaves the store and the
// files untouched. The group is optional, but a recall without one is neither recorded nor marked.
bool PresetsImpl::ProcessPresetParams(const char* action, const std::string& baseFolder, const Request& request,
                                      std::string& result)
{
    const std::string verb(action);
    const std::string* name = Lookup(request, "preset name");
    const std::string* type = Lookup(request, "preset type");
    const std::string* newName = Lookup(request, "new preset name");
    const std::string* groupEntry = Lookup(request, "group name");
    const std::string group = groupEntry ? *groupEntry : std::string();
    if (name == nullptr || type == nullptr || (verb == "new" && newName == nullptr)) {
        result = "ProcessPresetParams failed";
        return false;
    }

    // Without a store the root is empty, which stands for the working folder.
    const std::string root = _storage ? _storage->GetPresetRoot() : std::string();
    std::string source;
    std::string reason;
    if (!PresetLocation::Resolve(root, baseFolder, *type, group, *name, source, reason)) {
        LogError(*this, "QN6112E Preset name refused", reason);
        result = "ProcessPresetParams failed";
        return false;
    }
    std::string target = source;
    if (verb == "new") {
        // A new name is a file next to the source; one with a folder part
        // would otherwise overwrite the source itself.
        if (!PresetLocation::CheckFileName(*newName, reason)) {
            LogError(*this, "QN6112E Preset name refused", reason);
            result = "ProcessPresetParams failed";
            return false;
        }
        target = StorePath::Join(PresetLocation::FolderOf(source), *newName);
        // Checked again for the new name, because the target may already exist as a link that
        // leads out of the root.
        if (!PresetLocation::IsInside(root, target, reason)) {
            LogError(*this, "QN6112E Preset name refused", reason);
            result = "ProcessPresetParams failed";
            return false;
        }
    }

    Json::Value document;
    // Storing and adding need the existing file as well: its parameter list says which values to
    // fetch from the store.
    if (!ReadPresetFile(source, document)) {
        result = "ProcessPresetParams failed";
        return false;
    }

    if (verb == "recall") {
        std::vector<PresetParameter> parameters;
        if (!ParsePresetParameters(document, parameters)) {
            result = "ProcessPresetParams failed";
            return false;
        }
        if (!ApplyPresetParameters(parameters)) {
            result = "recall-preset failed";
            return false;
        }
        // A preset is recorded at its first recall; recalling it again keeps the earlier parameter
        // list. The list can be moved from because the values have already been applied.
        if (!group.empty() && _recalledPresets.find(source) == _recalledPresets.end())
            Record(source, std::move(parameters));
        result = "recall-preset success";
        // Must come after the values are set. Those sets can reach ValueChanged and turn "dirty"
        // to true for a preset recorded earlier; marking last puts it back to "false".
        if (!group.empty())
            MarkRecalled(*name, group, *type);
        return true;
    }

    if (!StoreAttributesToFile(document, target)) {
        result = "StoreAttributesToFile failed";
        return false;
    }
    result = verb == "new" ? "Add preset success" : "store preset success";
    return true;
}

bool PresetsImpl::ReadPresetFile(const std::string& path, Json::Value& document)
{
    // A missing or unreadable file reads as the empty text, which is no
    // document.
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (in.is_open()) {
            std::ostringstream buffer;
            buffer << in.rdbuf();
            text = buffer.str();
        }
    }
    Json::CharReaderBuilder builder;
    // Comments in a preset file are read over and not kept, so they are gone once the file is
    // written back.
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // jsoncpp throws instead of returning false in some cases, such as nesting beyond its stack
    // limit.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &document, &errors)) {
            LogError(*this, "QN6111E Json Parser Error : ", errors);
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Turns the file's list into flat entries of path, value text and format. The whole list is
// converted before the caller sets anything, so a value that cannot be converted fails the recall
// with the device unchanged.
bool PresetsImpl::ParsePresetParameters(const Json::Value& document, std::vector<PresetParameter>& parameters)
{
    const Json::Value* list = document.isObject() ? FindJsonMember(document, "parameters") : nullptr;
    if (list == nullptr || !list->isArray()) {
        LogError(*this, "QN6110E parameters is not array");
        // A file without a list still counts as a successful recall with nothing to set, whereas
        // StoreAttributesToFile refuses such a file.
        return true;
    }
    for (const Json::Value& element : *list) {
        if (!element.isObject())
            continue;
        const std::string format = FormatOf(element);
        const std::string path = TextOrEmpty(FindJsonMember(element, "path"));
        const Json::Value* value = FindJsonMember(element, "value");
        static const Json::Value null;
        if (value == nullptr)
            value = &null;
        // An object is shorthand for several parameters below one path: path "/Dev" with {"Gain":
        // 3, "Level": 5} gives an entry for /Dev/Gain and one for /Dev/Level, both with the
        // element's format.
        if (value->isObject()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                std::string text;
                const std::string memberPath = StorePath::Join(path, it.name());
                if (!ValueText::TextForm(*it, text)) {
                    LogError(*this, "QN6115E Preset value is not a single value", memberPath);
                    return false;
                }
                parameters.push_back({memberPath, text, format});
            }
        } else {
            std::string text;
            if (!ValueText::TextForm(*value, text)) {
                LogError(*this, "QN6115E Preset value is not a single value", path);
                return false;
            }
            parameters.push_back({path, text, format});
        }
    }
    return true;
}

bool PresetsImpl::ApplyPresetParameters(const std::vector<PresetParameter>& parameters)
{
    if (_storage == nullptr) {
        LogError(*this, "QN6109E SetValueForPath no storage");
        return true;
    }
    std::vector<JournalEntry> journal;
    // The journal is a local variable, so the member pointer has to be cleared before leaving on
    // either path. While it is set, ValueChanged adds its "dirty" writes to the same journal.
    _journal = &journal;
    for (const auto& p : parameters) {
        try {
            // The old value has to be noted before the set, which overwrites it.
            Journal(p._path);
            const IStorage::STATUS status =
                _storage->SetValueForPath(p._path.c_str(), p._format.c_str(), p._value.c_str(), false);
            // A refused value, for example for a path the device lacks, is only logged, and the
            // recall goes on with the rest.
            if (status != IStorage::PATH_OK)
                LogWarning(*this, "QN6107W set failed for path : ", p._path);
        } catch (const std::exception& e) {
            // Something beyond a refused value broke the recall (the change
            // handler, memory): put back what it changed so the device is
            // not left half in the old state and half in the new one.
            LogError(*this, "QN6108E SetValueForPath error", e.what());
            // RollBack works through _journal, so the pointer may be cleared only afterwards.
            RollBack();
            _journal = nullptr;
            LogError(*this, "QN6114E Recall failed, values restored", p._path);
            return false;
        }
    }
    _journal = nullptr;
    return true;
}

// Notes the present state of a node for RollBack and does nothing outside a recall. For a
// parameter object just ".value" is kept; any other node is kept whole. hadValue tells a missing
// ".value" from one that is null, so that undoing can remove it again.
void PresetsImpl::Journal(const std::string& path)
{
    if (_journal == nullptr || _storage == nullptr)
        return;
    const Json::Value* node = _storage->Find(path);
    if (node == nullptr)
        return;
    JournalEntry entry;
    entry.path = path;
    if (node->isObject()) {
        entry.parameter = true;
        if (const Json::Value* value = FindJsonMember(*node, ".value")) {
            entry.hadValue = true;
            entry.before = *value;
        }
    } else {
        entry.before = *node;
    }
    _journal->push_back(std::move(entry));
}

void PresetsImpl::RollBack()
{
    if (_journal == nullptr || _storage == nullptr)
        return;
    // Goes backwards because a path can be in the journal twice. If a value went from 1 to 2 to 3,
    // the entries hold 1 and 2; undoing the last first ends at 1, the other order would end at 2.
    for (auto it = _journal->rbegin(); it != _journal->rend(); ++it) {
        if (!it->parameter) {
            _storage->RestoreNode(it->path, it->before);
            continue;
        }
        const Json::Value* node = _storage->Find(it->path);
        if (node == nullptr || !node->isObject())
            continue;
        // Starts from the node as it is now and exchanges just ".value", so its other attributes
        // keep their present state.
        Json::Value restored = *node;
        if (it->hadValue)
            restored[".value"] = it->before;
        else
            restored.removeMember(".value");
        _storage->RestoreNode(it->path, restored);
    }
    _journal->clear();
}

// Fetches one value into the preset document. If the store refuses the path, the slot keeps what
// the file had and storing goes on; an exception ends it. Values are put in as text, so a 5 in the
// file becomes "5". The member flag merely selects the log code.
bool PresetsImpl::StoreValue(Json::Value& slot, const std::string& path, const std::string& format, bool member)
{
    std::string text;
    try {
        const IStorage::STATUS status = _storage->GetValueForPath(path.c_str(), format.c_str(), text);
        if (status == IStorage::PATH_OK)
            slot = Json::Value(text);
        else
            LogWarning(*this, member ? "QN6104W StoreAttributesToFile get failed" : "QN6102W StoreAttributesToFile get failed");
    } catch (const std::exception& e) {
        LogError(*this, member ? "QN6105E GetValueForPath error" : "QN6103E GetValueForPath error", e.what());
        return false;
    }
    return true;
}

bool PresetsImpl::StoreAttributesToFile(Json::Value& document, const std::string& target)
{
    // Casting the const away is allowed because the list belongs to the document passed in, which
    // is not const.
    Json::Value* list = document.isObject() ? const_cast<Json::Value*>(FindJsonMember(document, "parameters"))
                                            : nullptr;
    if (list == nullptr || !list->isArray()) {
        LogInfo(*this, "QN6106I Unhandled case -> parameter not an array");
        return false;
    }
    if (_storage == nullptr) {
        LogError(*this, "QN6101E StoreAttributesToFile no storage");
        return false;
    }
    for (Json::Value& element : *list) {
        if (!element.isObject())
            continue;
        const std::string format = FormatOf(element);
        const std::string path = TextOrEmpty(FindJsonMember(element, "path"));
        // On a non-const element this adds a null "value" if there is none, so a preset that lists
        // just paths gets its values filled in.
        Json::Value& value = element["value"];
        if (value.isObject()) {
            // Replaces the members' values in place; the set of names stays as the file has it.
            for (auto it = value.begin(); it != value.end(); ++it)
                if (!StoreValue(*it, StorePath::Join(path, it.name()), format, true))
                    return false;
        } else if (!StoreValue(value, path, format, false)) {
            return false;
        }
    }

    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    std::string error;
    // Reached only after the whole list was gone through without an exception, so an aborted fetch
    // leaves the target file as it was. writeString ends without a line break, hence the added
    // one.
    if (!AtomicFile::Write(target, Json::writeString(builder, document) + "\n", error, *_storage->_steps)) {
        LogError(*this, "QN6113E Preset file write failed", error);
        return false;
    }
    return true;
}

// Puts the name of the recalled preset and a fresh "dirty" node into the document. It writes to
// the tree directly instead of through SetValueForPath, so these two nodes do not trigger a change
// report. A failure here is logged and does not turn the recall into a failed one.
void PresetsImpl::MarkRecalled(const std::string& presetName, const std::string& groupName,
                               const std::string& presetType)
{
    if (_document == nullptr || !_document->isObject())
        return;
    Json::Value last = MakeReadOnlyDescriptor("string", presetName, "Last Recalled");
    Json::Value dirty = MakeReadOnlyDescriptor("boolean", "false", "Last recalled changed");
    Json::Value& root = *_document;
    try {
        if (root.isMember("Presets")) {
            Json::Value& group = root["Presets"]["Scene"][groupName];
            group["last"] = std::move(last);
            group["dirty"] = std::move(dirty);
        } else {
            // The new tree is put together first and attached to the document as the last step.
            Json::Value presets(Json::objectValue);
            presets[".kind"] = "obj";
            Json::Value typeNode(Json::objectValue);
            typeNode[".kind"] = "obj";
            Json::Value group(Json::objectValue);
            group["last"] = std::move(last);
            group["dirty"] = std::move(dirty);
            typeNode[groupName] = std::move(group);
            presets[presetType] = std::move(typeNode);
            root["Presets"] = std::move(presets);
        }
    } catch (const std::exception& e) {
        // A "Presets" member that is no object cannot hold the group.
        LogError(*this, "QN6116E Recalled preset not marked", e.what());
    }
}

// Enters a file into the index from parameter path to preset files; a file that is already
// recorded is left as it is. The index stores pointers to the map key and to the dirty path, so
// both maps must keep their entries at fixed addresses when others are added.
void PresetsImpl::Record(const std::string& file, std::vector<PresetParameter> parameters)
{
    auto [it, inserted] = _recalledPresets.emplace(file, std::move(parameters));
    if (!inserted)
        return;
    const std::string* key = &it->first;
    const std::string* dirty = &_dirtyPaths.emplace(file, DirtyPathOf(file)).first->second;
    for (const auto& p : it->second) {
        auto& files = _filesByParameter[p._path];
        // The list is kept sorted by file name. A preset may name a parameter twice; the file is
        // then found at its position and not inserted again. Comparing pointers is enough, as a
        // file name exists once as a key.
        auto pos = std::lower_bound(files.begin(), files.end(), key,
                                    [](const RecordedFile& a, const std::string* b) { return *a.file < *b; });
        if (pos == files.end() || pos->file != key)
            files.insert(pos, RecordedFile{key, dirty});
    }
}

// Called with a changed parameter; finds the recalled presets that contain it and sets their
// "dirty" nodes to true. Parameters that belong to no recorded preset end at the lookup.
void PresetsImpl::ValueChanged(const char* path, const char* format, const char* value)
{
    if (path == nullptr || format == nullptr || value == nullptr)
        return;
    if (_storage == nullptr) {
        LogError(*this, "QN6101E PresetsImpl::ValueChanged no storage");
        return;
    }
    auto found = _filesByParameter.find(path);
    if (found == _filesByParameter.end())
        return;
    // A copy: the sets below report back here.
    const std::vector<RecordedFile> files = found->second;
    // Files of one group share their "dirty" node; setting it once says all.
    std::vector<const std::string*> done;
    for (const RecordedFile& recorded : files) {
        const std::string& dirty = *recorded.dirtyPath;
        // Empty when the preset file's path has no "/Presets/" part, so there is no node to set.
        if (dirty.empty())
            continue;
        if (std::find_if(done.begin(), done.end(), [&](const std::string* d) { return *d == dirty; }) != done.end())
            continue;
        done.push_back(&dirty);
        try {
            // During a recall this notes the flag's old state, so that a rollback also restores
            // "dirty" nodes set along the way.
            Journal(dirty);
            _storage->SetValueForPath(dirty.c_str(), format, "true", false);
        } catch (const std::exception& e) {
            LogError(*this, "QN6100E GetValueForPath error", e.what());
        }
    }
}

} // namespace Quintrel
