#pragma once

#include "Laws/OutValue.h"
#include "ParameterCore/IParameterDefinition.h"
#include "Stream/ModelStream.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

// One parameter instance's own copy of what its definition gives every
// instance: step, limits, default, flags and enum texts, with end-stop
// labels of its own. Created by the parameter on its first change of any of
// them and owned by it; the definition is never changed. The parameter
// writes step, limits, default, flags and the list directly.
template <class T>
class XMODEL_API ParameterOverride {
public:
    // A copy of the definition's values; the labels start unset, so the
    // definition's labels stay visible until one of the override's is set.
    explicit ParameterOverride(const IParameterDefinition<T>& definition);
    virtual ~ParameterOverride();

    virtual T getStepSize() const { return stepSize; }
    virtual T getMin() const { return min; }
    virtual T getMax() const { return max; }
    virtual T getDefault() const { return defaultValue; }
    virtual std::uint32_t getFlags() const { return flags; }
    virtual const OutValue<T>& getMinOut() const { return minOut; }
    virtual const OutValue<T>& getMaxOut() const { return maxOut; }
    // The label is in use exactly when the text is not empty; the value is
    // stored either way. Return whether it is in use.
    virtual bool setMinOut(const std::string& text, const T& value);
    virtual bool setMinOut(const std::string& text);
    virtual bool setMaxOut(const std::string& text, const T& value);
    virtual bool setMaxOut(const std::string& text);
    virtual EnumList& getEnumList() { return enumList; }

    // Step, min, max, default, flags; from stream version 18 the enum texts
    // and both labels. An older stream leaves the texts and labels alone.
    virtual void write(ModelStream& stream) const;
    virtual void read(ModelStream& stream);

    T stepSize;
    T min;
    T max;
    T defaultValue;
    std::uint32_t flags;
    EnumList enumList;
    OutValue<T> minOut;
    OutValue<T> maxOut;
};

// The end-stop label form of the records: in-use byte, text, value (none for
// Null).
template <class T>
void writeOutValue(ModelStream& stream, const OutValue<T>& out);
template <class T>
void readOutValue(ModelStream& stream, OutValue<T>& out);

#define XMODEL_EXTERN_OVERRIDE(T)                                                                                     \
    extern template class XMODEL_API ParameterOverride<T>;                                                           \
    extern template XMODEL_API void writeOutValue<T>(ModelStream&, const OutValue<T>&);                              \
    extern template XMODEL_API void readOutValue<T>(ModelStream&, OutValue<T>&);
XMODEL_EXTERN_OVERRIDE(signed char)
XMODEL_EXTERN_OVERRIDE(unsigned char)
XMODEL_EXTERN_OVERRIDE(short)
XMODEL_EXTERN_OVERRIDE(unsigned short)
XMODEL_EXTERN_OVERRIDE(int)
XMODEL_EXTERN_OVERRIDE(unsigned int)
XMODEL_EXTERN_OVERRIDE(float)
XMODEL_EXTERN_OVERRIDE(double)
XMODEL_EXTERN_OVERRIDE(MBlock)
XMODEL_EXTERN_OVERRIDE(MString)
XMODEL_EXTERN_OVERRIDE(long long)
XMODEL_EXTERN_OVERRIDE(unsigned long long)
XMODEL_EXTERN_OVERRIDE(bool)
XMODEL_EXTERN_OVERRIDE(MDString)
XMODEL_EXTERN_OVERRIDE(MNull)
#undef XMODEL_EXTERN_OVERRIDE

} // namespace XModel
