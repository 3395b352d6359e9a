/*
 * Turns the input ports of an object into a lookup key and acts on the entry found. The truth
 * table packs the inputs into a bit pattern and writes the row's numbers to the outputs, while the
 * preset trigger joins their texts and recalls a preset. Both read their entries from class
 * attributes in initialize, and execute then works on the stored maps alone. The table's two
 * containers belong together: rows_ holds start positions in values_, so they are cleared and
 * filled as a pair.
 */
#include "logic/LogicTables.h"

#include "Log/Log.h"
#include "Presets/PresetsPO.h"
#include "Structure/Devices/ModelRoot.h"
#include "Values/StringFormat.h"

#include <cstdlib>
#include <string>

namespace XModel {

void LogicTruthTableObject::initialize(CreationContext* creation, MemberInfo& info,
                                       const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    const std::int32_t inputs = attributeAsInt(0x8000);
    const std::int32_t outputs = attributeAsInt(0x8001);
    readTable(inputs, outputs, attributeAsList(0x8002));
}

void LogicTruthTableObject::readTable(std::int32_t inputs, std::int32_t outputs, const std::vector<std::string>& texts)
{
    // Cleared before any check, so a refused table answers 0 on every output instead of keeping
    // old rows.
    values_.clear();
    rows_.clear();
    // This count is separate from the base class's private member of the same name.
    outputs_ = 0;
    // A row is outputs + 1 texts; a negative count would make it none, and
    // a pattern wider than the word cannot be compared.
    if (outputs < 0 || inputs < 0 || inputs > 31) {
        Log::globalMessage(Log::Warning, "LogicTruthTable").stream()
            << "Truth table of " << getName() << " refused: " << inputs << " inputs, " << outputs << " outputs";
        return;
    }
    const std::size_t width = static_cast<std::size_t>(outputs) + 1;
    // Texts that do not make whole rows leave the table empty, without a warning: five texts at
    // width 2 are refused.
    if (texts.size() % width != 0)
        return;
    // Set before the rows are read, because the handler below needs it to tell whole rows from cut
    // ones.
    outputs_ = outputs;
    // 64 bits are needed: with 31 inputs the limit is 2^31, one more than an int32 holds.
    const std::int64_t limit = std::int64_t(1) << inputs;
    try {
        readRows(texts, width, limit);
    } catch (...) {
        // The rows read before the failing text stay, but not the row the
        // failure cut short: its values would run past the table.
        std::erase_if(rows_, [&](const auto& row) {
            // With one output, "01", "1", "10", "x" fails with one value stored. Row 01 starts at
            // 0 and stays (0 + 1 <= 1); row 10 starts at 1 and goes (1 + 1 > 1).
            return static_cast<std::size_t>(row.second) + static_cast<std::size_t>(outputs_) > values_.size();
        });
        throw;
    }
}

void LogicTruthTableObject::readRows(const std::vector<std::string>& texts, std::size_t width, std::int64_t limit)
{
    for (std::size_t k = 0; k < texts.size(); ++k) {
        if (k % width == 0) {
            // Base 2 conversion accepts leading spaces and a sign, so "  +11" is 3. A text without
            // a binary digit at its start throws.
            const long key = std::stol(texts[k], nullptr, 2);
            // A skipped pattern gets no row, but its values are still appended below; nothing
            // refers to them.
            if (key > limit || key < INT32_MIN || key > INT32_MAX)
                continue;
            // The first row of a pattern wins, as try_emplace leaves an existing entry alone. The
            // current size is where this row's values will begin.
            rows_.try_emplace(static_cast<std::int32_t>(key), static_cast<std::int32_t>(values_.size()));
        } else {
            double v = std::stod(texts[k]);
            if (v > 1.0 || v < 0.0)
                v = 0.0;
            values_.push_back(v);
        }
    }
}

int LogicTruthTableObject::execute()
{
    std::uint32_t pattern = 0;
    std::uint32_t bit = 0;
    for (const ModelObjectPort& port : getPorts()) {
        if (inputOn(port.name))
            pattern |= 1u << (bit % 32);
        ++bit;
    }
    const auto row = rows_.find(static_cast<std::int32_t>(pattern));
    std::size_t j = 0;
    for (const ModelObjectPort& port : getOutputPorts()) {
        // Ports beyond the declared outputs have no column and get 0.0.
        double v = 0.0;
        // A pattern without a row still writes 0 to each output, so no level of an earlier pass
        // remains.
        if (row != rows_.end() && j < static_cast<std::size_t>(outputs_))
            v = values_[static_cast<std::size_t>(row->second) + j];
        setParameter(port.name, AnyValue(v));
        ++j;
    }
    return 0;
}

void LogicPresetTriggerObject::initialize(CreationContext* creation, MemberInfo& info,
                                          const ModelObjectSettings& settings)
{
    LogicObject::initialize(creation, info, settings);
    // The attribute is optional; without it the map stays empty and execute recalls nothing.
    if (hasAttribute("Presets"))
        readTriggers(attributeAsList(getAttributeId("Presets")));
}

void LogicPresetTriggerObject::readTriggers(const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries) {
        // The first colon ends the key, so a preset name may contain colons but a key may not.
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = entry.substr(0, colon);
        const std::string rest = entry.substr(colon + 1);
        // The entry is made, or an earlier one of the key reused, before the rest is checked. A
        // bad entry therefore also removes a good one read before it.
        Target& target = triggers_[key];
        std::size_t at = 0;
        // Takes one "/text" part per call and moves on to the next slash. After the last part the
        // position lies past the end, so a further call returns false.
        const auto token = [&](std::string& out) {
            if (at >= rest.size() || rest[at] != '/')
                return false;
            const std::size_t next = rest.find('/', at + 1);
            out = rest.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            at = next == std::string::npos ? rest.size() + 1 : next;
            return true;
        };
        const bool kept = token(target.first) && token(target.type) && token(target.group) && target.first == "Presets";
        if (!kept) {
            triggers_.erase(key);
            continue;
        }
        // For a new key, "/Presets/Scene/Off" has put "Off" into group; the swap makes it the name
        // and leaves the group empty.
        if (!token(target.name))
            std::swap(target.group, target.name);
    }
}

std::string LogicPresetTriggerObject::currentKey() const
{
    std::string key;
    for (const ModelObjectPort& port : getPorts())
        key += getParameter(port.name).toString(StringFormat::valueText());
    return key;
}

PresetsPO& LogicPresetTriggerObject::presets() const
{
    ModelObject& presets = getRoot()->getRootObject().findChild("Presets", kAdministratorAddress);
    // The cast to a reference throws std::bad_cast when the child is of another class.
    return dynamic_cast<PresetsPO&>(presets);
}

int LogicPresetTriggerObject::execute()
{
    std::string key = currentKey();
    // The last key starts empty, so an empty key never recalls, while a listed key present at the
    // first pass does.
    if (key == lastKey_)
        return 0;
    // Stored even for unlisted keys, so coming back to a listed key recalls again. It is also
    // stored before the recall, so a recall that throws is not repeated while the key stays.
    lastKey_ = std::move(key);
    const auto it = triggers_.find(lastKey_);
    if (it == triggers_.end())
        return 0;
    // Looked up at each recall: the presets object drops its manager when
    // the tree is pruned, so a kept one could be gone.
    if (IPresetCommands* commands = presets().presetCommandsFor(kAdministratorAddress))
        commands->recallPreset(it->second.type, it->second.group, it->second.name, kAdministratorAddress);
    return 0;
}

} // namespace XModel
