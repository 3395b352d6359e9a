#pragma once

#include "Exceptions/XModelException.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

// The model library's failure kinds. Each class writes its whole text into
// the message when it is built and keeps nothing apart from it; numbers are
// written as unsigned decimals of the width the constructor takes.
namespace XModel {

class XMODEL_API AttributeException : public XModelException {
public:
    AttributeException(const std::string& text, std::uint16_t attributeId);
    AttributeException(const std::string& text, const std::string& attributeName);
};

// "Attribute not found." with the id or the name.
class XMODEL_API BadAttributeException : public AttributeException {
public:
    explicit BadAttributeException(std::uint16_t attributeId);
    explicit BadAttributeException(const std::string& attributeName);
};

// "Attribute type missmatch." with the id.
class XMODEL_API BadAttributeTypeException : public AttributeException {
public:
    explicit BadAttributeTypeException(std::uint16_t attributeId);
};

class XMODEL_API ParameterException : public XModelException {
protected:
    explicit ParameterException(std::string message);
};

class XMODEL_API BadParameterEnumIndexException : public ParameterException {
public:
    // The index is signed: a negative one is shown as such.
    BadParameterEnumIndexException(const std::string& parameterName, std::int32_t enumIndex);
};

class XMODEL_API BadParameterTypeException : public ParameterException {
public:
    explicit BadParameterTypeException(const std::string& parameterName);
    BadParameterTypeException(const std::string& parameterName, const std::string& className);
};

class XMODEL_API DAParameterException : public XModelException {
public:
    DAParameterException(const std::string& text, std::uint32_t controlId);
    DAParameterException(const std::string& text, std::uint32_t controlId, DAParameterIndex index);
    DAParameterException(const std::string& text, const std::string& controlName);
};

// "Control not found." with the id, or with the name asked for.
class XMODEL_API BadDAParameterException : public DAParameterException {
public:
    explicit BadDAParameterException(std::uint32_t controlId);
    explicit BadDAParameterException(const std::string& controlName);
};

// "Control index out of bounds." with the id and the index.
class XMODEL_API BadDAParameterIndexException : public DAParameterException {
public:
    BadDAParameterIndexException(std::uint32_t controlId, DAParameterIndex index);
};

// "Incorrect control type." with the id.
class XMODEL_API BadDAParameterTypeException : public DAParameterException {
public:
    explicit BadDAParameterTypeException(std::uint32_t controlId);
};

// "Duplicate control found." with the id.
class XMODEL_API DuplicateDAParameterException : public DAParameterException {
public:
    explicit DuplicateDAParameterException(std::uint32_t controlId);
};

// "Security exception : " and the reason: "user cannot read parameter",
// "user cannot set parameter" or "User cannot change attribute".
class XMODEL_API SecurityException : public XModelException {
public:
    explicit SecurityException(const std::string& reason);
    SecurityException(const SecurityException&) = default;
    ~SecurityException() override;
};

// A value type id outside 0 to 14 met by the per-type factory lookup.
class XMODEL_API UnknownTypeException : public XModelException {
public:
    UnknownTypeException();
};

// A value or value entry does not hold the type that was asked for.
class XMODEL_API AnyValueTypeException : public XModelException {
public:
    AnyValueTypeException();
};

// A read of the binary model stream ran out of bytes or met data it cannot
// take. With an offset: "Stream read error at offset " and the offset.
class XMODEL_API ModelStreamReadException : public XModelException {
public:
    ModelStreamReadException();
    explicit ModelStreamReadException(std::uint32_t offset);
};

// The object model's refusals.
class XMODEL_API BadObjectException : public XModelException {
public:
    explicit BadObjectException(const std::string& objectName);
    explicit BadObjectException(std::uint32_t objectId);
};

class XMODEL_API ParentPoAlreadySetException : public XModelException {
public:
    ParentPoAlreadySetException();
};

class XMODEL_API ParentPoNotSetException : public XModelException {
public:
    ParentPoNotSetException();
};

// A root context, a device or a design read before the program called
// XModel::setUpModelLibrary(): a program fault, never a host's.
class XMODEL_API ModelLibraryNotSetUpException : public XModelException {
public:
    // What happened too early ("a root context was made").
    explicit ModelLibraryNotSetUpException(const std::string& what);
};

class XMODEL_API DeviceAbstractionException : public XModelException {
protected:
    explicit DeviceAbstractionException(std::string message);
};

// "Unknown device abstraction type = " and the type name.
class XMODEL_API BadDeviceAbstractionTypeException : public DeviceAbstractionException {
public:
    explicit BadDeviceAbstractionTypeException(const std::string& typeName);
};

// "Device abstraction " owner ": " parameter " of " w " x " h " elements is
// over the limit of " the limit: an array too large to make.
class XMODEL_API DASizeException : public DeviceAbstractionException {
public:
    DASizeException(const std::string& owner, const std::string& parameter, std::uint64_t width,
                    std::uint64_t height, std::uint64_t limit);
};

class XMODEL_API BadDeviceAbstractionException : public DeviceAbstractionException {
public:
    BadDeviceAbstractionException(std::uint32_t id, const std::string& required, const std::string& actual);
};

class XMODEL_API BadParameterException : public ParameterException {
public:
    explicit BadParameterException(const std::string& parameterName);
    explicit BadParameterException(std::uint16_t parameterIndex);
};

class XMODEL_API DuplicateParameterException : public ParameterException {
public:
    explicit DuplicateParameterException(const std::string& parameterName);
    explicit DuplicateParameterException(std::uint16_t parameterIndex);
};

class XMODEL_API DuplicateAttributeException : public AttributeException {
public:
    explicit DuplicateAttributeException(std::uint16_t attributeId);
};

// "Duplicate Object ID."
class XMODEL_API DuplicateObjectIdException : public XModelException {
public:
    DuplicateObjectIdException();
};

// "Device has no device abstraction factory"
class XMODEL_API NoDAFactoryException : public XModelException {
public:
    NoDAFactoryException();
};

// "User not found : " and the name.
class XMODEL_API UserNotFoundException : public XModelException {
public:
    explicit UserNotFoundException(const std::string& userName);
};

// "Parameter not found. Name = " and the argument name of an exec command.
class XMODEL_API BadExecParameterException : public XModelException {
public:
    explicit BadExecParameterException(const std::string& argumentName);
};

} // namespace XModel
