/*
 * Builds the message of each linking error from its names and passes it through LinkingException
 * up to XModelException, so the finished text is the one thing an exception carries.
 */
#include "linking/LinkingExceptions.h"

#include <sstream>

namespace XModel {

LinkingException::LinkingException(std::string message) : XModelException(std::move(message)) {}

namespace {
std::string parameterNotFoundText(const std::string& nodeName, const std::string& parameter)
{
    std::ostringstream out;
    out << "ParamLink: " << nodeName << ", parameter not found\"" << parameter << '"';
    return out.str();
}

std::string invalidTypeText(const std::string& nodeName, const std::string& memberPath, const std::string& modeName)
{
    std::ostringstream out;
    // The mode name runs straight into the word after it: a mode named sum ends the text with
    // "sumlink".
    out << "ParamLink: " << nodeName << ", Non Numeric type parameter(" << memberPath << ") is used with " << modeName
        << "link";
    return out.str();
}

std::string objectNotFoundText(const std::string& nodeName, const std::string& objectPath)
{
    std::ostringstream out;
    out << "Linking: PO \"" << nodeName << "\", object path not found\"" << objectPath << '"';
    return out.str();
}
} // namespace

// The base class takes a finished text, so a free function builds it inside the initialiser list,
// before any part of the exception exists.
LinkParameterNotFound::LinkParameterNotFound(std::string nodeName, std::string parameter)
    : LinkingException(parameterNotFoundText(nodeName, parameter))
{
}

LinkInvalidParamType::LinkInvalidParamType(std::string nodeName, std::string memberPath, std::string modeName)
    : LinkingException(invalidTypeText(nodeName, memberPath, modeName))
{
}

LinkObjectNotFound::LinkObjectNotFound(std::string nodeName, std::string objectPath)
    : LinkingException(objectNotFoundText(nodeName, objectPath))
{
}

} // namespace XModel
