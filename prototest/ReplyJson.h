#pragma once

#include <json/json.h>

#include <string>

// The parsed JSON body of one reply line, with lookups by member path.
class ReplyJson {
public:
    enum Status { PathOk = 0, InvalidPath = 3, NotAnObject = 14 };

    explicit ReplyJson(const std::string& body);

    // False when the body is not one JSON document; the root is then null.
    bool Valid() const { return _valid; }
    const Json::Value& GetRoot() const { return _root; }
    // Looks up the "/"-separated path below the root and gives the entry as
    // text: strings as they stand, other values in compact JSON.
    Status GetValueForPath(const std::string& path, std::string& text) const;

private:
    Json::Value _root;
    bool _valid = false;
};
