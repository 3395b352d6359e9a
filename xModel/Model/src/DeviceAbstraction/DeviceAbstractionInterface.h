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
    void addInPort(std::uint32_t id, const std::string& name, const std::string& widthProperty,
                   const std::string& heightProperty, std::uint32_t flags);
    void addOutPort(std::uint32_t id, const std::string& name, const std::string& widthProperty,
                    const std::string& heightProperty, std::uint32_t flags);
    void addBoolParameter(std::uint32_t id, const std::string& name, std::uint32_t flags, bool min, bool max,
                          bool defaultValue, std::uint32_t width, std::uint32_t height,
                          const std::string& widthProperty, const std::string& heightProperty);
    void addIntParameter(std::uint32_t id, const std::string& name, std::uint32_t flags, int min, int max,
                         int defaultValue, std::uint32_t width, std::uint32_t height, const std::string& widthProperty,
                         const std::string& heightProperty);
    void addUInt32Parameter(std::uint32_t id, const std::string& name, std::uint32_t flags, unsigned min,
                            unsigned max, unsigned defaultValue, std::uint32_t width, std::uint32_t height,
                            const std::string& widthProperty, const std::string& heightProperty);
    void addFloatParameter(std::uint32_t id, const std::string& name, std::uint32_t flags, float min, float max,
                           float defaultValue, std::uint32_t width, std::uint32_t height,
                           const std::string& widthProperty, const std::string& heightProperty);
    void addStringParameter(std::uint32_t id, const std::string& name, std::uint32_t flags, const std::string& min,
                            const std::string& max, const std::string& defaultValue, std::uint32_t width,
                            std::uint32_t height, const std::string& widthProperty, const std::string& heightProperty);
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
