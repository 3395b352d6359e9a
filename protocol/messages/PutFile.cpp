#include "messages/PutFile.h"

namespace Quintrel {

const char* const* PutFile::Names()
{
    static const char* const names[] = {"path", "state", "length", "blocksize", "checksum", "error", "canceled", nullptr};
    return names;
}

PutFile::PutFile()
{
    SetParameterNames(Names());
}

std::string PutFile::ToNetworkFormat(bool isRequest) const
{
    static const char* const numeric[] = {"length", "blocksize"};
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
