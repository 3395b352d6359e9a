#pragma once

#include "device/JsonModel.h"

#include <string>
#include <vector>

namespace Quintrel {

// Reaches the store's private helpers from the tests.
class JsonModelTestAccess {
public:
    static const Json::Value& ValueForPath(JsonModel& m, const std::string& path) { return m.valueForPath(path); }
    static bool Resolves(JsonModel& m, const std::string& path) { return m.Find(path) != nullptr; }
    static int Kind(const Json::Value& node) { return JsonModel::getKind(node); }
    static int Flags(JsonModel& m, const Json::Value& node) { return m.GetFlagInt(node); }
    static bool NoSub(JsonModel& m, const Json::Value& node) { return m.isNoSub(node); }
    static double Stod(const std::string& text) { return JsonModel::stod(text); }
    static std::vector<std::string> Immediate(JsonModel& m, const std::string& path)
    {
        return m.GetImmediateChildren(path);
    }
    static std::vector<std::string> Children(JsonModel& m, const std::string& path) { return m.GetChildren(path); }
};

} // namespace Quintrel
