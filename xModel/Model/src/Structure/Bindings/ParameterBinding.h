#pragma once

#include "DeviceAbstraction/DAParameterBase.h"
#include "Scripting/ScriptVariableContext.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace XModel {

class DeviceAbstraction;
class LibContext;
class ModelObject;
class ModelStream;
class ParameterBase;

// How a parameter is tied to one element of a control.
struct XMODEL_API ParameterBindingInfo {
    // Values travel as they are: no script, no conversion.
    static constexpr std::uint32_t kRawCopy = 0x1;
    // Towards the device, only changes are sent.
    static constexpr std::uint32_t kChangesOnly = 0x2;
    static constexpr std::uint32_t kConvertToFS = 0x4;
    static constexpr std::uint32_t kConvertFromFS = 0x8;

    std::uint16_t parameterIndex = 0;
    std::int32_t bindingIndex = 0;
    std::int32_t daParameterId = 0;
    DAParameterIndex elementIndex;
    std::string script;
    std::uint32_t flags = kChangesOnly;
    std::vector<std::pair<std::string, AnyValue>> resolvedVariables;
    // Its record is part of the object record (ObjectRecord::writeBinding).
};

// Carries a parameter's value to a writable control, or a read-only
// control's value (a meter) back into the parameter; never both. A script
// runs on each transferred number through the sandboxed script manager of
// the library context, before any conversion.
//
// Thread contract: the device's thread.
class XMODEL_API ParameterBinding : public ScriptVariableContext, public DAParameterListener {
public:
    // BadDAParameterException when the abstraction has no control of the id.
    ParameterBinding(LibContext* context, ModelObject* owner, ParameterBase& parameter, DeviceAbstraction& da,
                     ParameterBindingInfo info);
    ParameterBinding(const ParameterBinding&) = delete;
    ParameterBinding& operator=(const ParameterBinding&) = delete;
    ~ParameterBinding() override;

    // "Parameter" (the value being carried), "IndexX", "IndexY", then the
    // resolved variables: one named "ref_..." holds the name of another
    // parameter of the owning object and yields that parameter's value (and
    // fails when the object has none of that name).
    bool getVariable(const std::string& name, AnyValue& value) const override;
    // The owning object, whose variables the script sees next.
    const ScriptVariableContext* getParent() const override;

    // Whether a set that changed the value (or not) goes on to the device:
    // a writable control, and a change unless every set is sent.
    bool sendsSet(bool changed) const;
    // The parameter's value, as the set's change report read it, goes to
    // the control when sendsSet allows: as it is for a raw copy, else its
    // number through the script (which sees it as "Parameter") and the
    // full-scale conversion.
    virtual void toDevice(bool changed, const AnyValue& value);
    virtual void fromDevice();
    virtual void refresh();

    const ParameterBindingInfo& info() const { return info_; }
    void setResolvedVariables(std::vector<std::pair<std::string, AnyValue>> variables)
    {
        info_.resolvedVariables = std::move(variables);
    }
    bool isReadOnly() const { return readOnly_; }

    void parameterWritten(DAParameterBase& control, const DAParameterIndex& index, bool changed) override;
    void parameterDestroyed(DAParameterBase& control) override;

private:
    double script(double x) const;

    LibContext* context_;
    ModelObject* owner_;
    ParameterBase& parameter_;
    DeviceAbstraction& da_;
    DAParameterBase* control_;
    ParameterBindingInfo info_;
    bool readOnly_;
    double lastValue_ = 0.0;
    // The value toDevice carries while it runs, which the script reads as
    // "Parameter"; null otherwise.
    const AnyValue* carried_ = nullptr;
};

} // namespace XModel
