#include "Structure/Commands/PresetExecCommandBase.h"

#include <json/json.h>

#include <memory>
#include <sstream>

namespace XModel {

std::string PresetExecCommandBase::makeReply(const std::string& status, const std::string& version,
                                             const std::string* presets)
{
    Json::Value reply(Json::objectValue);
    reply["status"] = status;
    if (!version.empty())
        reply["version"] = version;
    if (presets != nullptr) {
        Json::CharReaderBuilder readerBuilder;
        const std::unique_ptr<Json::CharReader> reader(readerBuilder.newCharReader());
        Json::Value parsed;
        std::string errors;
        if (reader->parse(presets->data(), presets->data() + presets->size(), &parsed, &errors))
            reply["presets"] = parsed;
        else
            reply["presets"] = *presets;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, reply);
}

} // namespace XModel
