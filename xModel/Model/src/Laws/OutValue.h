#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"
#include "Values/AnyValue.h"

#include <string>
#include <utility>

namespace XModel {

// An end-stop label: a value of the parameter's type and the text shown in
// its place, such as -100 shown as "Notch". The label is in use exactly when
// its text is not empty.
class XMODEL_API OutValueBase {
public:
    OutValueBase() = default;
    explicit OutValueBase(std::string label) : inUse(!label.empty()), text(std::move(label)) {}
    OutValueBase(const OutValueBase&) = default;
    OutValueBase& operator=(const OutValueBase&) = default;
    virtual ~OutValueBase();

    virtual AnyValue getAnyValue() const = 0;

    bool inUse = false;
    std::string text;
};

// Copies and assignments copy all three fields for every type: a source
// assigned from keeps its value.
template <class T>
class OutValue : public OutValueBase {
public:
    OutValue() = default;
    OutValue(const T& v, std::string label) : OutValueBase(std::move(label)), value(v) {}
    OutValue(const OutValue&) = default;
    OutValue& operator=(const OutValue&) = default;
    ~OutValue() override = default;

    AnyValue getAnyValue() const override { return AnyValue(value); }

    T value{};
};

} // namespace XModel
