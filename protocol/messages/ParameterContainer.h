#pragma once

#include "messages/FixedOrderMessage.h"

#include <map>
#include <string>
#include <vector>

namespace Quintrel {

// A fixed-order message that also carries one free-form member "arguments":
// named texts, ordered texts, a single text, or any JSON value. Concrete
// classes decide where the member goes in their body and call
// ToNetworkParms/FromNetworkParms from their own writer and reader.
class QNTL_API ParameterContainer : public FixedOrderMessage {
public:
    // Refused (false) with a null pointer or while ordered arguments exist.
    bool AddParameter(const char* name, const char* value);
    // Refused (false) with a null pointer or while named arguments exist.
    bool AddParameter(const char* value);

    // Text that parses as JSON becomes the JSON arguments, anything else the
    // raw text arguments.
    void SetParms(const char* text);
    void SetParms(const std::map<std::string, std::string>& named) { _namedArgs = named; }
    void SetParms(const std::vector<std::string>& ordered) { _orderedArgs = ordered; }

    const std::map<std::string, std::string>& GetNamedParms() const { return _namedArgs; }
    const std::vector<std::string>& GetOrderedParms() const { return _orderedArgs; }
    const std::string& GetStrParms() const { return _rawArgs; }
    const Json::Value& GetJsonParms() const { return _jsonArgs; }

protected:
    ParameterContainer() = default;

    // Writes "arguments" into body; with several forms filled the first of
    // named, raw, JSON, ordered wins.
    void ToNetworkParms(Json::Value& body) const;
    // Fills the forms from a received "arguments" value (null: nothing).
    void FromNetworkParms(const Json::Value& arguments);

private:
    std::map<std::string, std::string> _namedArgs;
    std::vector<std::string> _orderedArgs;
    std::string _rawArgs;
    Json::Value _jsonArgs;
};

} // namespace Quintrel
