#pragma once

#include "Address/LocalObjectAddress.h"
#include "Laws/ControlLawStringFormat.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/IParameterDefinition.h"
#include "Types/DAParameterIndex.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace XModel {

class ExecCommand;
class ParameterBase;

// A hook called before every operation of the facade with the operation's
// address and originator; it does nothing unless a debug build replaces it.
class XMODEL_API ModelInterfaceDebugAssertion {
public:
    virtual ~ModelInterfaceDebugAssertion() = default;
    virtual void check(const LocalObjectAddress& address, const GlobalAddress& originator) {}
};

// One device's facade from an address and an originator to a model member.
// Object address: object id; parameter address: plus the parameter index in
// the member field; attribute address: plus the attribute id; device
// abstraction address: plus the binding number. Every operation resolves
// the object with the caller's originator, except the five listing
// operations marked below, which find the object as the administrator and
// pass the originator to the member they ask. The facade adds no checks:
// the model's exceptions reach the caller unchanged.
//
// Setters answer the setter's own result: false for a text or value it
// refused, true for one it took. Steps and bumps answer whether they moved
// the value, so a step at an end stop reports that nothing changed.
//
// Thread contract: none of its own; callers hold the device's lock.
class XMODEL_API ModelInterface final : public DeviceFacade {
public:
    explicit ModelInterface(Device* device, ModelInterfaceDebugAssertion* check = nullptr);
    ModelInterface(const ModelInterface&) = delete;
    ModelInterface& operator=(const ModelInterface&) = delete;
    ~ModelInterface() override;

    Device& getDevice() const { return *device_; }

    // Parameters; "force" is passed on as the setter's force flag.
    bool stepParameter(const LocalObjectAddress& p, std::int32_t steps, const GlobalAddress& by, bool force);
    bool bumpParameterNormalized(const LocalObjectAddress& p, double delta, const GlobalAddress& by, bool force);
    bool bumpParameterNumber(const LocalObjectAddress& p, double delta, const GlobalAddress& by, bool force);
    bool bumpParameterFromString(const LocalObjectAddress& p, const std::string& text, const GlobalAddress& by,
                                 bool force);
    bool setParameterValue(const LocalObjectAddress& p, const AnyValue& value, const GlobalAddress& by, bool force);
    bool setParameterNormalized(const LocalObjectAddress& p, double x, const GlobalAddress& by, bool force);
    bool setParameterFromString(const LocalObjectAddress& p, const std::string& text, const GlobalAddress& by,
                                bool force);
    bool setParameterNumber(const LocalObjectAddress& p, double x, const GlobalAddress& by, bool force);
    void setParameterEnabled(const LocalObjectAddress& p, bool enabled, const GlobalAddress& by);
    void setParameterAttributeByName(const LocalObjectAddress& p, const std::string& name, const AnyValue& value,
                                     const GlobalAddress& by);
    void setParameterAttribute(const LocalObjectAddress& p, std::uint16_t id, const AnyValue& value,
                               const GlobalAddress& by);
    AnyValue& parseParameterValue(AnyValue& out, const LocalObjectAddress& p, const std::string& text,
                                  const GlobalAddress& by);
    AnyValue& getParameterAttributeByName(AnyValue& out, const LocalObjectAddress& p, const std::string& name,
                                          const GlobalAddress& by);
    AnyValue& getParameterAttribute(AnyValue& out, const LocalObjectAddress& p, std::uint16_t id,
                                    const GlobalAddress& by);
    int getParameterType(const LocalObjectAddress& p, const GlobalAddress& by);
    const EnumList& getEnumList(const LocalObjectAddress& p, const GlobalAddress& by);
    std::string& getParameterName(std::string& out, const LocalObjectAddress& p, const GlobalAddress& by);
    std::string& formatParameterValue(std::string& out, const LocalObjectAddress& p, const AnyValue& value,
                                      const GlobalAddress& by, const ControlLawStringFormat& format);
    AnyValue& getParameterValue(AnyValue& out, const LocalObjectAddress& p, const GlobalAddress& by);
    double getParameterNormalized(const LocalObjectAddress& p, const GlobalAddress& by);
    std::string& getParameterText(std::string& out, const LocalObjectAddress& p, const GlobalAddress& by,
                                  const ControlLawStringFormat& format);
    double getParameterNumber(const LocalObjectAddress& p, const GlobalAddress& by);
    bool isParameterEnabled(const LocalObjectAddress& p, const GlobalAddress& by);
    bool isParameterReadOnly(const LocalObjectAddress& p, const GlobalAddress& by);
    bool isParameterSensor(const LocalObjectAddress& p, const GlobalAddress& by);
    bool isParameterWriteOnly(const LocalObjectAddress& p, const GlobalAddress& by);
    void requestSensorUpdate(const LocalObjectAddress& p, const GlobalAddress& by);

    // Objects, attributes and device abstractions.
    MemberRef& findMember(MemberRef& out, const LocalObjectAddress& object, const std::string& name,
                          const GlobalAddress& by);
    LocalObjectAddress& getAttributeAddress(LocalObjectAddress& out, const LocalObjectAddress& object,
                                            const std::string& name, const GlobalAddress& by);
    std::string& getAttributeName(std::string& out, const LocalObjectAddress& attribute, const GlobalAddress& by);
    std::string& getAttributeText(std::string& out, const LocalObjectAddress& attribute, const GlobalAddress& by);
    // SecurityException "User cannot change attribute" without write access.
    void setObjectAttributeFromText(const LocalObjectAddress& attribute, const std::string& text,
                                    const GlobalAddress& by);
    LocalObjectAddress& getDeviceAbstractionAddress(LocalObjectAddress& out, const LocalObjectAddress& object,
                                                    const std::string& name, const GlobalAddress& by);
    std::string& getDeviceAbstractionName(std::string& out, const LocalObjectAddress& da, const GlobalAddress& by);
    DAParameterIndex& getDAParameterIndex(DAParameterIndex& out, const LocalObjectAddress& da, std::uint32_t id,
                                          const GlobalAddress& by);
    void listDAParameterIds(const LocalObjectAddress& da, std::vector<std::uint32_t>& ids, const GlobalAddress& by);
    std::string& getDAParameterName(std::string& out, const LocalObjectAddress& da, std::uint32_t id,
                                    const GlobalAddress& by);
    AnyValue& getDAParameterValue(AnyValue& out, const LocalObjectAddress& da, std::uint32_t id,
                                  const DAParameterIndex& index, const GlobalAddress& by);
    void listCommands(const LocalObjectAddress& object, std::map<std::string, ExecCommand*>& out,
                      const GlobalAddress& by);
    std::string& getObjectName(std::string& out, const LocalObjectAddress& object, const GlobalAddress& by);

    // These five find the object as the administrator.
    void listAttributeIds(const LocalObjectAddress& object, std::vector<std::uint16_t>& out, const GlobalAddress& by);
    void listDeviceAbstractions(const LocalObjectAddress& object, std::vector<std::uint32_t>& out);
    void listChildIds(const LocalObjectAddress& object, std::vector<std::uint32_t>& out, const GlobalAddress& by);
    void listParameterIds(const LocalObjectAddress& object, std::vector<std::uint16_t>& out,
                          const GlobalAddress& by);
    LocalObjectAddress& getParameterAddress(LocalObjectAddress& out, const LocalObjectAddress& object,
                                            const std::string& name, const GlobalAddress& by);

private:
    ModelObject& object(const LocalObjectAddress& a, const GlobalAddress& by);
    ParameterBase& parameter(const LocalObjectAddress& a, const GlobalAddress& by);
    AttributeBase& attribute(const LocalObjectAddress& a, const GlobalAddress& by);
    DeviceAbstraction& abstraction(const LocalObjectAddress& a, const GlobalAddress& by);
    template <class Change> bool changeOf(ParameterBase& p, Change change);

    Device* device_;
    ModelInterfaceDebugAssertion* check_;
    ModelInterfaceDebugAssertion embeddedCheck_;
};

// The device's facade: the ModelInterface that the maker the composition
// root installs made with the device. XModelException when its facade is
// of another kind.
XMODEL_API ModelInterface& modelInterfaceOf(const Device& device);

} // namespace XModel
