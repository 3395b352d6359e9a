#pragma once

#include "Presets/Preset.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

class ParameterBase;
class QuintrelPathUtils;

// A preset of parameter values. Its text is a JSON object whose
// "parameters" array holds {"path", "value"} entries; other members of the
// object are kept when the text is rewritten. Entries point into the model
// the preset was loaded against, so the owner drops the preset before that
// model is torn down or pruned.
class XMODEL_API ParameterPreset : public Preset {
public:
    struct Entry {
        ParameterBase* parameter = nullptr;
        AnyValue value;
    };

    ParameterPreset(ModelRoot* root, const std::string& name) : Preset(root, name) {}

    bool recall() override;
    bool store() override;
    bool load(bool lenient) override;
    bool writeValuesJson() override;
    Preset* newInstance() override { return new ParameterPreset(root_, std::string()); }
    bool validate() override;
    void checkModified(unsigned intervalMs) override;

    virtual void clearEntries();
    virtual int addEntry(const Entry& entry);
    // Whether a string parameter left at a non-empty default keeps what is
    // stored.
    virtual bool skipsDefaultStrings() { return false; }
    virtual AnyValue defaultValueOf(ParameterBase& parameter);
    // Writes a captured parameter list into the text; the base has none.
    virtual bool initializeFromModel() { return true; }
    virtual int captureMode() { return 1; }

    // Path lists, for scene templates.
    bool addEntryByPath(QuintrelPathUtils& utils, const std::string& path, bool useDefault);
    bool addEntriesByPaths(const std::vector<std::string>& paths, bool useDefault);
    bool removeEntriesByPaths(const std::vector<std::string>& paths);
    bool hasSamePaths(const std::vector<std::string>& paths) const;
    bool syncPaths(const std::vector<std::string>& paths, bool useDefault);

    bool addEntryFromJson(QuintrelPathUtils& utils, const std::string& path, const Json::Value& value);

    const std::vector<Entry>& entries() const { return entries_; }
    std::uint64_t checkChunk() const { return checkChunk_; }
    std::uint64_t checkCursor() const { return checkCursor_; }
    bool hasWritableEntry() const { return hasWritableEntry_; }

    // One value as the text carries it, and back into a value of `type`.
    static Json::Value valueToJson(const AnyValue& value);
    static bool valueFromJson(const Json::Value& json, unsigned type, AnyValue& out);

protected:
    // The live value, read as the administrator without notification.
    static AnyValue liveValue(ParameterBase& parameter);
    // A string parameter left at its non-empty default, which a preset that
    // skips default strings treats as unchanged.
    bool keepsDefaultString(ParameterBase& parameter, const AnyValue& live);

    std::vector<Entry> entries_;
    std::uint64_t checkCursor_ = 0;
    std::uint64_t checkChunk_ = 0;
    bool hasWritableEntry_ = false;
};

} // namespace XModel
