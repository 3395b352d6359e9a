// Truth-table rows and preset-trigger entries come from class files: any
// counts and texts must give a table, a refusal or a standard conversion
// error, and a table whose every row the evaluation can read.
#include "Values/ValueText.h"
#include "logic/LogicTables.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 65536)
        return 0;
    // The two counts, then the texts as a list attribute holds them.
    const auto inputs = static_cast<std::int8_t>(data[0]);
    const auto outputs = static_cast<std::int8_t>(data[1]);
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    XModel::MDString texts;
    XModel::valuetext::parse(texts, text);
    XModel::LogicTruthTableObject table(0, "velmor.logic.truthtable", "fuzz");
    try {
        table.readTable(inputs, outputs, texts);
    } catch (const std::exception&) {
    }
    const std::size_t values = table.values().size();
    for (const auto& [pattern, index] : table.rows())
        if (index < 0 || static_cast<std::size_t>(index) + static_cast<std::size_t>(outputs < 0 ? 0 : outputs) > values)
            __builtin_trap();
    XModel::LogicPresetTriggerObject trigger(0, "velmor.logic.preset-trigger", "fuzz");
    trigger.readTriggers(texts);
    for (const auto& [key, target] : trigger.triggers())
        if (target.first != "Presets")
            __builtin_trap();
    return 0;
}
