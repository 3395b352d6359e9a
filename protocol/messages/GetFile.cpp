#include "messages/GetFile.h"

namespace Quintrel {

const char* const* GetFile::Names()
{
    static const char* const names[] = {"path", "state", "blocksize", "length", "checksum", "error", "canceled", nullptr};
    return names;
}

GetFile::GetFile()
{
    SetParameterNames(Names());
}

std::string GetFile::ToNetworkFormat(bool isRequest) const
{
    static const char* const numeric[] = {"blocksize", "length"};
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
