/*
 * Parses a reply body once, in the constructor, and answers path lookups from the resulting tree.
 * A failed parse leaves a null root, so later lookups give NotAnObject.
 */
#include "ReplyJson.h"

#include <memory>
#include <sstream>

ReplyJson::ReplyJson(const std::string& body)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Text after the document, as in "{} x", fails the parse instead of being ignored.
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    _valid = reader->parse(body.data(), body.data() + body.size(), &_root, &errors);
    if (!_valid)
        _root = Json::Value();
}

ReplyJson::Status ReplyJson::GetValueForPath(const std::string& path, std::string& text) const
{
    if (!_root.isObject())
        return NotAnObject;
    const Json::Value* node = &_root;
    std::istringstream names(path);
    std::string name;
    while (std::getline(names, name, '/')) {
        // Empty names are skipped, so "/a//b" and "a/b" reach the same entry and "/" gives the
        // whole root.
        if (name.empty())
            continue;
        // On this return, as on NotAnObject, the caller's text stays as it was.
        if (!node->isObject() || !node->isMember(name))
            return InvalidPath;
        node = &(*node)[name];
    }
    if (node->isString()) {
        text = node->asString();
    } else {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        text = Json::writeString(writer, *node);
    }
    return PathOk;
}
