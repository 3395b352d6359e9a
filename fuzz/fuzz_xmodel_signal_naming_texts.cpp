// Signal-naming texts come from the port properties of class files: name
// patterns, enumeration-label rules and slot and crossover counts. Any text
// must give a name, a rule, an absence or an error text, never an
// exception, and nothing beyond the caps.
#include "processing/SignalNamePatterns.h"
#include "processing/SignalNameRouting.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace XModel::signalnaming;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The text as a pattern, and its halves as the names it is applied to.
    const std::string_view first = text.substr(0, size / 2);
    const std::string_view second = text.substr(size / 2);
    const std::string name = expandNamePattern(text, first, portNameFor(second, first), second);
    std::size_t expected = 0;
    for (const char c : text)
        expected += c == '#' ? first.size() : c == '~' ? (second.empty() ? first.size() : second.size())
                  : c == '$' ? second.size()
                             : 1;
    if (name.size() != expected)
        __builtin_trap();

    const SetEnumParse rule = parseSetEnumRule(text);
    if (rule.rule) {
        std::size_t bytes = 0;
        for (const std::string& path : rule.rule->paths) {
            if (path.find('[') != std::string::npos)
                __builtin_trap();
            bytes += path.size();
        }
        if (rule.rule->paths.empty() || rule.rule->paths.size() > maxSetEnumPaths || bytes > maxSetEnumBytes)
            __builtin_trap();
    }
    if (readEnumIndex(text).end > size)
        __builtin_trap();
    (void)setEnumParsingError(first, second);

    if (readSlotCount(text).count < 1)
        __builtin_trap();
    std::string error;
    const auto crossover = readCrossoverCount(text, error);
    if (crossover ? crossover->count < 1 || !error.empty() : error.empty())
        __builtin_trap();

    // The counts steer which outputs a name reaches; any count and index
    // stays within the object's ports.
    if (crossover) {
        const std::int32_t input = leadingDecimal(second);
        const std::int32_t outputs = size > 0 ? data[0] : 0;
        for (const std::int32_t o : crossoverOutputs(input, crossover->count, outputs))
            if (o < 0 || o >= outputs)
                __builtin_trap();
    }
    const std::int32_t slots = readSlotCount(first).count;
    const std::int32_t output = leadingDecimal(second);
    const std::int32_t position = size > 2 ? data[2] - 64 : readEnumIndex(second).value;
    const std::int32_t inputs = size > 1 ? data[1] : 0;
    const auto picked = selectorInputFor(output, selectorGroupStart(output, slots), slots, position, inputs);
    if (picked && (*picked < 0 || *picked >= inputs || !selectorFeeds(*picked, output, slots, position)))
        __builtin_trap();
    return 0;
}
