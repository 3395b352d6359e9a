/*
 * Keeps the free-form "arguments" of a message in four separate stores and moves them to and from
 * a JSON body. AddParameter keeps named and ordered arguments from mixing; the other setters do
 * not check, so ToNetworkParms picks one store by a fixed order.
 */
#include "messages/ParameterContainer.h"

#include "messages/JsonFormat.h"

namespace Quintrel {

bool ParameterContainer::AddParameter(const char* name, const char* value)
{
    if (!name || !value || !_orderedArgs.empty())
        return false;
    // A repeated name overwrites its earlier value.
    _namedArgs[name] = value;
    return true;
}

bool ParameterContainer::AddParameter(const char* value)
{
    if (!value || !_namedArgs.empty())
        return false;
    _orderedArgs.emplace_back(value);
    return true;
}

void ParameterContainer::SetParms(const char* text)
{
    if (!text)
        return;
    Json::Value parsed;
    std::string error;
    if (JsonFormat::Read(text, parsed, error))
        _jsonArgs = std::move(parsed);
    else
        _rawArgs = text;
}

void ParameterContainer::ToNetworkParms(Json::Value& body) const
{
    // Named arguments come first, then ordered ones; raw text and then JSON are used only when
    // both of those are empty. With all four empty, body is left untouched.
    if (!_namedArgs.empty()) {
        Json::Value named(Json::objectValue);
        for (const auto& [name, value] : _namedArgs)
            named[name] = value;
        body["arguments"] = std::move(named);
    } else if (_orderedArgs.empty()) {
        if (!_rawArgs.empty())
            body["arguments"] = _rawArgs;
        else if (!_jsonArgs.isNull())
            body["arguments"] = _jsonArgs;
    } else {
        Json::Value ordered(Json::arrayValue);
        for (const auto& value : _orderedArgs)
            ordered.append(value);
        body["arguments"] = std::move(ordered);
    }
}

void ParameterContainer::FromNetworkParms(const Json::Value& arguments)
{
    std::string text;
    if (arguments.isNull())
        return;
    if (arguments.isArray()) {
        // An element that is itself structured has no text; rather than lose
        // it, the whole array travels on as JSON arguments.
        for (const auto& element : arguments)
            if (element.isArray() || element.isObject()) {
                // Checked in a pass of its own, before anything is pushed, so a mixed array leaves
                // no partial ordered list.
                _jsonArgs = arguments;
                return;
            }
        for (const auto& element : arguments) {
            JsonFormat::ScalarToText(element, text);
            _orderedArgs.push_back(text);
        }
        return;
    }
    if (arguments.isObject()) {
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            if (!JsonFormat::ScalarToText(*it, text)) {
                _jsonArgs = arguments;
                // Earlier members may already be stored: in {"a":1,"b":[2]} "a" is in the map when
                // "b" fails. Left there, it would win over the JSON form when written.
                _namedArgs.clear();
                return;
            }
            _namedArgs[it.name()] = text;
        }
        return;
    }
    JsonFormat::ScalarToText(arguments, text);
    _rawArgs = text;
}

} // namespace Quintrel
