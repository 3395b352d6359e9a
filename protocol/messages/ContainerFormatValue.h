#pragma once

#include "messages/FormatValuePair.h"
#include "messages/QntlExport.h"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <json/json.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quintrel {

// The values of the parameters of one request element, by parameter name
// (ascending); each name keeps its values in the order they were added.
//
// Most elements hold one name with one value (a recursive get makes one
// element per parameter), so the first name and its first value live inside
// the element itself: such an element allocates nothing beyond its strings.
class QNTL_API ContainerFormatValue {
public:
    using Pairs = boost::container::small_vector<FormatValuePair, 1>;
    // Sorted by name; a name added after the last one is appended in
    // constant time, one added before it shifts the names behind it.
    using EntryMap = boost::container::flat_map<std::string, Pairs, std::less<>,
                                                boost::container::small_vector<std::pair<std::string, Pairs>, 1>>;
    // One value to add under a name, for AddAll.
    using NamedPair = std::pair<std::string, FormatValuePair>;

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

    // Gives the only name the element holds another name, its values kept;
    // an element of no name or of several is left as it is. A copy of one
    // element renamed is the cheap way to make many of one shape (a
    // recursive get makes one per parameter).
    void Rename(std::string_view name);
    // Adds many values at once, in any order of names, in O(n log n): the
    // values of one name keep their order in the list, after any the name
    // holds already. The pairs are taken as they are (noFormat included).
    void AddAll(std::vector<NamedPair>&& named);
    // Every name with its values, ascending by name; the values may be
    // changed in place (the names may not).
    EntryMap& Entries() { return _pairs; }
    const EntryMap& Entries() const { return _pairs; }
    Pairs* GetContainer(const std::string& name);
    const Pairs* GetContainer(const std::string& name) const;
    std::vector<std::string> GetContainerNames() const;
    void RemoveContainer(const std::string& name);

    // Sets the error of the first pair of the name whose format matches exactly.
    void SetError(const std::string& name, const std::string& format, const std::string& error);

    void SetObject(bool isObject) { _isObject = isObject; }
    bool IsObject() const { return _isObject; }

    // "\n\tContainer Path: <name> Values: [<format>: <value> ...]" for each
    // container; the value of a secret parameter shows as "***".
    std::string ToString() const;
    // The same, one line for each container without its break and tab.
    void AppendLines(std::vector<std::string>& lines) const;

private:
    void Append(const std::string& name, FormatValuePair&& pair, bool noFormat);
    // The values of the name, made empty at its place when it is new.
    template <typename Name>
    Pairs& PairsFor(Name&& name);

    EntryMap _pairs;
    bool _isObject = false;
};

} // namespace Quintrel
