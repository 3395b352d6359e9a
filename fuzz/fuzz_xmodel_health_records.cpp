// The hardware health texts come from the platform: the tree, compliance
// rules and notifications must read or be refused with HealthFormatError,
// every name or location must expand within the cap, and properties that
// read must write and read back the same.
#include "processing/HealthRecords.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

void expandChecked(const std::string& text)
{
    std::set<std::string> names;
    XModel::expandNameRanges(text, 0, names);
    if (names.size() > XModel::kMaxExpandedNames)
        __builtin_trap();
}

void roundTrip(const XModel::HealthProperties& properties)
{
    const std::string written = XModel::writeHealthProperties(properties);
    if (XModel::writeHealthProperties(XModel::readHealthProperties(XModel::parseHealthJson(written))) != written)
        __builtin_trap();
}

// The tree's members as the health object walks them, depth first.
void walk(const Json::Value& value, int depth)
{
    if (!value.isObject())
        return;
    if (depth > XModel::kMaxHealthDepth)
        __builtin_trap();
    for (const std::string& member : value.getMemberNames()) {
        expandChecked(member);
        walk(value[member], depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            walk(XModel::parseHealthJson(text), 0);
            break;
        case 1:
            for (const XModel::HealthComplianceEntry& entry : XModel::readHealthCompliance(text)) {
                expandChecked("/Health/Hardware Status Tree" + entry.location);
                roundTrip(entry.properties);
            }
            break;
        case 2: {
            const XModel::HealthNotification n = XModel::readHealthNotification(text);
            expandChecked(n.location);
            roundTrip(n.properties);
            break;
        }
        default:
            expandChecked(text);
        }
    } catch (const XModel::HealthFormatError&) {
    }
    return 0;
}
