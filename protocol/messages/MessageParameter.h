#pragma once

#include "messages/QntlExport.h"

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Quintrel {

// One named parameter of a message. The value is kept as JSON: a text that
// holds a JSON array or object becomes that structure, any other text stays
// a JSON string, so "5" stays the text 5 and never turns into a number.
class QNTL_API MessageParameter {
public:
    MessageParameter() = default;
    MessageParameter(const std::string& name, const std::string& value);
    // A null value gives a parameter without values.
    MessageParameter(const char* name, const char* value);
    MessageParameter(const std::string& name, const std::vector<std::string>& values);
    MessageParameter(const std::string& name, const Json::Value& value);

    const std::string& ParameterName() const { return _name; }
    uint64_t GetNumberOfValues() const { return _values.size(); }

    // Text of the value at index: a string as it is, anything else as compact
    // JSON; the empty text beyond the last value. The returned pointer stays
    // valid until the next call on this parameter (it points into a cache).
    const char* ParameterValue(uint64_t index) const;

    // out becomes a copy of the value at index; unchanged when out of range.
    void ParameterJsonValue(Json::Value& out, uint64_t index) const;

    // How a value text becomes a value (shared with the messages' readers).
    static Json::Value ValueFromText(const std::string& text);

private:
    std::string _name;
    mutable std::string _valueText;
    std::vector<Json::Value> _values;
};

} // namespace Quintrel
