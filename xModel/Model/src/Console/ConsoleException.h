#pragma once

#include "Exceptions/XModelException.h"
#include "Types/Export.h"

#include <string>

namespace XModel {

// A console path or attribute name that names nothing; the text says which
// step failed ("Child object not found", "Parameter not found", ...).
class XMODEL_API ConsoleException : public XModelException {
public:
    explicit ConsoleException(const std::string& message);
    ConsoleException(const ConsoleException&) = default;
    ~ConsoleException() override;
};

} // namespace XModel
