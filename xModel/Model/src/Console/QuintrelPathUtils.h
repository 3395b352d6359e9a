#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

class ConsolePath;
class Device;
class ModelObject;
class ParameterBase;
class QuintrelConsole;

struct XMODEL_API QuintrelParameterInfo {
    std::string name;
    // The object path, "/" unless that is empty, then the name.
    std::string path;
    std::string definitionText;
    std::int32_t type = 16;
    std::string objectName;
    // Empty for the top object.
    std::string objectPath;
    std::string className;
};

// Resolves the control protocol's "/" paths to the objects, parameters and
// parameter descriptor texts of one device, through a console of its own.
// Resolution acts as the administrator: a caller acting for someone else
// checks that caller's access to what it gets.
//
// Thread contract: one thread at a time, holding the device's lock.
class XMODEL_API QuintrelPathUtils {
public:
    explicit QuintrelPathUtils(Device& device);
    QuintrelPathUtils(const QuintrelPathUtils&) = delete;
    QuintrelPathUtils& operator=(const QuintrelPathUtils&) = delete;
    virtual ~QuintrelPathUtils();

    // std::bad_cast when the path names another kind of thing; the
    // console's and the model's exceptions for a path that names nothing.
    ModelObject& findObject(const std::string& path);
    ParameterBase& findParameter(const std::string& path);
    // The text of the descriptor property the path ends at.
    void getParameterAttributeText(const std::string& path, std::string& out);
    void describeParameter(ParameterBase& parameter, QuintrelParameterInfo& info);
    // 3 parameter attribute, 2 parameter, 1 object, 0 anything else or a
    // path that does not resolve; never throws.
    int getPathKind(const std::string& path) noexcept;

    QuintrelConsole& console() { return *console_; }

private:
    // Resolves into the one path kept for it, whose element objects every
    // resolution reuses.
    const ConsolePath& resolve(const std::string& text);

    Device* device_;
    std::unique_ptr<QuintrelConsole> console_;
    std::unique_ptr<ConsolePath> path_;
};

} // namespace XModel
