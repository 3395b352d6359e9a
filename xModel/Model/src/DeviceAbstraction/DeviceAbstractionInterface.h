#pragma once

#include "DeviceAbstraction/DAParameterDefinitionBase.h"
#include "Stream/ModelStream.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace XModel {

class DAParameterBase;

// One port of a declaration, named field by field at the call: its control
// id and name, its flags, and the properties that size it.
struct DAPortDeclaration {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t flags = 0;
    std::string widthProperty;
    std::string heightProperty;
};

// One parameter of a declaration, named field by field at the call:
// its control id and name, its flags, its limits and default, and its
// size, width by height elements unless the named properties give them.
template <class T>
struct DAParameterDeclaration {
    std::uint32_t id = 0;
    std::string name;
    std::uint32_t flags = 0;
    T min{};
    T max{};
    T defaultValue{};
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::string widthProperty;
    std::string heightProperty;
};

// The declaration of one kind of device abstraction: its name, one
// parameter definition per control id (owned, in id order) and its default
// properties (such as "channels"), which size the parameters.
//
// Thread contract: filled by one thread, then only read.
class XMODEL_API DeviceAbstractionInterface {
public:
    explicit DeviceAbstractionInterface(std::string name = {});
    DeviceAbstractionInterface(const DeviceAbstractionInterface&) = delete;
    DeviceAbstractionInterface& operator=(const DeviceAbstractionInterface&) = delete;
    virtual ~DeviceAbstractionInterface();

    // Ports: one text element of default "-", wire value 1, the port flag
    // added to the flags.
    void addInPort(const DAPortDeclaration& declaration);
    void addOutPort(const DAPortDeclaration& declaration);
    void addBoolParameter(const DAParameterDeclaration<bool>& declaration);
    void addIntParameter(const DAParameterDeclaration<int>& declaration);
    void addUInt32Parameter(const DAParameterDeclaration<unsigned>& declaration);
    void addFloatParameter(const DAParameterDeclaration<float>& declaration);
    void addStringParameter(const DAParameterDeclaration<std::string>& declaration);
    // Stores the definition under its id; an id already taken throws
    // DuplicateDAParameterException and the definition is dropped.
    void addDefinition(std::unique_ptr<DAParameterDefinitionBase> definition);
    // Each definition in id order makes its parameter and hands it over.
    void createParameters(const std::function<void(std::unique_ptr<DAParameterBase>)>& add) const;

    // The definition count and the name; per definition in id order its
    // value type id and record; the property count and per property in
    // name order its name and any-value.
    virtual void write(ModelStream& stream) const;
    // Adds the definitions read (a repeated id throws
    // DuplicateDAParameterException, an unknown type id
    // ModelStreamReadException) and merges the properties read over those
    // held.
    virtual void read(ModelStream& stream);

    const std::string& getName() const { return name_; }
    const std::map<std::uint32_t, std::unique_ptr<DAParameterDefinitionBase>>& definitions() const
    {
        return definitions_;
    }
    ValueMap properties;

private:
    std::string name_;
    std::map<std::uint32_t, std::unique_ptr<DAParameterDefinitionBase>> definitions_;
};

} // namespace XModel
