/*
 * Converts between JSON text and values for the preset code, with one set of reader limits and one
 * compact output form.
 */
#include "Presets/PresetJson.h"

#include <memory>

namespace XModel::presetjson {

bool parse(const std::string& text, Json::Value& out)
{
    // Built once per thread on first use, so threads never share a reader.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        builder["stackLimit"] = 256;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    std::string errors;
    Json::Value parsed;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors))
            return false;
    } catch (const Json::Exception&) {
        // Nesting deeper than the limit is thrown, not reported.
        return false;
    }
    // Assigned only after a full parse; a failed call leaves the caller's value unchanged.
    out = std::move(parsed);
    return true;
}

std::string writeCompact(const Json::Value& value)
{
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
}

} // namespace XModel::presetjson
