/*
 * Holds the member bodies of Attribute<T> and instantiates them for the fifteen value types. Every
 * set, whether from an any-value, a number or a text, ends in setValue(const T&), the one place
 * here that clamps. A changed limit passes the current value through that same set again. Only the
 * constructors and read put values into the fields without it. Texts are made from the enum texts
 * first, then the law, then the plain format, and setFromText tries the same order backwards.
 */
#include "Attributes/Attribute.h"

#include "Exceptions/ModelExceptions.h"
#include "Attributes/AttributeRecord.h"
#include "Attributes/ValueConversions.h"

#include <cmath>
#include <type_traits>

namespace XModel {

namespace {

// The format of value texts: six decimals, trailing zeros stripped.
constexpr StringFormat kPlain = StringFormat::valueText();

template <class T>
std::string plainText(const T& value)
{
    return formatValue(value, kPlain);
}

// ULong text that carries no number leaves a limit as it was.
bool carriesNumber(const std::string& text)
{
    double ignored = 0;
    return parseDouble(ignored, text) != 0;
}

} // namespace

template <class T>
Attribute<T>::Attribute() : AttributeBase(0, std::string())
{
}

// With both bounds at v, a number or Boolean cannot move until a limit does: a carrier of 5 that
// is set to 9 stays at 5.
template <class T>
Attribute<T>::Attribute(const T& v) : AttributeBase(0, std::string()), min_(v), max_(v), value_(v)
{
}

// The initial value is stored as given, even outside the bounds; the default stays the zero of T.
template <class T>
Attribute<T>::Attribute(std::uint16_t id, std::string name, const T& min, const T& max, const T& initial,
                        const IAttributeDefinition* definition)
    : AttributeBase(id, std::move(name)), min_(min), max_(max), value_(initial), definition_(definition)
{
}

template <class T>
Attribute<T>::~Attribute() = default;

template <class T>
double Attribute<T>::getValueAsDouble() const
{
    return toDouble(value_);
}

template <class T>
double Attribute<T>::getMinAsDouble() const
{
    return toDouble(min_);
}

template <class T>
double Attribute<T>::getMaxAsDouble() const
{
    return toDouble(max_);
}

template <class T>
double Attribute<T>::getDefaultAsDouble() const
{
    return toDouble(defaultValue_);
}

// Bounds and default are shown in the plain format, without the enum texts or the law that
// getValueText uses.
template <class T>
std::string Attribute<T>::getMinText() const
{
    return plainText(min_);
}

template <class T>
std::string Attribute<T>::getMaxText() const
{
    return plainText(max_);
}

template <class T>
std::string Attribute<T>::getDefaultText() const
{
    return plainText(defaultValue_);
}

// Asked anew on each call and not cached, because the definition returns null until its law was
// looked up.
template <class T>
const ControlLaw<T>* Attribute<T>::law() const
{
    if (!definition_)
        return nullptr;
    // A law of another value type cannot convert this attribute's values.
    return dynamic_cast<const ControlLaw<T>*>(definition_->getControlLaw());
}

template <class T>
const ControlLawBase* Attribute<T>::getControlLaw() const
{
    return law();
}

template <class T>
std::string Attribute<T>::getValueText() const
{
    const ControlLaw<T>* l = law();
    const std::vector<std::string>& texts = enumTexts();
    if (!texts.empty()) {
        // The number cut toward zero; its low 32 bits pick the text.
        const double number = getValueAsDouble();
        // Stays 0 for NaN, infinity and numbers too large for the cast, whose result would be
        // undefined; such a value shows the first enum text.
        std::int64_t whole = 0;
        if (std::isfinite(number) && std::fabs(number) < 9.2e18)
            whole = static_cast<std::int64_t>(number);
        // A value of -1 becomes 4294967295, lies past the end of the list and falls through to the
        // law or the plain text.
        const auto index = static_cast<std::uint32_t>(whole);
        if (index < texts.size())
            return texts[index];
    }
    if (l)
        return l->valueToText(value_, min_, max_, true, true,
                              ControlLawStringFormat(6, 0x30001, ControlLawStringFormat::Auto, 0));
    return plainText(value_);
}

template <class T>
void Attribute<T>::setValue(const T& value)
{
    if constexpr (!std::is_same_v<T, MNull>)
        value_ = valueconv::clamp(value, min_, max_);
}

template <class T>
void Attribute<T>::setValue(const AnyValue& value)
{
    // The exact type is taken first so that no digits are lost: a 64-bit integer above 2^53 may
    // not survive the way through double.
    if (value.getType() == static_cast<int>(valueTypeId<T>)) {
        setValue(value.as<T>());
        return;
    }
    // A number of another type stays a number: true is 1, and 2.7 reaches
    // an integer attribute as 3, not cut to 2 through its text.
    if constexpr (isScalarValueType<T>) {
        if (value.isNumeric()) {
            setFromDouble(value.toDouble());
            return;
        }
    }
    // Reached by values that are not numbers, and by every value of another type when T itself is
    // a text, block or list.
    setFromText(value.toString(kPlain));
}

template <class T>
void Attribute<T>::setFromDouble(double x)
{
    // For texts, blocks and lists fromNumber gives the empty value, so a number set this way
    // clears them, whatever the number is.
    if constexpr (!std::is_same_v<T, MNull>)
        setValue(valueconv::fromNumber<T>(x));
}

template <class T>
void Attribute<T>::setFromText(const std::string& text)
{
    if constexpr (std::is_same_v<T, MNull>) {
        return;
    } else {
        if constexpr (isScalarValueType<T>) {
            const std::vector<std::string>& texts = enumTexts();
            // The match is exact and the first of two equal texts wins. An enum text goes before
            // any parse: if "7" is the text at index 2, it sets 2. The index is still clamped, so
            // with a maximum of 1 it ends as 1.
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (texts[i] == text) {
                    setFromDouble(static_cast<double>(i));
                    return;
                }
        }
        if (const ControlLaw<T>* l = law())
            setValue(l->textToValue(text));
        else
            setValue(valueconv::fromText<T>(text));
    }
}

// The limit is min_ or max_ itself, passed by reference. It must be stored before the value is set
// again, or the clamp would use the old bound. With value 7, lowering the maximum to 5 gives 5,
// and raising it to 10 later does not bring 7 back. The default is not clamped.
template <class T>
void Attribute<T>::setLimit(T& limit, const T& to)
{
    limit = to;
    const T current = value_;
    setValue(current);
}

// Does nothing for types without a numeric form, so their bounds are not emptied the way
// setFromDouble empties the value.
template <class T>
void Attribute<T>::setMinFromDouble(double x)
{
    if constexpr (isScalarValueType<T>)
        setLimit(min_, valueconv::fromNumber<T>(x));
}

template <class T>
void Attribute<T>::setMaxFromDouble(double x)
{
    if constexpr (isScalarValueType<T>)
        setLimit(max_, valueconv::fromNumber<T>(x));
}

// Limits are parsed plainly: an enum text or a law's notation is not looked up here.
template <class T>
void Attribute<T>::setLimitFromText(T& limit, const std::string& text)
{
    if constexpr (std::is_same_v<T, MNull>)
        return;
    else if constexpr (std::is_same_v<T, unsigned int>) {
        if (carriesNumber(text))
            setLimit(limit, valueconv::fromText<T>(text));
    } else
        setLimit(limit, valueconv::fromText<T>(text));
}

template <class T>
void Attribute<T>::setMinFromText(const std::string& text)
{
    setLimitFromText(min_, text);
}

template <class T>
void Attribute<T>::setMaxFromText(const std::string& text)
{
    setLimitFromText(max_, text);
}

template <class T>
AnyValue Attribute<T>::getProperty(const std::string& name, const AnyValue& fallback) const
{
    const auto it = properties_.find(name);
    if (it != properties_.end())
        return it->second;
    if (definition_)
        return definition_->getProperty(name, fallback);
    return fallback;
}

template <class T>
void Attribute<T>::copyProperties(ValueMap& properties) const
{
    if (!definition_) {
        properties = properties_;
        return;
    }
    // Must come first, since it replaces the whole map. The emplace below then skips names already
    // present, so for a name held by both, the map shows the definition's value while getProperty
    // returns the attribute's own.
    definition_->copyProperties(properties);
    for (const auto& [name, value] : properties_)
        properties.emplace(name, value);
}

template <class T>
AnyValue& Attribute<T>::setProperty(const std::string& name, const AnyValue& value)
{
    // The reference leads into the attribute's own map; the definition is not touched.
    return properties_.insert_or_assign(name, value).first->second;
}

template <class T>
void Attribute<T>::write(ModelStream& stream) const
{
    writeAttributeFields(stream, getId(), getName(), defaultValue_, min_, max_, value_, enumTexts(), properties_);
}

template <class T>
void Attribute<T>::read(ModelStream& stream)
{
    // The fields are filled directly, past the clamp. The definition pointer is not part of the
    // record and stays as it was.
    readAttributeFields(stream, idField(), nameField(), defaultValue_, min_, max_, value_, mutableEnumTexts(),
                        properties_);
}

template <class T>
void Attribute<T>::writeValue(ModelStream& stream) const
{
    stream.writeUInt8(static_cast<std::uint8_t>(valueTypeId<T>));
    entrydetail::writeValue(stream, value_);
}

template <class T>
void Attribute<T>::readValue(ModelStream& stream)
{
    // Unlike read, this goes through setValue, so a stored double of 2.7 reaches an int attribute
    // as 3 and is then clamped.
    AnyValue value;
    value.read(stream);
    setValue(value);
}

// The bodies are visible only in this file, so a type needs its line here as well as the extern
// line in the header, or its users do not link.
#define XMODEL_ATTRIBUTE(T)                                                                                           \
    template class Attribute<T>;
XMODEL_ATTRIBUTE(signed char)
XMODEL_ATTRIBUTE(unsigned char)
XMODEL_ATTRIBUTE(short)
XMODEL_ATTRIBUTE(unsigned short)
XMODEL_ATTRIBUTE(int)
XMODEL_ATTRIBUTE(unsigned int)
XMODEL_ATTRIBUTE(float)
XMODEL_ATTRIBUTE(double)
XMODEL_ATTRIBUTE(MBlock)
XMODEL_ATTRIBUTE(MString)
XMODEL_ATTRIBUTE(long long)
XMODEL_ATTRIBUTE(unsigned long long)
XMODEL_ATTRIBUTE(bool)
XMODEL_ATTRIBUTE(MDString)
XMODEL_ATTRIBUTE(MNull)
#undef XMODEL_ATTRIBUTE

AttributeBase* createAttribute(std::uint32_t type)
{
    return visitValueType(
        type, [](auto t) -> AttributeBase* { return new Attribute<typename decltype(t)::type>(); },
        []() -> AttributeBase* { throw UnknownTypeException(); });
}

} // namespace XModel
