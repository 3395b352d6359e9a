#pragma once

#include "Attributes/AttributeBase.h"
#include "Attributes/IAttributeDefinition.h"
#include "Laws/ControlLaw.h"
#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <string>

namespace XModel {

// The attribute of value type T: its default, bounds and value, the
// definition it was made from (not owned; it outlives the attribute) and
// the properties set on the attribute itself. The definition's properties
// and law are reached through it and never copied.
//
// Numbers and Boolean are clamped into [min, max] by every set (min tested
// first); texts, blocks and lists keep their bounds without enforcing
// them; Null holds nothing and its sets change nothing. read stores what
// the record holds, unclamped.
//
// Thread contract: as AttributeBase.
template <class T>
class XMODEL_API Attribute : public AttributeBase {
public:
    Attribute();
    // A carrier of one value: min, max and value all v, default zero.
    explicit Attribute(const T& v);
    Attribute(std::uint16_t id, std::string name, const T& min, const T& max, const T& initial,
              const IAttributeDefinition* definition);
    ~Attribute() override;

    const IAttributeDefinition* getDefinition() const override { return definition_; }
    unsigned getType() const override { return valueTypeId<T>; }
    double getValueAsDouble() const override;
    std::string getValueText() const override;
    AnyValue getValue() const override { return AnyValue(value_); }
    double getMinAsDouble() const override;
    double getMaxAsDouble() const override;
    std::string getMinText() const override;
    std::string getMaxText() const override;
    AnyValue getDefault() const override { return AnyValue(defaultValue_); }
    AnyValue getMin() const override { return AnyValue(min_); }
    AnyValue getMax() const override { return AnyValue(max_); }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;
    void writeValue(ModelStream& stream) const override;
    void readValue(ModelStream& stream) override;
    AnyValue getProperty(const std::string& name, const AnyValue& fallback) const override;
    void copyProperties(ValueMap& properties) const override;
    AnyValue& setProperty(const std::string& name, const AnyValue& value) override;
    void setValue(const AnyValue& value) override;
    void setFromDouble(double x) override;
    void setFromText(const std::string& text) override;
    void setMinFromDouble(double x) override;
    void setMinFromText(const std::string& text) override;
    void setMaxFromDouble(double x) override;
    void setMaxFromText(const std::string& text) override;
    const ControlLawBase* getControlLaw() const override;
    double getDefaultAsDouble() const override;
    std::string getDefaultText() const override;
    // Clamped for numbers and Boolean, assigned for the others.
    virtual void setValue(const T& value);

    const T& value() const { return value_; }
    const T& min() const { return min_; }
    const T& max() const { return max_; }
    const T& defaultValue() const { return defaultValue_; }
    const ValueMap& ownProperties() const { return properties_; }

private:
    const ControlLaw<T>* law() const;
    // Stores the limit and clamps the current value into the new bounds.
    void setLimit(T& limit, const T& to);
    // The plain parse; a ULong text without a number keeps the limit.
    void setLimitFromText(T& limit, const std::string& text);

    T defaultValue_{};
    T min_{};
    T max_{};
    T value_{};
    const IAttributeDefinition* definition_ = nullptr;
    ValueMap properties_;
};

#define XMODEL_EXTERN_ATTRIBUTE(T) extern template class XMODEL_API Attribute<T>;
XMODEL_EXTERN_ATTRIBUTE(signed char)
XMODEL_EXTERN_ATTRIBUTE(unsigned char)
XMODEL_EXTERN_ATTRIBUTE(short)
XMODEL_EXTERN_ATTRIBUTE(unsigned short)
XMODEL_EXTERN_ATTRIBUTE(int)
XMODEL_EXTERN_ATTRIBUTE(unsigned int)
XMODEL_EXTERN_ATTRIBUTE(float)
XMODEL_EXTERN_ATTRIBUTE(double)
XMODEL_EXTERN_ATTRIBUTE(MBlock)
XMODEL_EXTERN_ATTRIBUTE(MString)
XMODEL_EXTERN_ATTRIBUTE(long long)
XMODEL_EXTERN_ATTRIBUTE(unsigned long long)
XMODEL_EXTERN_ATTRIBUTE(bool)
XMODEL_EXTERN_ATTRIBUTE(MDString)
XMODEL_EXTERN_ATTRIBUTE(MNull)
#undef XMODEL_EXTERN_ATTRIBUTE

} // namespace XModel
