#pragma once

#include "messages/FormatValuePair.h"
#include "messages/QntlExport.h"

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quintrel {

// The values of the parameters of one request element, by parameter name
// (ascending); each name keeps its values in the order they were added.
class QNTL_API ContainerFormatValue {
public:
    using Pairs = std::vector<FormatValuePair>;

    // A null format means "variant".
    void AddContainer(const std::string& name, const std::string& valueText, const char* format, bool isFlags,
                      bool noFormat);
    // Lets a literal value text pick the text form rather than the JSON one;
    // a null text is taken as empty.
    void AddContainer(const std::string& name, const char* valueText, const char* format, bool isFlags, bool noFormat);
    void AddContainer(const std::string& name, const Json::Value& value, const char* format, bool isFlags,
                      bool noFormat);
    // A value-less entry; a nonzero isFlags means true.
    void AddContainer(const std::string& name, const char* format, uint64_t isFlags, bool noFormat);

    // Copies of the values under the name, after any it holds already.
    void AddPairs(std::string name, const Pairs& pairs);
    // Every name with its values, ascending by name; the values may be
    // changed in place.
    std::map<std::string, Pairs>& Entries() { return _pairs; }
    const std::map<std::string, Pairs>& Entries() const { return _pairs; }
    Pairs* GetContainer(const std::string& name);
    const Pairs* GetContainer(const std::string& name) const;
    std::vector<std::string> GetContainerNames() const;
    void RemoveContainer(const std::string& name);

    // Sets the error of the first pair of the name whose format matches exactly.
    void SetError(const std::string& name, const std::string& format, const std::string& error);

    void SetObject(bool isObject) { _isObject = isObject; }
    bool IsObject() const { return _isObject; }

    std::string ToString() const;

private:
    void Append(const std::string& name, FormatValuePair&& pair, bool noFormat);

    std::map<std::string, Pairs> _pairs;
    bool _isObject = false;
};

} // namespace Quintrel
