#pragma once

#include "discovery/IStorage.h"
#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"

#include <json/json.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quintrel {

class JsonModel;

// One parameter of a preset file: path, value text and format.
struct PresetParameter {
    std::string _path;
    std::string _value;
    std::string _format;
};

// The preset part of the parameter store. A preset is a JSON file below the
// store's preset folder that lists parameter paths with values:
// {"parameters": [{"path": ..., "value": ..., "format": ...}, ...]}.
// Store rewrites such a file with the current values, add writes a copy under
// a new name, recall writes its values into the store. Recalls with a group
// name are remembered, and the group's "last" and "dirty" nodes below
// "/Presets" of the document show the last recalled preset and whether one
// of its parameters changed since.
class QNTL_API PresetsImpl : public QuintrelLoggable {
public:
    using Request = IStorage::PresetRequest;

    PresetsImpl(Json::Value* document, JsonModel* storage);
    // A copy of other's recalled presets, bound to another document and store.
    PresetsImpl(const PresetsImpl& other, Json::Value* document, JsonModel* storage);
    PresetsImpl(const PresetsImpl&) = delete;
    PresetsImpl& operator=(const PresetsImpl&) = delete;

    // Each returns true with its success text in result, or false with the
    // reason text ("ProcessPresetParams failed", "StoreAttributesToFile
    // failed", "recall-preset failed").
    bool StorePreset(const std::string& baseFolder, const Request& request, std::string& result);
    bool RecallPreset(const std::string& baseFolder, const Request& request, std::string& result);
    bool AddPreset(const std::string& baseFolder, const Request& request, std::string& result);

    // Told of every change the store makes: marks the groups whose recalled
    // preset holds the path as dirty.
    void ValueChanged(const char* path, const char* format, const char* value);

    // A read-only parameter node with ".kind", ".type", ".access", ".name"
    // and ".value", all texts.
    static Json::Value MakeReadOnlyDescriptor(const std::string& type, const std::string& value,
                                              const std::string& name);

private:
    friend class PresetsImplTestAccess;

    // Snapshots of the nodes a recall changed, to put them back when the
    // recall fails half-way.
    // For a parameter, only its ".value" (which is all a value set changes);
    // for an attribute or a list, the node itself.
    struct JournalEntry {
        std::string path;
        bool parameter = false;
        bool hadValue = false;
        Json::Value before;
    };
    // A recorded file, with the group's "dirty" path worked out once.
    struct RecordedFile {
        const std::string* file;
        const std::string* dirtyPath;
    };

    bool ProcessPresetParams(const char* action, const std::string& baseFolder, const Request& request,
                             std::string& result);
    bool ReadPresetFile(const std::string& path, Json::Value& document);
    bool ParsePresetParameters(const Json::Value& document, std::vector<PresetParameter>& parameters);
    bool ApplyPresetParameters(const std::vector<PresetParameter>& parameters);
    bool StoreAttributesToFile(Json::Value& document, const std::string& target);
    bool StoreValue(Json::Value& slot, const std::string& path, const std::string& format, bool member);
    void MarkRecalled(const std::string& presetName, const std::string& groupName, const std::string& presetType);
    void Record(const std::string& file, std::vector<PresetParameter> parameters);
    void Journal(const std::string& path);
    void RollBack();

    std::map<std::string, std::vector<PresetParameter>> _recalledPresets;
    // Parameter path to the recorded files that hold it, in the files' key
    // order, so a change finds its groups without a walk over every preset.
    std::unordered_map<std::string, std::vector<RecordedFile>> _filesByParameter;
    std::map<std::string, std::string> _dirtyPaths; // recorded file to its "dirty" path
    Json::Value* _document;
    JsonModel* _storage;
    std::vector<JournalEntry>* _journal = nullptr;
};

} // namespace Quintrel
