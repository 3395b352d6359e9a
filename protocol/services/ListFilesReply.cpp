#include "services/ListFilesReply.h"

namespace Quintrel {

std::string ListFilesReply::ToNetworkFormat(bool isRequest) const
{
    const char* path = GetParameter("path");
    if (!path)
        return {};
    Json::Value body(Json::objectValue);
    body["path"] = path;
    const char* error = GetParameter("error");
    if (error && *error) {
        body["error"] = error;
    } else {
        Json::Value files(Json::arrayValue);
        for (const ListFilesItem& item : items) {
            Json::Value entry(Json::objectValue);
            entry["name"] = item.name;
            entry["size"] = Json::UInt64(item.size < 0 ? 0 : item.size);
            entry["creationdate"] =
                item.hasCreationDate ? Json::Value(Json::UInt64(item.creationDate < 0 ? 0 : item.creationDate))
                                     : Json::Value();
            entry["modifieddate"] = item.hasModificationDate
                                        ? Json::Value(Json::UInt64(item.modificationDate < 0 ? 0 : item.modificationDate))
                                        : Json::Value();
            entry["checksum"] = item.hasChecksum ? Json::Value(item.checksum) : Json::Value();
            entry["version"] = item.hasVersion ? Json::Value(item.version) : Json::Value();
            entry["readonly"] = item.hasReadOnly ? Json::Value(item.readOnly) : Json::Value();
            files.append(entry);
        }
        body["files"] = files;
    }
    return WriteLine(isRequest, body);
}

} // namespace Quintrel
