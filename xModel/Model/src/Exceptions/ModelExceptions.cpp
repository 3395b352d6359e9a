/*
 * Builds the message text of each failure kind and passes it up the class tree to XModelException,
 * which stores it. A leaf class supplies the fixed words, an intermediate class such as
 * AttributeException may add the label and the number or name, and nothing else is kept. Callers
 * tell failures apart by class, while the tests compare the texts letter for letter, so a change
 * of wording has to be made there too.
 */
#include "Exceptions/ModelExceptions.h"

#include <charconv>
#include <utility>

namespace XModel {

namespace {

// Takes the widest unsigned type so that the 16, 32 and 64 bit ids and sizes can share it. A
// signed argument would be converted first, and -1 would come out as 18446744073709551615.
std::string decimal(std::uint64_t value)
{
    // The largest 64 bit value has 20 digits, so to_chars cannot run out of room and its error
    // code need not be read.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero, so the end pointer has to mark the length.
    return std::string(buf, r.ptr);
}

} // namespace

// The text comes first and should end its own sentence: "Duplicate attribute found." with id 3
// gives "Duplicate attribute found. Attrib id = 3".
AttributeException::AttributeException(const std::string& text, std::uint16_t attributeId)
    : XModelException(text + " Attrib id = " + decimal(attributeId))
{
}

AttributeException::AttributeException(const std::string& text, const std::string& attributeName)
    : XModelException(text + " Attrib name = " + attributeName)
{
}

BadAttributeException::BadAttributeException(std::uint16_t attributeId)
    : AttributeException("Attribute not found.", attributeId)
{
}

BadAttributeException::BadAttributeException(const std::string& attributeName)
    : AttributeException("Attribute not found.", attributeName)
{
}

BadAttributeTypeException::BadAttributeTypeException(std::uint16_t attributeId)
    : AttributeException("Attribute type missmatch.", attributeId)
{
}

// Adds no words of its own; derived classes pass the finished message, which is moved on rather
// than copied.
ParameterException::ParameterException(std::string message) : XModelException(std::move(message)) {}

// Uses std::to_string rather than decimal because the index is signed: -1 stays "-1".
BadParameterEnumIndexException::BadParameterEnumIndexException(const std::string& parameterName,
                                                               std::int32_t enumIndex)
    : ParameterException("Parameter enum index not found. Parameter = " + parameterName + ", EnumIndex = " +
                         std::to_string(enumIndex))
{
}

BadParameterTypeException::BadParameterTypeException(const std::string& parameterName)
    : ParameterException("Parameter type missmatch. Parameter name = " + parameterName)
{
}

// The class name follows the parameter name without a comma: "Parameter name = Gain className =
// Mixer".
BadParameterTypeException::BadParameterTypeException(const std::string& parameterName, const std::string& className)
    : ParameterException("Parameter type missmatch. Parameter name = " + parameterName + " className = " + className)
{
}

DAParameterException::DAParameterException(const std::string& text, std::uint32_t controlId)
    : XModelException(text + " Control ID = " + decimal(controlId))
{
}

// Each coordinate is cast to 32 bits before decimal widens it to 64. An index of -1, 0 therefore
// reads "4294967295, 0"; without the cast the first number would be 18446744073709551615.
DAParameterException::DAParameterException(const std::string& text, std::uint32_t controlId, DAParameterIndex index)
    : XModelException(text + " Control ID = " + decimal(controlId) + " Index = " +
                      decimal(static_cast<std::uint32_t>(index.x)) + ", " + decimal(static_cast<std::uint32_t>(index.y)))
{
}

DAParameterException::DAParameterException(const std::string& text, const std::string& controlName)
    : XModelException(text + " Control ID = " + controlName)
{
}

BadDAParameterException::BadDAParameterException(std::uint32_t controlId)
    : DAParameterException("Control not found.", controlId)
{
}

BadDAParameterException::BadDAParameterException(const std::string& controlName)
    : DAParameterException("Control not found.", controlName)
{
}

BadDAParameterIndexException::BadDAParameterIndexException(std::uint32_t controlId, DAParameterIndex index)
    : DAParameterException("Control index out of bounds.", controlId, index)
{
}

DuplicateDAParameterException::DuplicateDAParameterException(std::uint32_t controlId)
    : DAParameterException("Duplicate control found.", controlId)
{
}

BadDAParameterTypeException::BadDAParameterTypeException(std::uint32_t controlId)
    : DAParameterException("Incorrect control type.", controlId)
{
}

// The blank before the colon is part of the text the tests expect.
SecurityException::SecurityException(const std::string& reason) : XModelException("Security exception : " + reason) {}

// Defined here rather than in the class, which under the Itanium C++ ABI also places the vtable in
// this translation unit.
SecurityException::~SecurityException() = default;

UnknownTypeException::UnknownTypeException() : XModelException("Unknown type") {}

AnyValueTypeException::AnyValueTypeException() : XModelException("AnyValue type missmatch") {}

ModelStreamReadException::ModelStreamReadException() : XModelException("Stream read error") {}

// An offset of 0 is still written, so "at offset 0" differs from the text of the constructor
// without an offset.
ModelStreamReadException::ModelStreamReadException(std::uint32_t offset)
    : XModelException("Stream read error at offset " + decimal(offset))
{
}

BadObjectException::BadObjectException(const std::string& objectName)
    : XModelException("Object not found. Object name = " + objectName)
{
}

BadObjectException::BadObjectException(std::uint32_t objectId)
    : XModelException("Object not found. Object id = " + decimal(objectId))
{
}

ParentPoAlreadySetException::ParentPoAlreadySetException() : XModelException("PO parent already set.") {}

ParentPoNotSetException::ParentPoNotSetException() : XModelException("PO parent not set.") {}

// The argument lands in the middle of a sentence, so it should be a clause without a full stop: "a
// root context was made" reads on as "a root context was made before the program called
// XModel::setUpModelLibrary()."
ModelLibraryNotSetUpException::ModelLibraryNotSetUpException(const std::string& what)
    : XModelException("The model library is not set up: " + what +
                      " before the program called XModel::setUpModelLibrary().")
{
}

DeviceAbstractionException::DeviceAbstractionException(std::string message) : XModelException(std::move(message)) {}

BadDeviceAbstractionTypeException::BadDeviceAbstractionTypeException(const std::string& typeName)
    : DeviceAbstractionException("Unknown device abstraction type = " + typeName)
{
}

// Only reports; the comparison with the limit belongs to the caller. Width and height are printed
// apart and never multiplied here, so even huge sizes cannot overflow: 4 x 2 with a limit of 6
// reads "Gain of 4 x 2 elements is over the limit of 6".
DASizeException::DASizeException(const std::string& owner, const std::string& parameter, std::uint64_t width,
                                 std::uint64_t height, std::uint64_t limit)
    : DeviceAbstractionException("Device abstraction " + owner + ": " + parameter + " of " + decimal(width) + " x " +
                                 decimal(height) + " elements is over the limit of " + decimal(limit))
{
}

// Empty names are not replaced by anything and leave "Required . Actual .".
BadDeviceAbstractionException::BadDeviceAbstractionException(std::uint32_t id, const std::string& required,
                                                             const std::string& actual)
    : DeviceAbstractionException("Incorrect device abstraction. Id = " + decimal(id) + ". Required " + required +
                                 ". Actual " + actual + ".")
{
}

BadParameterException::BadParameterException(const std::string& parameterName)
    : ParameterException("Parameter not found. Parameter name = " + parameterName)
{
}

// A wider integer is narrowed to 16 bits on its way in, so 65536 would be reported as id 0.
BadParameterException::BadParameterException(std::uint16_t parameterIndex)
    : ParameterException("Parameter not found. Parameter id = " + decimal(parameterIndex))
{
}

DuplicateParameterException::DuplicateParameterException(const std::string& parameterName)
    : ParameterException("Parameter already exists. Parameter name = " + parameterName)
{
}

DuplicateParameterException::DuplicateParameterException(std::uint16_t parameterIndex)
    : ParameterException("Parameter already exists. Parameter id = " + decimal(parameterIndex))
{
}

DuplicateAttributeException::DuplicateAttributeException(std::uint16_t attributeId)
    : AttributeException("Duplicate attribute found.", attributeId)
{
}

DuplicateObjectIdException::DuplicateObjectIdException() : XModelException("Duplicate Object ID.") {}

NoDAFactoryException::NoDAFactoryException() : XModelException("Device has no device abstraction factory") {}

UserNotFoundException::UserNotFoundException(const std::string& userName)
    : XModelException("User not found : " + userName)
{
}

// Derives straight from XModelException, so a handler for ParameterException does not catch it
// although the text resembles that of BadParameterException.
BadExecParameterException::BadExecParameterException(const std::string& argumentName)
    : XModelException("Parameter not found. Name = " + argumentName)
{
}

} // namespace XModel
