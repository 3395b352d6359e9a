#pragma once

#include "Exceptions/XModelException.h"
#include "Types/Export.h"

#include <string>

namespace XModel {

// Configuration errors a link node finds while it starts; they leave the
// node not initialised.
class XMODEL_API LinkingException : public XModelException {
protected:
    explicit LinkingException(std::string message);
};

class XMODEL_API LinkParameterNotFound : public LinkingException {
public:
    LinkParameterNotFound(std::string nodeName, std::string parameter);
};

class XMODEL_API LinkInvalidParamType : public LinkingException {
public:
    LinkInvalidParamType(std::string nodeName, std::string memberPath, std::string modeName);
};

class XMODEL_API LinkObjectNotFound : public LinkingException {
public:
    LinkObjectNotFound(std::string nodeName, std::string objectPath);
};

} // namespace XModel
