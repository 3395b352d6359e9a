#pragma once

#include "Scripting/ScriptManager.h"
#include "logic/LogicObject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace XModel {

template <class T> class Attribute;
class MString;

// A number and the tolerance within which another number counts as equal
// to it; NaN is never within.
template <class T> struct ApproxValue {
    T value;
    T tolerance;
    bool holds(T x) const { return x >= value - tolerance && tolerance + value >= x; }
};

// Runs a Lua expression (the attribute "Script") with the object as its
// variable context and writes the number to every output.
class XMODEL_API LogicExpressionObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void addAttribute(AttributeBase* attribute) override;
    int execute() override;

private:
    void prepareScript(ScriptManager& manager, const std::string& script);

    // "Script", found at the first pass; its text is read at every pass.
    AttributeBase* script_ = nullptr;
    // The same attribute when it holds a string, and the value its text
    // was last made from.
    const Attribute<MString>* scriptString_ = nullptr;
    std::string scriptValue_;
    // The expression compiled for this object. Input ports whose names the
    // object itself answers with a parameter have their values passed in,
    // found when the text changes or an attribute, which would take such a
    // name first, is added; parameters never leave an object.
    PreparedExpression prepared_;
    std::vector<ParameterBase*> inputs_;
    std::vector<AnyValue> values_;
    bool inputsFound_ = false;
};

// An on/off input to one of two output values.
class XMODEL_API LogicDiscreteConvObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    int execute() override;

private:
    std::int32_t mode_ = 0;
    double onValue_ = 100.0;
    double offValue_ = 0.0;
    LogicContainer* container_ = nullptr;
};

// A value to on or off by a threshold comparison or a range, with the
// equality precision as tolerance.
class XMODEL_API LogicPercentageConverterObject : public LogicObject {
public:
    using LogicObject::LogicObject;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    int execute() override;

    // The comparison of operator 0 to 5 (less, less or equal, equal, not
    // equal, greater or equal, greater); false for any other.
    static bool compare(std::int32_t op, double x, ApproxValue<double> v);

private:
    void fromInput(ParameterBase& trigger, const char* target);

    std::int32_t mode_ = 0;
    std::int32_t comparison_ = 0;
    double threshold_ = 0.0;
    // Until their parameters are first heard, the range is the whole of
    // [0, 1] with both ends included.
    double rangeStart_ = 0.0;
    std::int32_t rangeStartCompare_ = 0;
    double rangeStop_ = 1.0;
    std::int32_t rangeStopCompare_ = 0;
    float equalityPrecision_ = 0.0f;
    LogicContainer* container_ = nullptr;
};

} // namespace XModel
