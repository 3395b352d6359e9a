#pragma once

#include "Types/Export.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace Json {
class Value;
}

namespace XModel {

// The names a text stands for: every range group "[a-b]" (a to b) or
// "[a,n]" (n names from a) is replaced by each number in turn, groups after
// it too; a text without a group is itself. A malformed group yields
// nothing. The groups come from the platform's messages, so the expansion
// is iterative and stops at kMaxExpandedNames names or kMaxExpandedBytes
// bytes of names, whichever comes first.
inline constexpr std::size_t kMaxExpandedNames = 1024;
inline constexpr std::size_t kMaxExpandedBytes = 256 * 1024;
XMODEL_API void expandNameRanges(const std::string& text, std::size_t start, std::set<std::string>& names);

// A property value: JSON null, a Boolean, a 32-bit integer, a real, a text.
using HealthPropertyValue = std::variant<std::monostate, bool, std::int32_t, double, std::string>;

// One property of a hardware component.
struct HealthProperty {
    std::string name;
    std::string state;
    std::optional<HealthPropertyValue> value;
};
using HealthProperties = std::map<std::string, HealthProperty>;

// A health text that does not read; what() says why.
class XMODEL_API HealthFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HealthComplianceEntry {
    std::string location;
    std::string script;
    HealthProperties properties;
};
struct HealthNotification {
    bool hst = false;
    std::string location;
    HealthProperties properties;
};

// jsoncpp with comments, nesting at most kMaxHealthDepth deep;
// HealthFormatError for anything else.
inline constexpr int kMaxHealthDepth = 64;
XMODEL_API Json::Value parseHealthJson(const std::string& text);
// The records of the array by name, the first of a name winning.
XMODEL_API HealthProperties readHealthProperties(const Json::Value& array);
XMODEL_API std::vector<HealthComplianceEntry> readHealthCompliance(const std::string& text);
XMODEL_API HealthNotification readHealthNotification(const std::string& text);
// Each record of `from` replaces the one of its name in `into`.
XMODEL_API void mergeHealthProperties(HealthProperties& into, const HealthProperties& from);
// The map as a compact JSON array in name order, with a final line feed.
XMODEL_API std::string writeHealthProperties(const HealthProperties& properties);
// The texts as a JSON array in jsoncpp's styled form.
XMODEL_API std::string styledTextArray(const std::set<std::string>& texts);

} // namespace XModel
