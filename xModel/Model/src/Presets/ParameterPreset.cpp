/*
 * Holds a list of parameter pointers with stored values and moves those values between the JSON
 * text, the entries and the live model. load turns the text into entries, store copies live values
 * into them and recall writes them to the model. store leaves the text alone, so writeValuesJson
 * has to follow before the new values appear there. checkModified compares entries with live
 * values a few at a time and raises modified_, which validate also raises and uses to decide on a
 * rewrite. An operation that fails partway returns false and keeps the changes it has already
 * made.
 */
#include "Presets/ParameterPreset.h"

#include "Address/LocalObjectAddress.h"
#include "Console/QuintrelPathUtils.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterFlags.h"
#include "Presets/PresetJson.h"
#include "Values/Base64Text.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace XModel {
namespace {

// Time in which checkModified aims to compare the whole list once, spread over its periodic calls.
constexpr unsigned kFullPassMs = 3000;

// Takes the root itself when it is a Device, otherwise the device the root reports. The exception
// for a missing device derives from std::exception, so load and addEntriesByPaths turn it into
// false.
Device& deviceOf(ModelRoot* root)
{
    if (auto* device = dynamic_cast<Device*>(root))
        return *device;
    if (root != nullptr && root->getDevice() != nullptr)
        return *root->getDevice();
    throw std::logic_error("preset without a device model");
}

// Writes a hexadecimal float, whose digits stand for bits, so no decimal rounding occurs. A float
// has 23 fraction bits and fits in 6 hex digits; a double has 52 and needs 13. 1.5f gives
// 0x1.800000p+0.
std::string hexFloat(double x, int digits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*a", digits, x);
    return buffer;
}

// Null, an empty array and an empty object count as empty. Numbers, booleans and strings do not,
// whatever they hold.
bool isEmptyJson(const Json::Value& value)
{
    return value.isNull() || ((value.isArray() || value.isObject()) && value.empty());
}

// Sets a value of a 64-bit integer type from a JSON integer without going
// through a double, which would lose the low bits above 2^53.
bool setExactInteger(const Json::Value& json, AnyValue& out)
{
    if (out.getType() == TypeLong64 && json.isInt64()) {
        out = AnyValue(static_cast<long long>(json.asInt64()));
        return true;
    }
    if (out.getType() == TypeULong64 && json.isUInt64()) {
        out = AnyValue(static_cast<unsigned long long>(json.asUInt64()));
        return true;
    }
    return false;
}

} // namespace

// Picks a JSON form that loses no bits for numbers: integers stay integers, floats become
// hexadecimal text. Types of up to 32 bits may pass through a double, which holds them exactly,
// while the 64-bit types are taken directly. Blocks become Base64 text and the remaining types
// their value text.
Json::Value ParameterPreset::valueToJson(const AnyValue& value)
{
    switch (value.getType()) {
    case TypeByte:
    case TypeWord:
    case TypeLong:
        return Json::Value(static_cast<Json::Int64>(value.toDouble()));
    case TypeLong64:
        return Json::Value(static_cast<Json::Int64>(value.as<long long>()));
    case TypeUByte:
    case TypeUWord:
    case TypeULong:
    case TypeBoolean:
        return Json::Value(static_cast<Json::UInt64>(value.toDouble()));
    case TypeULong64:
        return Json::Value(static_cast<Json::UInt64>(value.as<unsigned long long>()));
    case TypeFloat32:
        return Json::Value(hexFloat(static_cast<double>(value.as<float>()), 6));
    case TypeFloat64:
        return Json::Value(hexFloat(value.as<double>(), 13));
    case TypeBlock:
        return Json::Value(encodeBase64(value.as<MBlock>()));
    default:
        return Json::Value(value.toString(StringFormat::valueText()));
    }
}

// Converts by the kind of JSON value found, starting from a value of the wanted type. A JSON
// boolean is the exception: it replaces that value, so the result is a Boolean whatever type was
// asked for. Null, arrays and objects are refused and leave out untouched.
bool ParameterPreset::valueFromJson(const Json::Value& json, unsigned type, AnyValue& out)
{
    AnyValue value = AnyValue::ofType(type);
    if (json.isBool()) {
        value = AnyValue(json.asBool());
    } else if (json.isInt() || json.isInt64() || json.isUInt() || json.isUInt64()) {
        // The double path serves the other types, and also an integer outside the range of the
        // wanted 64-bit type, such as -1 for an unsigned one. Integers above the signed 64-bit
        // maximum are read as unsigned.
        if (!setExactInteger(json, value))
            value.setFromDouble(json.isInt64() ? static_cast<double>(json.asInt64())
                                               : static_cast<double>(json.asUInt64()));
    } else if (json.isDouble()) {
        value.setFromDouble(json.asDouble());
    } else if (json.isString()) {
        value.fromString(json.asString());
    } else {
        return false;
    }
    out = value;
    return true;
}

AnyValue ParameterPreset::liveValue(ParameterBase& parameter)
{
    return parameter.getAnyValue(kAdministratorAddress, {});
}

// The cheap tests come first, so the default is read only for string parameters of a preset that
// skips default strings. An empty live string is not kept, even when it equals the default.
bool ParameterPreset::keepsDefaultString(ParameterBase& parameter, const AnyValue& live)
{
    if (!skipsDefaultStrings() || parameter.getType() != TypeString)
        return false;
    return live == defaultValueOf(parameter) && !live.toString(StringFormat::valueText()).empty();
}

void ParameterPreset::clearEntries()
{
    entries_.clear();
    hasWritableEntry_ = false;
}

// Returns the index of the new entry. Duplicates are accepted. One parameter that is neither
// read-only nor const is enough to set hasWritableEntry_, which store and checkModified depend on.
int ParameterPreset::addEntry(const Entry& entry)
{
    entries_.push_back(entry);
    if (entry.parameter != nullptr && !entry.parameter->isReadOnly() && !entry.parameter->isConst())
        hasWritableEntry_ = true;
    return static_cast<int>(entries_.size()) - 1;
}

AnyValue ParameterPreset::defaultValueOf(ParameterBase& parameter)
{
    return parameter.getAttribute(ParameterAttribute::Default);
}

// Adds the entry only after the path is resolved and the value converted, so a failure leaves the
// list as it was.
bool ParameterPreset::addEntryFromJson(QuintrelPathUtils& utils, const std::string& path, const Json::Value& value)
{
    try {
        ParameterBase& parameter = utils.findParameter(path);
        Entry entry{&parameter, AnyValue()};
        if (!valueFromJson(value, parameter.getType(), entry.value))
            return false;
        addEntry(entry);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Accepts a text without parameters as an empty preset, but refuses one that is malformed. Entries
// added before a failing element stay in the list, so a false result does not mean an empty list.
bool ParameterPreset::load(bool lenient)
{
    clearEntries();
    if (text_.empty()) {
        // An empty text is first replaced by the preset's reset text; if that is empty too, there
        // is nothing to load.
        resetText();
        if (text_.empty())
            return true;
    }
    Json::Value root;
    if (!presetjson::parse(text_, root) || !root.isObject())
        return false;
    // A missing member gives initializeFromModel the chance to write a captured list, so the text
    // has to be parsed again. The base writes none and ends here with success.
    if (!root.isMember("parameters")) {
        initializeFromModel();
        if (!presetjson::parse(text_, root) || !root.isObject())
            return false;
        if (!root.isMember("parameters"))
            return true;
    }
    const Json::Value& parameters = root["parameters"];
    if (!parameters.isArray())
        return false;
    if (parameters.empty())
        return true;

    try {
        // The device is needed only from here on, so a preset without parameters loads even when
        // the root has no device.
        QuintrelPathUtils utils(deviceOf(root_));
        // An unknown path fails a strict load; a lenient one notes the change
        // and goes on.
        auto unknown = [&] {
            if (!lenient)
                return false;
            modified_ = true;
            return true;
        };
        for (const Json::Value& element : parameters) {
            if (!element.isObject() || !element["path"].isString())
                return false;
            const std::string path = element["path"].asString();
            const int kind = utils.getPathKind(path);
            // Kind 2 is a single parameter; kind 1 is an object whose value lists several
            // parameters by member name. Other kinds count as unknown paths.
            if (kind != 1 && kind != 2) {
                if (!unknown())
                    return false;
                continue;
            }
            const Json::Value& value = element["value"];
            // A missing value reads as null and is refused too. Lenient loading forgives unknown
            // paths, not missing or unusable values.
            if (isEmptyJson(value))
                return false;
            if (kind == 2) {
                if (!addEntryFromJson(utils, path, value))
                    return false;
                continue;
            }
            if (!value.isObject())
                return false;
            // The root path already ends in a slash: "/" and "Level" give "/Level", while "/Mixer"
            // and "Gain" give "/Mixer/Gain".
            const std::string prefix = path == "/" ? path : path + "/";
            // Member names come back sorted, so entries follow name order and not the order in the
            // text.
            for (const std::string& member : value.getMemberNames()) {
                const std::string memberPath = prefix + member;
                // Only direct parameters are taken. A member that names a nested object is treated
                // like an unknown path.
                if (utils.getPathKind(memberPath) != 2) {
                    if (!unknown())
                        return false;
                    continue;
                }
                if (!addEntryFromJson(utils, memberPath, value[member]))
                    return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Replaces only the "parameters" member of the parsed text. Each entry is written with its full
// path, so an object element such as /Mixer with Gain and Trim comes back as two elements,
// /Mixer/Gain and /Mixer/Trim.
bool ParameterPreset::writeValuesJson()
{
    Json::Value root(Json::objectValue);
    if (!text_.empty() && (!presetjson::parse(text_, root) || !root.isObject()))
        return false;
    try {
        Json::Value parameters(Json::arrayValue);
        for (const Entry& entry : entries_) {
            Json::Value element(Json::objectValue);
            element["path"] = entry.parameter->getPath();
            element["value"] = valueToJson(entry.value);
            parameters.append(element);
        }
        root["parameters"] = parameters;
        // Assigned last, so a failure while the array is built leaves the old text in place.
        text_ = presetjson::writeCompact(root);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Writes the entries in list order while the top object is inactive. The first exception ends the
// loop; values written before it stay in the model.
bool ParameterPreset::recall()
{
    const bool skipDefaults = skipsDefaultStrings();
    ModelObject& top = root_->getRootObject();
    const bool wasActive = top.isActive();
    if (wasActive)
        top.setActive(false);
    bool ok = true;
    try {
        for (const Entry& entry : entries_) {
            // With default strings skipped, an empty stored string is not written, so the live
            // text survives the recall.
            if (skipDefaults && entry.parameter->getType() == TypeString &&
                entry.value.toString(StringFormat::valueText()).empty())
                continue;
            entry.parameter->setFromAnyValue(entry.value, kAdministratorAddress, {.notify = true, .force = true});
        }
    } catch (const std::exception&) {
        ok = false;
    }
    // Runs after a failed write as well; otherwise the model would stay inactive. A model that was
    // inactive before is left so.
    if (wasActive)
        top.setActive(true);
    return ok;
}

// An empty preset succeeds, whereas one holding only read-only or const parameters fails.
bool ParameterPreset::store()
{
    if (entries_.empty())
        return true;
    if (!hasWritableEntry_)
        return false;
    try {
        for (Entry& entry : entries_) {
            AnyValue live = liveValue(*entry.parameter);
            if (!keepsDefaultString(*entry.parameter, live))
                entry.value = live;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Compares the next few entries with the live model and stops at the first difference. Once
// modified_ is set, further calls return at once. An interval of 0 compares the whole list in one
// call.
void ParameterPreset::checkModified(unsigned intervalMs)
{
    if (!hasWritableEntry_ || modified_)
        return;
    const std::uint64_t count = entries_.size();
    if (count == 0)
        return;
    // Computed once, on the first call with a nonzero interval, and kept. At 10 ms a pass has 300
    // calls, so 1000 entries give 3 per call and 100 entries give 0, raised to 1. An interval
    // above 3000 ms gives one call per pass, which covers all entries.
    if (checkChunk_ == 0 && intervalMs != 0) {
        const std::uint64_t ticksPerPass = std::max<std::uint64_t>(kFullPassMs / intervalMs, 1);
        checkChunk_ = std::max<std::uint64_t>(count / ticksPerPass, 1);
    }
    const std::uint64_t toCompare = intervalMs == 0 ? count : checkChunk_;
    try {
        for (std::uint64_t i = 0; i < toCompare; ++i) {
            // The list may have shrunk since the last call, which would leave the cursor past its
            // end.
            if (checkCursor_ >= count)
                checkCursor_ = 0;
            Entry& entry = entries_[checkCursor_];
            // Advanced before the live value is read, so an entry that throws is passed over and
            // the next call goes on behind it.
            checkCursor_ = (checkCursor_ + 1) % count;
            AnyValue live = liveValue(*entry.parameter);
            if (keepsDefaultString(*entry.parameter, live))
                continue;
            if (live != entry.value) {
                modified_ = true;
                return;
            }
        }
    } catch (const std::exception&) {
    }
}

// Replaces numeric values outside the parameter's limits by its default. If an attribute cannot be
// read, the entry keeps its value and the loop goes on. The text is also rewritten when modified_
// was set earlier, for instance by a lenient load.
bool ParameterPreset::validate()
{
    for (Entry& entry : entries_) {
        if (!entry.value.isNumeric())
            continue;
        try {
            const AnyValue min = entry.parameter->getAttribute(ParameterAttribute::Min);
            const AnyValue max = entry.parameter->getAttribute(ParameterAttribute::Max);
            if (entry.value < min || entry.value > max) {
                entry.value = entry.parameter->getAttribute(ParameterAttribute::Default);
                modified_ = true;
            }
        } catch (const std::exception&) {
        }
    }
    return modified_ ? writeValuesJson() : true;
}

bool ParameterPreset::addEntryByPath(QuintrelPathUtils& utils, const std::string& path, bool useDefault)
{
    try {
        ParameterBase& parameter = utils.findParameter(path);
        Entry entry{&parameter, useDefault ? defaultValueOf(parameter)
                                           : parameter.getAnyValue(kAdministratorAddress, {.force = true})};
        addEntry(entry);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ParameterPreset::addEntriesByPaths(const std::vector<std::string>& paths, bool useDefault)
{
    try {
        QuintrelPathUtils utils(deviceOf(root_));
        for (const std::string& path : paths)
            if (!addEntryByPath(utils, path, useDefault))
                return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Removes the first entry with each path, so a path held twice has to be listed twice. An unknown
// path ends the call, with the earlier removals kept.
bool ParameterPreset::removeEntriesByPaths(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry& e) { return e.parameter->getPath() == path; });
        if (it == entries_.end())
            return false;
        entries_.erase(it);
    }
    return true;
}

namespace {

std::vector<std::string> sortedPaths(const std::vector<ParameterPreset::Entry>& entries)
{
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const auto& entry : entries)
        paths.push_back(entry.parameter->getPath());
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

// Order does not matter but repetition does: the same path listed twice matches only a preset that
// holds it twice.
bool ParameterPreset::hasSamePaths(const std::vector<std::string>& paths) const
{
    if (paths.size() != entries_.size())
        return false;
    std::vector<std::string> listed = paths;
    std::sort(listed.begin(), listed.end());
    return listed == sortedPaths(entries_);
}

// Changes only what differs, so entries on both sides keep their stored values. With /Level and
// /Mixer/Gain present and /Level and /Mixer/Trim listed, Gain is removed and Trim added. An empty
// preset takes the paths in the given order; otherwise new ones are appended in sorted order.
bool ParameterPreset::syncPaths(const std::vector<std::string>& paths, bool useDefault)
{
    if (entries_.empty())
        return addEntriesByPaths(paths, useDefault);
    std::vector<std::string> listed = paths;
    std::sort(listed.begin(), listed.end());
    const std::vector<std::string> present = sortedPaths(entries_);
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    // Both ranges must be sorted for set_difference, which also counts repeats: a path listed
    // twice and present once is missing once.
    std::set_difference(listed.begin(), listed.end(), present.begin(), present.end(), std::back_inserter(missing));
    std::set_difference(present.begin(), present.end(), listed.begin(), listed.end(), std::back_inserter(extra));
    if (!extra.empty() && !removeEntriesByPaths(extra))
        return false;
    if (!missing.empty() && !addEntriesByPaths(missing, useDefault))
        return false;
    return true;
}

} // namespace XModel
