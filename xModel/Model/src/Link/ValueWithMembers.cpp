#include "Link/ValueWithMembers.h"

#include "Link/ModelPath.h"

namespace XModel {

std::string ValueWithMembers::toString(std::int32_t indent) const
{
    const StringFormat number(0, 6, StringFormat::StripZeros);
    if (members.empty())
        return value.toString(number);
    std::string text = "{\n";
    std::size_t left = members.size();
    for (const auto& [key, member] : members) {
        text.append(static_cast<std::size_t>(std::max(indent, 0)), ' ');
        text += "{ path: " + ModelPath(key).toString(true) + ", value: " + member.toString(number) + "}";
        if (--left != 0)
            text += ",";
        text += "\n";
    }
    return text + "}";
}

std::string ValueWithMembers::valueText() const { return value.toString(StringFormat(0, 6, StringFormat::StripZeros)); }

} // namespace XModel
