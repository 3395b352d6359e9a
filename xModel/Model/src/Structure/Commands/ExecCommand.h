#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

class ModelObject;

// A named action an object offers: typed positional arguments, one result.
// A command belongs to the code that made it and acts on its owner; objects
// only list it.
class XMODEL_API ExecCommand {
public:
    struct Argument {
        std::string name;
        std::int32_t type;
        ValueMap properties;
    };

    explicit ExecCommand(ModelObject* owner) : owner_(owner) {}
    ExecCommand(const ExecCommand&) = delete;
    ExecCommand& operator=(const ExecCommand&) = delete;
    virtual ~ExecCommand() = default;

    // Runs execute.
    virtual bool invoke(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address);
    // Announces the command on the object to its command listeners.
    virtual bool executeOn(ModelObject& object, const std::vector<AnyValue>& arguments, AnyValue& result,
                           const GlobalAddress& address);
    virtual bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address);
    virtual ModelObject* getOwner() const { return owner_; }

    Argument& addArgument(const std::string& name, std::int32_t type);
    void setResultType(std::int32_t type) { resultType_ = type; }
    std::int32_t getResultType() const { return resultType_; }
    const std::string& getName() const { return name_; }
    // BadExecParameterException for a name the command does not declare.
    std::size_t getArgumentIndex(const std::string& name) const;
    bool hasArgument(const std::string& name) const;
    const std::vector<Argument>& getArgumentDefinitions() const { return arguments_; }
    void getProperties(ValueMap& out) const { out = properties_; }
    // "String (String mode)"; without the result type "(String mode)".
    std::string getSignature(bool withResultType) const;

protected:
    void setName(std::string name) { name_ = std::move(name); }
    // The value at the argument's position: std::out_of_range for a short
    // list, AnyValueTypeException for a value of another type.
    template <class T> const T& argument(const std::vector<AnyValue>& arguments, const std::string& name) const
    {
        return arguments.at(getArgumentIndex(name)).as<T>();
    }
    // SecurityException unless the address may write the object.
    static void requireWrite(const ModelObject& object, const GlobalAddress& address);

    ValueMap properties_;

private:
    ModelObject* owner_;
    std::string name_;
    std::int32_t resultType_ = 14;
    std::vector<Argument> arguments_;
};

// "bump": steps a named parameter of an object by a count of steps.
class XMODEL_API BumpExecCommand : public ExecCommand {
public:
    // Lists itself on the owner.
    explicit BumpExecCommand(ModelObject* owner);

    bool executeOn(ModelObject& object, const std::vector<AnyValue>& arguments, AnyValue& result,
                   const GlobalAddress& address) override;
    bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;
};

} // namespace XModel
