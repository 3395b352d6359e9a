#pragma once

#include "Laws/ControlLaw.h"
#include "Laws/LogControlLaw.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {
class ControlLawRegistry;
}

// The DSP platform's own control laws, named "velmor.ctrlaw." + a word.
namespace zorva {

// "velmor.ctrlaw." followed by the word.
XMODEL_API std::string controlLawName(const std::string& word);

// Registers the twelve platform laws in the registry; nothing without one.
// Each call builds them anew, and a law already registered under one of the
// names is replaced (the registry keeps the old one alive until it is
// cleared).
XMODEL_API void registerControlLaws(XModel::ControlLawRegistry* registry);

// A numerical law whose value, when it sits on an out-value in use, steps
// from the parameter's range end instead: a gain at its notch moves to one
// step above the minimum.
template <class T>
class XMODEL_API CL_KelZorvaNumerical : public XModel::NumericalControlLaw<T> {
public:
    using XModel::NumericalControlLaw<T>::NumericalControlLaw;

    void stepValue(int count, const T& step, const T& lo, const T& hi, bool useMinOut, bool useMaxOut,
                   T& value) const override;
};

// A signal name that an empty assignment never clears: the current name
// stays.
class XMODEL_API CL_SignalNameOverride : public XModel::ControlLaw<XModel::MString> {
public:
    CL_SignalNameOverride();

    bool snapToStep(const XModel::MString& lo, const XModel::MString& hi, const XModel::MString& step,
                    bool useMinOut, bool useMaxOut, const XModel::MString& current, XModel::MString& value,
                    const XModel::ControlLawStringFormat& format) const override;
};

// The duration texts, words and ratio steps on a logarithmic position
// scale; kind 0 minutes, 1 seconds, 2 milliseconds.
class XMODEL_API CL_LogDuration : public XModel::LogControlLaw<float> {
public:
    explicit CL_LogDuration(std::int32_t kind);
    ~CL_LogDuration() override;

    void stepValue(int count, const float& step, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                   float& value) const override;
    std::string valueToText(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                            const XModel::ControlLawStringFormat& format) const override;
    float textToValue(const std::string& text) const override;

    std::int32_t kind() const { return kind_; }

private:
    std::int32_t kind_;
};

// A duration kept as a 64-bit float, shown with at most two decimals
// ("1.5 s", "250 ms").
class XMODEL_API CL_KelZorvaDoublePrecisionDuration : public XModel::NumericalControlLaw<double> {
public:
    explicit CL_KelZorvaDoublePrecisionDuration(std::int32_t kind);
    ~CL_KelZorvaDoublePrecisionDuration() override;

    std::string valueToText(const double& value, const double& lo, const double& hi, bool useMinOut,
                            bool useMaxOut, const XModel::ControlLawStringFormat& format) const override;
    double textToValue(const std::string& text) const override;

    std::int32_t kind() const { return kind_; }

private:
    std::int32_t kind_;
};

extern template class XMODEL_API CL_KelZorvaNumerical<float>;

} // namespace zorva
