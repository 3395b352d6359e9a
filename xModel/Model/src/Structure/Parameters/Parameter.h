#pragma once

#include "Laws/ControlLaw.h"
#include "ParameterCore/IParameterDefinition.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterOverride.h"
#include "DeviceAbstraction/ParameterTraits.h"
#include "Structure/Definitions/ParameterDefinition.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace XModel {

// The parameter instance of one value type: its value, the definition of
// the class member it instantiates and, from its first change of a limit,
// the step, the default, the flags, an enum text or an end-stop label, an
// override of its own. Everything but the value is read from the override
// when there is one, else from the definition; numbers, positions and texts
// go through the definition's control law.
//
// setValue is the only writer of the value. It checks write access, drops
// unforced sets of a disabled, read-only or const parameter of an active
// owner (unless the owner is synchronizing), lets the owner rewrite the new
// value, clamps it and snaps it to the step (and clamps again, so the value
// never leaves its limits), then lets the owner take the set over and
// reports it. Reads check read access and refuse write-only parameters
// unless forced. Neither allocates for numbers and Boolean.
//
// Thread contract: as ParameterBase.
template <class T>
class XMODEL_API Parameter final : public ParameterBase {
public:
    using Traits = ParameterTraits<T>;

    Parameter(const IParameterDefinition<T>* definition, std::uint16_t id, ParameterOwner* owner);
    ~Parameter() override;

    const std::string& getClassName() const override { return definition().getControlLawName(); }
    const ControlLawBase& getControlLawBase() const override { return getControlLaw(); }
    unsigned getType() const override { return Traits::kType; }
    const IParameterDefinition<T>* getDefinition() const override { return definition_; }
    const OutValue<T>& getEffectiveMinOut() const override;
    const OutValue<T>& getEffectiveMaxOut() const override;
    std::uint32_t getFlags(bool withOwnerAdjustment) override;
    bool isDefault() override;

    void setFromNumber(double x, const GlobalAddress& address, SetOptions options) override;
    void bumpNumber(double delta, const GlobalAddress& address, ChangeOptions options) override;
    double getNumber(const GlobalAddress& address, ReadOptions options) override;
    void setFromNormalized(double position, const GlobalAddress& address, SetOptions options) override;
    void bumpNormalized(double delta, const GlobalAddress& address, ChangeOptions options) override;
    double getNormalized(const GlobalAddress& address, ReadOptions options) override;
    bool setFromAnyValue(const AnyValue& value, const GlobalAddress& address, SetOptions options) override;
    void stepBy(int count, const GlobalAddress& address, ChangeOptions options) override;

    bool peekAnyValue(AnyValue& value, const GlobalAddress& address) override;
    // Refused read access throws SecurityException "user cannot read
    // parameter": a position has no room to report it.
    double peekNormalized(const AnyValue& value, const GlobalAddress& address) override;
    PeekReport peekSetValueFromVariant(const AnyValue& value, const GlobalAddress& address) override;
    PeekResult peekSetValueFromNumber(double x, const GlobalAddress& address) override;
    PeekResult peekSetValueFromString(const std::string& text, const GlobalAddress& address) override;
    PeekResult peekSetValueFromNormalized(double position, const GlobalAddress& address) override;

    AnyValue getProperty(const std::string& name, const AnyValue& fallback) const override
    {
        return definition().getProperty(name, fallback);
    }
    void getProperties(ValueMap& properties) const override { definition().copyProperties(properties); }
    // The common part, the value and, from version 10, the override flag
    // and the override's record.
    void write(ModelStream& stream) const override;
    unsigned char* putEntry(unsigned char* out, std::size_t room, std::uint32_t version) const override;
    // The parameters of this class in the run, one after another in one
    // loop, each asked for some steps ahead of its turn.
    std::size_t putEntries(const ParameterBase* const* run, std::size_t count, unsigned char*& out, std::size_t room,
                           std::uint32_t version) const override;
    void read(ModelStream& stream) override;
    void writeValue(ModelStream& stream) override;
    void readValue(ModelStream& stream, const GlobalAddress& address) override;
    // The value records of many parameters in one pass: the same bytes, and
    // the same refusals, as writeValue on each in turn. Read access is asked
    // once for each run of parameters of one owner; each parameter's read
    // hooks still run. On a refusal or a failing stream the records before
    // the failing one are in the stream. Parameters of an owner without read
    // hooks are taken straight from their stored values.
    static void writeValues(ModelStream& stream, std::span<Parameter* const> parameters);
    // Reads such records back as readValue on each in turn would: write
    // access is asked once for each run of parameters of one owner (after
    // the run's first record is read, where readValue asks), every set goes
    // through the hooks, the constraints and the change report, and a record
    // of another type or a short stream fails as readValue fails, with the
    // values before it set. Records for an owner without set hooks and
    // change reports are decoded straight from the stream's unread bytes
    // where it has them in memory.
    static void readValues(ModelStream& stream, std::span<Parameter* const> parameters, const GlobalAddress& address);
    void setFlags(std::uint32_t flags, bool withOwnerAdjustment) override;
    AnyValue getAnyValue(const GlobalAddress& address, ReadOptions options) override;
    AnyValue getAttribute(std::uint16_t id) override;
    void setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& address) override;
    bool setFromString(const std::string& text, const GlobalAddress& address, SetOptions options) override;
    void bumpFromString(const std::string& text, const GlobalAddress& address, ChangeOptions options) override;
    std::string toString(const GlobalAddress& address, const ControlLawStringFormat& format,
                         ReadOptions options) override;
    bool isAtMinOut() override;
    bool isAtMaxOut() override;
    const EnumList& getEnumList() const override;
    void setEnumList(const EnumList& list) override;
    void setEnumText(const std::string& text, int index) override;
    double normalizedOf(const AnyValue& value) const override;
    std::string formatAnyValue(const AnyValue& value, const ControlLawStringFormat& format) const override;
    double numberOf(const AnyValue& value) const override;
    AnyValue valueFromNormalized(double x) const override;
    AnyValue valueFromNumber(double x) const override;
    AnyValue valueFromString(const std::string& text) const override;
    // Constrains the stored value again after a change of the limits or the
    // step, on behalf of the address. The stored value is read forced, so a
    // write-only parameter is re-constrained too.
    void reconstrain(const GlobalAddress& address) override;
    std::size_t memoryFootprint() const override;

    virtual const ControlLaw<T>& getControlLaw() const { return *law_; }
    virtual void setValue(const T& value, const GlobalAddress& address, ChangeOptions options);
    // What a set would store: the owner's rewrite and the constraints while
    // the owner is active. False, with the value untouched, when the address
    // may not read the parameter.
    virtual bool peekValue(T& value, const GlobalAddress& address);
    virtual T getValue(const GlobalAddress& address, ReadOptions options);
    virtual T getStepSize() const { return override_ ? override_->stepSize : definition().getLimits().stepSize; }
    virtual T getMin() const { return override_ ? override_->min : definition().getLimits().min; }
    virtual T getMax() const { return override_ ? override_->max : definition().getLimits().max; }
    virtual T getDefault() const { return override_ ? override_->defaultValue : definition().getLimits().defaultValue; }
    // The limit setters re-constrain the value on behalf of the address.
    virtual void setStepSize(const T& value, const GlobalAddress& address = kAdministratorAddress);
    virtual void setMin(const T& value, const GlobalAddress& address = kAdministratorAddress);
    virtual void setMax(const T& value, const GlobalAddress& address = kAdministratorAddress);
    virtual void setDefault(const T& value);
    // The override's label when it is in use, else the definition's.
    virtual const OutValue<T>& getMinOut() const;
    virtual const OutValue<T>& getMaxOut() const;
    virtual void setMinOut(const std::string& text, const T& value);
    virtual void setMinOut(const std::string& text);
    virtual void setMaxOut(const std::string& text, const T& value);
    virtual void setMaxOut(const std::string& text);

    // The override, created from the definition when there is none.
    ParameterOverride<T>& getOverride();
    bool hasOverride() const { return override_ != nullptr; }
    const ParameterOverride<T>* findOverride() const { return override_.get(); }
    // Clamps to the limits, snaps to the step and clamps again; true when
    // the value changed.
    bool constrain(T& value) const;
    // The stored value, without any check or hook.
    const T& storedValue() const { return value_; }

private:
    // getValue and setValue once access is granted; `flags` are rawFlags().
    T readGranted(ParameterOwner& owner, std::uint32_t flags, const GlobalAddress& address, bool notifyRead,
                  bool skipOwnerHook);
    void storeGranted(ParameterOwner& owner, const T& value, const GlobalAddress& address, bool notify, bool force);
    std::uint32_t rawFlags() const { return override_ ? override_->flags : definition().getFlags(); }
    // The current form of the record without an override (the common part,
    // the value, the override flag 0) at `out + head`, for a value of fixed
    // size, the `head` bytes before it left to the caller; null, with
    // nothing put, when head and record need more than `room` bytes or the
    // value has no fixed size.
    unsigned char* putPlainRecord(unsigned char* out, std::size_t room, std::size_t head = 0) const;
    // What putEntry puts for a current version.
    unsigned char* putCurrentEntry(unsigned char* out, std::size_t room) const;
    // What a run of records reads once for each definition.
    struct SharedFields;
    const SharedFields& sharedFields(SharedFields& cache) const;
    void fillSharedFields(SharedFields& cache) const;
    // A set from a value record for an owner without set hooks and change
    // reports: what storeGranted does for it, unforced and notifying, with
    // the owner's live state taken once for the run.
    void storeQuiet(const T& value, bool live, SharedFields& cache);
    // Whether the value equals the label in use: the parameter's own, else
    // the law's.
    bool standsAt(const OutValue<T>& own, const OutValue<T>& lawLabel);
    // The index of the enum text equal to `text`, or -1.
    long enumIndexOf(const std::string& text) const;
    // The enum text a display number selects, or null.
    const std::string* enumTextOf(double number) const;

    // Every definition of T is a ParameterDefinition<T>, the one class
    // allowed to derive from the interface; it is final, so what a set or a
    // read asks of it is read straight from it.
    const ParameterDefinition<T>& definition() const
    {
        return static_cast<const ParameterDefinition<T>&>(*definition_);
    }

    T value_;
    const IParameterDefinition<T>* definition_;
    // The definition's law, fixed once the definition is filled.
    const ControlLaw<T>* law_;
    std::unique_ptr<ParameterOverride<T>> override_;
};

#define XMODEL_EXTERN_PARAMETER(T)                                                                                    \
    extern template class XMODEL_API Parameter<T>;                                                                   \
    extern template XMODEL_API PeekReport makePeekReport<T>(const Parameter<T>&, const PeekResult&);
XMODEL_EXTERN_PARAMETER(signed char)
XMODEL_EXTERN_PARAMETER(unsigned char)
XMODEL_EXTERN_PARAMETER(short)
XMODEL_EXTERN_PARAMETER(unsigned short)
XMODEL_EXTERN_PARAMETER(int)
XMODEL_EXTERN_PARAMETER(unsigned int)
XMODEL_EXTERN_PARAMETER(float)
XMODEL_EXTERN_PARAMETER(double)
XMODEL_EXTERN_PARAMETER(MBlock)
XMODEL_EXTERN_PARAMETER(MString)
XMODEL_EXTERN_PARAMETER(long long)
XMODEL_EXTERN_PARAMETER(unsigned long long)
XMODEL_EXTERN_PARAMETER(bool)
XMODEL_EXTERN_PARAMETER(MDString)
XMODEL_EXTERN_PARAMETER(MNull)
#undef XMODEL_EXTERN_PARAMETER

} // namespace XModel
