#include "DeviceAbstraction/DAParameter.h"

#include "Attributes/ValueConversions.h"
#include "Exceptions/ModelExceptions.h"
#include "DeviceAbstraction/ParameterTraits.h"
#include "Values/AnyValueEntry.h"
#include "Values/ModelTypeFactory.h"

namespace XModel {

template <class T>
DAParameter<T>::DAParameter() : values_(1)
{
}

template <class T>
DAParameter<T>::DAParameter(std::uint32_t id, std::string name, std::uint32_t flags, std::uint32_t wireValue,
                            const T& min, const T& max, const T& defaultValue, std::uint32_t width,
                            std::uint32_t height, std::string widthProperty, std::string heightProperty)
    : DAParameterBase(id, std::move(name), flags, wireValue, width, height, std::move(widthProperty),
                      std::move(heightProperty)),
      min_(min), max_(max), default_(defaultValue), values_(getCount(), defaultValue)
{
}

template <class T>
DAParameter<T>::~DAParameter() = default;

template <class T>
std::uint32_t DAParameter<T>::checkedPosition(const DAParameterIndex& index) const
{
    const std::uint32_t p = bitIndex(index);
    if (p >= getCount())
        throw BadDAParameterIndexException(getId(), index);
    return p;
}

template <class T>
T DAParameter<T>::getValue(const DAParameterIndex& index) const
{
    return values_[checkedPosition(index)];
}

template <class T>
bool DAParameter<T>::setValue(const T& value, const DAParameterIndex& index)
{
    const std::uint32_t p = checkedPosition(index);
    const T& stored = valueconv::clamp(value, min_, max_);
    bool changed = false;
    if constexpr (std::is_same_v<T, bool>) {
        changed = values_[p] != stored;
        values_[p] = stored;
    } else {
        changed = ParameterTraits<T>::changed(values_[p], stored);
        ParameterTraits<T>::store(values_[p], stored);
    }
    if (!isReadOnly())
        markChanged(index);
    if (!isInputPort() && !isOutputPort())
        notifyBindings(index, changed);
    return changed;
}

template <class T>
bool DAParameter<T>::setAnyValue(const AnyValue& value, const DAParameterIndex& index)
{
    if (value.getType() != static_cast<int>(valueTypeId<T>))
        throw BadDAParameterTypeException(getId());
    return setValue(value.as<T>(), index);
}

template <class T>
bool DAParameter<T>::setFromDouble(double x, const DAParameterIndex& index)
{
    return setValue(valueconv::fromNumber<T>(x), index);
}

template <class T>
double DAParameter<T>::getAsDouble(const DAParameterIndex& index) const
{
    return toDouble(getValue(index));
}

template <class T>
bool DAParameter<T>::setFromString(const std::string& text, const DAParameterIndex& index)
{
    return setValue(valueconv::fromText<T>(text), index);
}

template <class T>
std::string DAParameter<T>::toString(const DAParameterIndex& index) const
{
    return formatValue(getValue(index), StringFormat::valueText());
}

template <class T>
void DAParameter<T>::setDimensions(std::uint32_t width, std::uint32_t height)
{
    resizeMarks(width, height);
    values_.resize(getCount(), default_);
}

template <class T>
void DAParameter<T>::write(ModelStream& stream) const
{
    writeCommon(stream);
    entrydetail::writeValue(stream, min_);
    entrydetail::writeValue(stream, max_);
    entrydetail::writeValue(stream, default_);
    stream.writeUInt32(static_cast<std::uint32_t>(values_.size()));
    for (const T& value : values_)
        entrydetail::writeValue(stream, value);
}

template <class T>
void DAParameter<T>::read(ModelStream& stream)
{
    Common common = readCommon(stream);
    T min{};
    T max{};
    T defaultValue{};
    entrydetail::readValue(stream, min);
    entrydetail::readValue(stream, max);
    entrydetail::readValue(stream, defaultValue);
    // One value per element: the count was held to the marks, whose bytes
    // were there.
    const std::uint32_t n = stream.readUInt32();
    if (n != common.count)
        throw ModelStreamReadException();
    std::vector<T> values;
    values.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        T value{};
        entrydetail::readValue(stream, value);
        values.push_back(std::move(value));
    }
    adoptCommon(std::move(common));
    min_ = std::move(min);
    max_ = std::move(max);
    default_ = std::move(defaultValue);
    values_ = std::move(values);
}

template <class T>
void DAParameter<T>::writeValue(ModelStream& stream, const DAParameterIndex& index) const
{
    const T value = getValue(index);
    stream.writeUInt8(static_cast<std::uint8_t>(valueTypeId<T>));
    entrydetail::writeValue(stream, value);
}

template <class T>
void DAParameter<T>::readValue(ModelStream& stream, const DAParameterIndex& index)
{
    AnyValue value;
    value.read(stream);
    setValue(value.as<T>(), index);
}

template <class T>
DAParameterBase* ModelTypeFactory<T>::createDAParameter() const
{
    return new DAParameter<T>();
}

#define XMODEL_DA_PARAMETER(T)                                                                                        \
    template class DAParameter<T>;                                                                                    \
    template DAParameterBase* ModelTypeFactory<T>::createDAParameter() const;
XMODEL_DA_PARAMETER(signed char)
XMODEL_DA_PARAMETER(unsigned char)
XMODEL_DA_PARAMETER(short)
XMODEL_DA_PARAMETER(unsigned short)
XMODEL_DA_PARAMETER(int)
XMODEL_DA_PARAMETER(unsigned int)
XMODEL_DA_PARAMETER(float)
XMODEL_DA_PARAMETER(double)
XMODEL_DA_PARAMETER(MBlock)
XMODEL_DA_PARAMETER(MString)
XMODEL_DA_PARAMETER(long long)
XMODEL_DA_PARAMETER(unsigned long long)
XMODEL_DA_PARAMETER(bool)
XMODEL_DA_PARAMETER(MDString)
XMODEL_DA_PARAMETER(MNull)
#undef XMODEL_DA_PARAMETER

} // namespace XModel
