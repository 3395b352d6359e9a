#pragma once

#include "messages/QuintrelLoggable.h"

#include <json/json.h>

#include <string>
#include <vector>

// One file of a firmware package.
class FirmwareFile : public QuintrelLoggable {
public:
    explicit FirmwareFile(const Json::Value& value);
    std::string name;
    std::string path;
    std::string version;
    std::string checksum;
};

// A parsed firmware package descriptor ("JSON.txt").
class FirmwarePackage : public QuintrelLoggable {
public:
    explicit FirmwarePackage(const std::string& descriptor);
    bool Parsed() const { return _parsed; }
    std::string classname;
    std::string version;
    std::vector<FirmwareFile> files;
    std::vector<std::string> devices;
    std::string expectedtime;

private:
    bool _parsed = false;
};

// Joins two path parts with "/" and turns every "\" into "/".
std::string JoinFirmwarePath(const std::string& left, const std::string& right);
