#include "messages/BlockTransfer.h"

namespace Quintrel {

const char* const* BlockTransfer::Names()
{
    static const char* const names[] = {"blockno", "data", "error", nullptr};
    return names;
}

BlockTransfer::BlockTransfer()
{
    SetParameterNames(Names());
}

std::string BlockTransfer::ToNetworkFormat(bool isRequest) const
{
    static const char* const numeric[] = {"blockno"};
    Json::Value body(Json::objectValue);
    for (const auto& parameter : GetParameters()) {
        const std::string& name = parameter.ParameterName();
        bool isNumber = false;
        for (const char* n : numeric)
            isNumber = isNumber || name == n;
        if (isNumber)
            putUint(body, name.c_str(), parameter.ParameterValue(0));
        else
            putString(body, name.c_str(), parameter.ParameterValue(0));
    }
    return WriteLine(isRequest, body);
}

} // namespace Quintrel
