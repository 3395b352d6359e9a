#pragma once

#include "DeviceAbstraction/DAParameterBase.h"
#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

// The device-side mirror of one control of value type T: one value per
// element, sharing one minimum, maximum and default. Every set checks the
// element number, clamps numbers and Boolean into [min, max], marks the
// element pending unless the control is read-only and, unless it is a
// port, tells the listeners. Boolean values are a bit sequence; Null
// elements carry nothing but their number.
//
// Thread contract: as DAParameterBase.
template <class T>
class XMODEL_API DAParameter : public DAParameterBase {
public:
    // One element holding the zero value; read fills it.
    DAParameter();
    DAParameter(std::uint32_t id, std::string name, std::uint32_t flags, std::uint32_t wireValue, const T& min,
                const T& max, const T& defaultValue, std::uint32_t width, std::uint32_t height,
                std::string widthProperty, std::string heightProperty);
    ~DAParameter() override;

    void setDimensions(std::uint32_t width, std::uint32_t height) override;
    bool setFromDouble(double x, const DAParameterIndex& index) override;
    double getAsDouble(const DAParameterIndex& index) const override;
    bool setFromString(const std::string& text, const DAParameterIndex& index) override;
    std::string toString(const DAParameterIndex& index) const override;
    AnyValue getAnyValue(const DAParameterIndex& index) const override { return AnyValue(getValue(index)); }
    bool setAnyValue(const AnyValue& value, const DAParameterIndex& index) override;
    unsigned getType() const override { return valueTypeId<T>; }
    // The common part, min, max, default, the value count and the values.
    void write(ModelStream& stream) const override;
    // All or nothing: a record that ends early or whose counts disagree
    // throws ModelStreamReadException and leaves the parameter as it was.
    void read(ModelStream& stream) override;
    void writeValue(ModelStream& stream, const DAParameterIndex& index) const override;
    // Only a value of T; another throws AnyValueTypeException.
    void readValue(ModelStream& stream, const DAParameterIndex& index) override;
    // Whether the stored element changed; a NaN always counts as a change,
    // a string list never does.
    virtual bool setValue(const T& value, const DAParameterIndex& index);
    // BadDAParameterIndexException for an element number at or beyond the
    // count.
    virtual T getValue(const DAParameterIndex& index) const;

    const T& getMin() const { return min_; }
    const T& getMax() const { return max_; }
    const T& getDefault() const { return default_; }
    // A range widened or moved for this instance after creation; the values
    // already stored are not limited again, later sets are.
    void setMin(const T& value) { min_ = value; }
    void setMax(const T& value) { max_ = value; }
    // The value of elements that a later resize adds.
    void setDefault(const T& value) { default_ = value; }

private:
    std::uint32_t checkedPosition(const DAParameterIndex& index) const;

    T min_{};
    T max_{};
    T default_{};
    std::vector<T> values_;
};

#define XMODEL_EXTERN_DA_PARAMETER(T) extern template class XMODEL_API DAParameter<T>;
XMODEL_EXTERN_DA_PARAMETER(signed char)
XMODEL_EXTERN_DA_PARAMETER(unsigned char)
XMODEL_EXTERN_DA_PARAMETER(short)
XMODEL_EXTERN_DA_PARAMETER(unsigned short)
XMODEL_EXTERN_DA_PARAMETER(int)
XMODEL_EXTERN_DA_PARAMETER(unsigned int)
XMODEL_EXTERN_DA_PARAMETER(float)
XMODEL_EXTERN_DA_PARAMETER(double)
XMODEL_EXTERN_DA_PARAMETER(MBlock)
XMODEL_EXTERN_DA_PARAMETER(MString)
XMODEL_EXTERN_DA_PARAMETER(long long)
XMODEL_EXTERN_DA_PARAMETER(unsigned long long)
XMODEL_EXTERN_DA_PARAMETER(bool)
XMODEL_EXTERN_DA_PARAMETER(MDString)
XMODEL_EXTERN_DA_PARAMETER(MNull)
#undef XMODEL_EXTERN_DA_PARAMETER

} // namespace XModel
