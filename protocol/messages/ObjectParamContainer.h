#pragma once

#include "messages/ContainerFormatValue.h"
#include "messages/QntlExport.h"

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

namespace Quintrel {

// The request elements of a get or set, by object path (ascending); the
// parameter store reads and fills it, the folder services turn it into the
// entries of a reply. Its JSON form is a list of path objects.
class QNTL_API ObjectParamContainer {
public:
    using Containers = std::vector<ContainerFormatValue>;

    ObjectParamContainer() = default;
    // Reads the JSON form; what cannot be read is left out.
    explicit ObjectParamContainer(const Json::Value& json);

    void AddContainers(const std::string& objectPath, const ContainerFormatValue& container);
    Containers* GetContainers(const std::string& objectPath);
    // The list of the object path, made (empty) when there is none yet;
    // `made` tells which.
    Containers& ListFor(const std::string& objectPath, bool& made);
    const Containers* GetContainers(const std::string& objectPath) const;
    std::vector<std::string> GetContainerNames() const;
    // Every object path's list, by object path.
    std::map<std::string, Containers>& Lists() { return _containers; }
    const std::map<std::string, Containers>& Lists() const { return _containers; }

    // An object, or an array of objects with "path", "value" and "format".
    // An array stops at its first element that is not such an object
    // (false); the elements before it stay read. An object without a
    // "format" member takes `defaultFormat`.
    bool FromJson(const Json::Value& json, const std::string& defaultFormat = std::string());
    // Null when empty, else an array with one object per value.
    Json::Value ToJson() const;
    std::string ToString() const;
    // One line for each object ("Obj/Param Path: <path>") and one for each
    // of its containers, as a console prints them.
    std::vector<std::string> ToLines() const;

private:
    bool FromJsonObject(const Json::Value& object, const std::string& defaultFormat);

    std::map<std::string, Containers> _containers;
};

} // namespace Quintrel
