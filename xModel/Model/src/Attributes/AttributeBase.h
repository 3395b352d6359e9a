#pragma once

#include "Stream/ModelStream.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

class ControlLawBase;
class IAttributeDefinition;

// A typed setting of a model object that is not a parameter, seen without
// its type: an id unique within the object, a name and enum texts that name
// the numbers 0, 1, 2, ... Attribute<T> holds the value, its bounds and
// default, and its own properties.
//
// Attributes check no access rights and send no notification; the owning
// object does both.
//
// Thread contract: one thread at a time (the caller holds the device's
// lock); nothing is locked.
class XMODEL_API AttributeBase {
public:
    AttributeBase(std::uint16_t id, std::string name);
    AttributeBase(const AttributeBase&) = delete;
    AttributeBase& operator=(const AttributeBase&) = delete;
    virtual ~AttributeBase();

    virtual const IAttributeDefinition* getDefinition() const = 0;
    virtual unsigned getType() const = 0;
    double getNumber() const { return getValueAsDouble(); }
    virtual double getValueAsDouble() const = 0;
    // The enum text of the value, else the law's text, else the plain text.
    virtual std::string getValueText() const = 0;
    virtual AnyValue getValue() const = 0;
    virtual double getMinAsDouble() const = 0;
    virtual double getMaxAsDouble() const = 0;
    virtual std::string getMinText() const = 0;
    virtual std::string getMaxText() const = 0;
    virtual AnyValue getDefault() const = 0;
    virtual AnyValue getMin() const = 0;
    virtual AnyValue getMax() const = 0;

    std::string getName() const { return name_; }
    void setEnumTexts(const std::vector<std::string>& texts) { enumTexts_ = texts; }
    std::size_t getEnumCount() const { return enumTexts_.size(); }
    // The index must be below getEnumCount.
    std::string getEnumText(std::size_t index) const { return enumTexts_[index]; }
    const std::vector<std::string>& enumTexts() const { return enumTexts_; }
    std::uint16_t getId() const { return id_; }

    // Id, name, default, minimum, maximum, value, enum texts and, from
    // stream version 9, the attribute's own properties.
    virtual void write(ModelStream& stream) const = 0;
    // Takes the values as they come, without clamping; a record that ends
    // early keeps what was read before the end.
    virtual void read(ModelStream& stream) = 0;
    // The value as an any-value: type id, then the value.
    virtual void writeValue(ModelStream& stream) const = 0;
    // Any type: as setValue of an any-value.
    virtual void readValue(ModelStream& stream) = 0;
    // The attribute's own property, else the definition's, else the fallback.
    virtual AnyValue getProperty(const std::string& name, const AnyValue& fallback) const = 0;
    // The definition's properties, then the attribute's own where the
    // definition has none of that name.
    virtual void copyProperties(ValueMap& properties) const = 0;
    virtual AnyValue& setProperty(const std::string& name, const AnyValue& value) = 0;
    // A value of the attribute's type is set clamped; a number of another
    // type is set as a number; any other value is set from its text.
    virtual void setValue(const AnyValue& value) = 0;
    virtual void setFromDouble(double x) = 0;
    // An enum text sets its index; else the law's parse, else the plain one.
    virtual void setFromText(const std::string& text) = 0;
    virtual void setMinFromDouble(double x) = 0;
    virtual void setMinFromText(const std::string& text) = 0;
    virtual void setMaxFromDouble(double x) = 0;
    virtual void setMaxFromText(const std::string& text) = 0;
    // The definition's law when its value type is the attribute's, else null.
    virtual const ControlLawBase* getControlLaw() const = 0;
    virtual double getDefaultAsDouble() const = 0;
    virtual std::string getDefaultText() const = 0;

    // One byte with the type id, then the record; the reader makes a blank
    // attribute of that type. An unknown type id throws
    // ModelStreamReadException.
    void writeWithType(ModelStream& stream) const;
    static AttributeBase* readWithType(ModelStream& stream);

protected:
    std::uint16_t& idField() { return id_; }
    std::string& nameField() { return name_; }
    std::vector<std::string>& mutableEnumTexts() { return enumTexts_; }

private:
    std::uint16_t id_;
    std::string name_;
    std::vector<std::string> enumTexts_;
};

// A blank attribute of the value type id, owned by the caller: id 0, no
// name, the four values zero, no definition. An id outside 0 to 14 throws
// UnknownTypeException.
XMODEL_API AttributeBase* createAttribute(std::uint32_t type);

} // namespace XModel
