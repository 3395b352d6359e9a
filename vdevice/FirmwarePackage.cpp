#include "FirmwarePackage.h"

#include <memory>

namespace {
std::string Text(const Json::Value& object, const char* key)
{
    const Json::Value& v = object[key];
    return v.isConvertibleTo(Json::stringValue) ? v.asString() : std::string();
}
} // namespace

FirmwareFile::FirmwareFile(const Json::Value& value)
{
    if (!value.isObject())
        return;
    name = Text(value, "name");
    LogDetail(*this, "QN7728I After parsing filename", name);
    path = Text(value, "path");
    LogDetail(*this, "QN7728I After parsing path", path);
    version = Text(value, "version");
    LogDetail(*this, "QN7728I After parsing version", version);
    checksum = Text(value, "checksum");
    LogDetail(*this, "QN7728I After parsing checksum", checksum);
}

FirmwarePackage::FirmwarePackage(const std::string& descriptor)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(descriptor.data(), descriptor.data() + descriptor.size(), &root, &errors) ||
        !root.isObject()) {
        LogError(*this, "QN7727E Error(s) parsing json.txt file", errors.empty() ? std::string("not an object") : errors);
        return;
    }
    _parsed = true;
    classname = Text(root, "classname");
    LogDetail(*this, "QN7728I After parsing classname", classname);
    version = Text(root, "version");
    LogDetail(*this, "QN7728I After parsing version", version);
    if (root["device"].isArray()) {
        for (const auto& d : root["device"]) {
            if (!d.isString())
                continue;
            devices.push_back(d.asString());
            LogDetail(*this, "QN7728I After parsing devices", devices.back());
        }
    }
    if (root["files"].isArray()) {
        for (const auto& f : root["files"])
            if (f.isObject())
                files.emplace_back(f);
    }
    expectedtime = Text(root, "expectedtime");
    LogDetail(*this, "QN7728I After parsing expectedtime", expectedtime);
}

std::string JoinFirmwarePath(const std::string& left, const std::string& right)
{
    std::string joined = left;
    const bool leftEnds = left.empty() || left.back() == '/' || left.back() == '\\' || left.back() == ':';
    const bool rightStarts = !right.empty() && (right.front() == '/' || right.front() == '\\');
    if (!leftEnds && !rightStarts)
        joined += '/';
    joined += right;
    for (auto& c : joined)
        if (c == '\\')
            c = '/';
    return joined;
}
