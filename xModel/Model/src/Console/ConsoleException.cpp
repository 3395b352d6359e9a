/*
 * Hands the message to the base class; the destructor is defined here.
 */
#include "Console/ConsoleException.h"

namespace XModel {

ConsoleException::ConsoleException(const std::string& message) : XModelException(message) {}

ConsoleException::~ConsoleException() = default;

} // namespace XModel
