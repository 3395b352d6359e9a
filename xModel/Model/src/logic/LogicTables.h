#pragma once

#include "logic/LogicObject.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace XModel {

class PresetsPO;

// Maps the on/off pattern of the inputs (input port i is bit i) to a row of
// output values read once from the class attributes: 0x8000 inputs,
// 0x8001 outputs, 0x8002 the rows as texts, the binary pattern first.
class XMODEL_API LogicTruthTableObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    int execute() override;

    // Reads the rows into the table; the standard conversions' exceptions
    // for a text that is no number. A negative output count, or an input
    // count outside 0 to 31, leaves the table empty with one warning.
    void readTable(std::int32_t inputs, std::int32_t outputs, const std::vector<std::string>& texts);
    const std::vector<double>& values() const { return values_; }
    const std::unordered_map<std::int32_t, std::int32_t>& rows() const { return rows_; }

private:
    void readRows(const std::vector<std::string>& texts, std::size_t width, std::int64_t limit);

    std::vector<double> values_;
    std::unordered_map<std::int32_t, std::int32_t> rows_;
    std::int32_t outputs_ = 0;
};

// Recalls a preset when the text of its input values changes to a key
// listed in the attribute "Presets" ("key:/Presets/type/group/name").
class XMODEL_API LogicPresetTriggerObject : public LogicObject {
public:
    struct Target {
        std::string first;
        std::string type;
        std::string group;
        std::string name;
    };

    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    int execute() override;

    void readTriggers(const std::vector<std::string>& entries);
    const std::map<std::string, Target>& triggers() const { return triggers_; }
    // The input values' texts, joined without a separator as stored class
    // files expect: inputs 1 and 23 give the same key as 12 and 3.
    std::string currentKey() const;

private:
    PresetsPO& presets() const;

    std::map<std::string, Target> triggers_;
    std::string lastKey_;
};

} // namespace XModel
