#pragma once

#include "handlers/IRequestHandler.h"

#include <json/value.h>

#include <string>

// "list": {"data": {"flag": "on" | "off" | "all"}}. The devices the engine
// knows that are connected ("on", "all", or no flag) or not ("off"), each as
// its discovery record.
class DeviceList : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
};

// "devicematching": {"data": {"subcommand", "devlist": [...]}}. Keeps the
// project devices (each under its project device id with a name and a class
// name) and matches each to a connected device of the same name and class
// name. "addproject", "removeproject", "renameproject" take a "devlist";
// "clearproject" and "listproject" none. Matches and unmatches that a
// request makes go to the cloud in one "devicematchstate" message. A list
// sub-command with any failed entry replies 28, each entry carrying its own
// "error".
class DeviceMatching : public IRequestHandler {
protected:
    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;

private:
    // Each returns false when the request was refused and answered.
    bool AddProject(const Json::Value& devlist, Json::Value& result, Json::Value& matches, bool& ok);
    bool RemoveProject(const Json::Value& devlist, Json::Value& result, bool& ok);
    bool RenameProject(const Json::Value& devlist, Json::Value& result, Json::Value& matches, bool& ok);
    bool MatchProjectDevice(const std::string& projectDeviceId, Json::Value& entry, Json::Value& matches);
    bool RenameProjectDevice(Json::Value& entry, const std::string& projectDeviceId, Json::Value& matches);
    void ListProject(const std::string& requestId);
    static void SendDeviceMatchState(const Json::Value& matches);
};
