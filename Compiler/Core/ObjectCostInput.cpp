/*
 * Turns one DSP object's configuration into the flat record a cost model reads, with port counts
 * taken from the sizes of the buffer lists and optional properties given defaults.
 */
#include "Compiler/Core/ObjectCostInput.h"

#include <stdexcept>

namespace XModel {

namespace {

// A missing key gives the fallback; a present key is always read as T, so a wrongly typed property
// raises an error instead of quietly becoming the default.
template <class T>
T propertyOr(const DspObjectConfig& config, const char* key, T fallback)
{
    auto it = config.Properties.find(key);
    return it == config.Properties.end() ? fallback : it->second.get<T>();
}

std::int32_t parseObjectId(const std::string& typeId)
{
    // The text std::stoi puts in its exceptions differs between standard libraries, so both kinds
    // are thrown again with fixed wording that callers and tests can compare.
    try {
        return std::stoi(typeId);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    }
}

} // namespace

DspObjectCostInput makeObjectCostInput(const DspObjectConfig& config, std::int32_t extra)
{
    DspObjectCostInput input;
    input.instanceName = config.InstanceName;
    input.objectId = parseObjectId(config.TypeId);
    input.inputCount = static_cast<std::int32_t>(config.InputBuffers.size());
    input.outputCount = static_cast<std::int32_t>(config.OutputBuffers.size());
    input.elementCount = propertyOr<int>(config, "NumElements", 0);
    input.mode = propertyOr<int>(config, "Mode", 0);
    input.extra = extra;
    input.additionalVariables = propertyOr<Variant::Block>(config, "AdditionalVars", {});
    return input;
}

} // namespace XModel
