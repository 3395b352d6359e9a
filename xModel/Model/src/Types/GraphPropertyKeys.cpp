/*
 * Joins the path key once, on the first call, and then returns that same string.
 */
#include "Types/GraphPropertyKeys.h"

namespace XModel::GraphKeys {

const std::string& pathPropertyKey()
{
    static const std::string key = std::string(PropertyPrefix) + "path";
    return key;
}

} // namespace XModel::GraphKeys
