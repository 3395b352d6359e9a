#include "ParameterCore/ParameterOverride.h"

#include "Values/AnyValueEntry.h"

namespace XModel {

template <class T>
ParameterOverride<T>::ParameterOverride(const IParameterDefinition<T>& definition)
    : stepSize(definition.getStepSize()), min(definition.getMin()), max(definition.getMax()),
      defaultValue(definition.getDefault()), flags(definition.getFlags()), enumList(definition.getEnumList())
{
}

template <class T>
ParameterOverride<T>::~ParameterOverride() = default;

template <class T>
bool ParameterOverride<T>::setMinOut(const std::string& text, const T& value)
{
    minOut = OutValue<T>(value, text);
    return minOut.inUse;
}

template <class T>
bool ParameterOverride<T>::setMinOut(const std::string& text)
{
    return setMinOut(text, min);
}

template <class T>
bool ParameterOverride<T>::setMaxOut(const std::string& text, const T& value)
{
    maxOut = OutValue<T>(value, text);
    return maxOut.inUse;
}

template <class T>
bool ParameterOverride<T>::setMaxOut(const std::string& text)
{
    return setMaxOut(text, max);
}

template <class T>
void writeOutValue(ModelStream& stream, const OutValue<T>& out)
{
    stream.writeUInt8(out.inUse ? 1 : 0);
    stream.writeString(out.text);
    entrydetail::writeValue(stream, out.value);
}

template <class T>
void readOutValue(ModelStream& stream, OutValue<T>& out)
{
    const bool inUse = stream.readUInt8() != 0;
    std::string text;
    stream.readString(text);
    T value{};
    entrydetail::readValue(stream, value);
    out.inUse = inUse;
    out.text.swap(text);
    out.value = std::move(value);
}

template <class T>
void ParameterOverride<T>::write(ModelStream& stream) const
{
    entrydetail::writeValue(stream, stepSize);
    entrydetail::writeValue(stream, min);
    entrydetail::writeValue(stream, max);
    entrydetail::writeValue(stream, defaultValue);
    stream.writeUInt32(flags);
    if (stream.getVersion(0) >= 18) {
        stream.writeMDString(MDString(enumList.begin(), enumList.end()));
        writeOutValue(stream, minOut);
        writeOutValue(stream, maxOut);
    }
}

template <class T>
void ParameterOverride<T>::read(ModelStream& stream)
{
    entrydetail::readValue(stream, stepSize);
    entrydetail::readValue(stream, min);
    entrydetail::readValue(stream, max);
    entrydetail::readValue(stream, defaultValue);
    flags = stream.readUInt32();
    if (stream.getVersion(0) >= 18) {
        MDString list;
        stream.readMDString(list);
        enumList.assign(list.begin(), list.end());
        readOutValue(stream, minOut);
        readOutValue(stream, maxOut);
    }
}

#define XMODEL_OVERRIDE(T)                                                                                            \
    template class ParameterOverride<T>;                                                                              \
    template void writeOutValue<T>(ModelStream&, const OutValue<T>&);                                                 \
    template void readOutValue<T>(ModelStream&, OutValue<T>&);
XMODEL_OVERRIDE(signed char)
XMODEL_OVERRIDE(unsigned char)
XMODEL_OVERRIDE(short)
XMODEL_OVERRIDE(unsigned short)
XMODEL_OVERRIDE(int)
XMODEL_OVERRIDE(unsigned int)
XMODEL_OVERRIDE(float)
XMODEL_OVERRIDE(double)
XMODEL_OVERRIDE(MBlock)
XMODEL_OVERRIDE(MString)
XMODEL_OVERRIDE(long long)
XMODEL_OVERRIDE(unsigned long long)
XMODEL_OVERRIDE(bool)
XMODEL_OVERRIDE(MDString)
XMODEL_OVERRIDE(MNull)
#undef XMODEL_OVERRIDE

} // namespace XModel
