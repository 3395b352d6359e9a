/*
 * Implements the typed part of a parameter definition: its limits, default, step and end-stop
 * labels, its stream record, and the making of Parameter<T> objects that are handed its address. A
 * definition is filled by initialize or by read, and both finish with expand. The template bodies
 * are compiled here for a fixed list of value types, and createParameterDefinition picks one of
 * them by type number.
 */
#include "Structure/Definitions/ParameterDefinition.h"

#include "Address/LocalObjectAddress.h"
#include "Attributes/AttributeRecord.h"
#include "Context/LibContext.h"
#include "Exceptions/ModelExceptions.h"
#include "Laws/DefaultControlLaws.h"
#include "Structure/Parameters/Parameter.h"

#include <new>
#include <type_traits>

namespace XModel {

namespace {

// Texts, blocks, lists and Null show their whole value by default.
template <class T>
ControlLawStringFormat initialFormat()
{
    if constexpr (isScalarValueType<T>)
        return ControlLawStringFormat(6, 0x30001, ControlLawStringFormat::Auto, 0);
    else
        return ControlLawStringFormat(ControlLawStringFormat::kMaxPrecision, 0x20001, ControlLawStringFormat::Auto, 0);
}

} // namespace

template <class T>
ParameterDefinition<T>::ParameterDefinition(LibContext* context) : ParameterDefinitionBase(context)
{
    // Stays in force for a definition read from a stream of version 12 or older, since those carry
    // no format.
    format = initialFormat<T>();
}

template <class T>
ParameterDefinition<T>::~ParameterDefinition() = default;

template <class T>
bool ParameterDefinition<T>::getVariable(const std::string& variable, AnyValue& value) const
{
    if (variable != "id")
        return false;
    // The cast fixes the type the value holds. For another variable name the caller's value is
    // left untouched.
    value = AnyValue(static_cast<unsigned short>(parameterId));
    return true;
}

template <class T>
void ParameterDefinition<T>::initialize(std::uint16_t id, std::string lawName, const std::string& definitionName,
                                        std::uint32_t parameterFlags, std::uint16_t defaultInstanceFlags,
                                        AnyValue minValue, AnyValue maxValue, AnyValue defaultValue, AnyValue step,
                                        const std::string& minOutText, const std::string& maxOutText)
{
    parameterId = id;
    controlLawName = std::move(lawName);
    name = definitionName;
    flags = parameterFlags;
    instanceFlags = defaultInstanceFlags;
    // as throws when a value holds another type. The id, names and flags are already replaced by
    // then, and a bad default also leaves the new min and max in place.
    limits_.min = minValue.as<T>();
    limits_.max = maxValue.as<T>();
    limits_.defaultValue = defaultValue.as<T>();
    limits_.stepSize = step.as<T>();
    // Comes after the limits are stored, because the end-stop values are taken from them.
    minOut_ = OutValue<T>(limits_.min, minOutText);
    maxOut_ = OutValue<T>(limits_.max, maxOutText);
    expand();
}

// Hands ownership to the caller. Neither a name nor the default value is set here; the overload
// with an instance name does both.
template <class T>
ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t index, ParameterOwner* owner) const
{
    return new Parameter<T>(this, index, owner);
}

template <class T>
std::size_t ParameterDefinition<T>::parameterStorageSize() const
{
    return sizeof(Parameter<T>);
}

// The storage must be aligned for Parameter<T> and hold at least parameterStorageSize bytes. The
// object does not own that memory, so it is ended by a destructor call and not by delete.
template <class T>
ParameterBase* ParameterDefinition<T>::createParameterIn(void* storage, std::uint16_t index,
                                                         ParameterOwner* owner) const
{
    return ::new (storage) Parameter<T>(this, index, owner);
}

template <class T>
ParameterBase* ParameterDefinition<T>::createParameter(std::uint16_t index, ParameterOwner* owner,
                                                       const std::string& instanceName) const
{
    // Held by a smart pointer until the end, so the parameter is freed if setting the name or the
    // value throws.
    auto parameter = std::make_unique<Parameter<T>>(this, index, owner);
    parameter->setName(instanceName);
    parameter->setValue(limits_.defaultValue, kAdministratorAddress, {});
    return parameter.release();
}

template <class T>
const ControlLaw<T>& ParameterDefinition<T>::getControlLaw() const
{
    // controlLaw_ is set by read alone, and only with a library context; until then the default
    // law of T answers, whatever controlLawName says.
    return controlLaw_ ? *controlLaw_ : defaultControlLaw<T>();
}

template <class T>
const EnumList& ParameterDefinition<T>::getEnumList() const
{
    // The definition's own texts win over those of the control law.
    if (const EnumList* own = ownEnumList())
        return *own;
    return getControlLaw().getEnumTexts();
}

template <class T>
void ParameterDefinition<T>::write(ModelStream& stream) const
{
    const std::uint32_t version = stream.getVersion(0);
    writeMember(stream);
    stream.writeUInt32(getOrdinal());
    stream.writeUInt16(parameterId);
    stream.writeString(controlLawName);
    stream.writeString(name);
    // Fills the place of the text that read discards below version 17, so the fields after it stay
    // aligned.
    if (version < 17)
        stream.writeString(std::string());
    stream.writeUInt32(flags);
    if (version > 4)
        stream.writeUInt16(instanceFlags);
    const EnumList* own = ownEnumList();
    // The list is written whatever this byte says, as an empty one when there is none, so read has
    // to take both every time.
    stream.writeUInt8(hasEnumList() ? 1 : 0);
    writeTextList(stream, own ? *own : EnumList());
    writeValueAsAttributeRecord(stream, limits_.stepSize);
    writeValueAsAttributeRecord(stream, limits_.min);
    writeValueAsAttributeRecord(stream, limits_.max);
    // Written as a bare value, unlike the step and the two limits before it; read must follow the
    // same order and the same two forms.
    entrydetail::writeValue(stream, limits_.defaultValue);
    if (version > 12)
        format.write(stream);
    if (version > 17) {
        writeOutValue(stream, minOut_);
        writeOutValue(stream, maxOut_);
    }
}

template <class T>
void ParameterDefinition<T>::read(ModelStream& stream)
{
    ModelStream::NestingGuard nesting(stream);
    const std::uint32_t version = stream.getVersion(0);
    readMember(stream);
    setOrdinal(stream.readUInt32());
    parameterId = stream.readUInt16();
    stream.readString(controlLawName);
    stream.readString(name);
    if (version < 17) {
        std::string dropped;
        stream.readString(dropped);
    }
    flags = stream.readUInt32();
    if (version > 4)
        instanceFlags = stream.readUInt16();
    setHasOwnEnumList(stream.readUInt8() != 0);
    EnumList texts;
    readTextList(stream, texts);
    // An empty list in the stream does not replace the list the definition has.
    if (!texts.empty())
        replaceOwnEnumList(std::move(texts));
    limits_.stepSize = readValueFromAttributeRecord<T>(stream);
    limits_.min = readValueFromAttributeRecord<T>(stream);
    limits_.max = readValueFromAttributeRecord<T>(stream);
    entrydetail::readValue(stream, limits_.defaultValue);
    if (version > 12)
        format.read(stream);
    if (version > 17) {
        readOutValue(stream, minOut_);
        readOutValue(stream, maxOut_);
    }
    if (LibContext* context = getLibContext()) {
        // Casting the address gives null for a law of another type, where casting the reference
        // would throw std::bad_cast. A definition of float that names a law for int therefore ends
        // in BadParameterTypeException, with controlLaw_ unchanged and expand not run.
        const auto* law = dynamic_cast<const ControlLaw<T>*>(&resolveControlLaw(context, controlLawName));
        // A law of another value type cannot convert this definition's
        // values.
        if (!law)
            throw BadParameterTypeException(controlLawName);
        controlLaw_ = law;
    }
    expand();
}

// Other source files see only the extern declarations in the header, so a new value type needs an
// entry in both lists or its users fail to link.
#define XMODEL_DEFINITION(T)                                                                                          \
    template class ParameterDefinition<T>;
XMODEL_DEFINITION(signed char)
XMODEL_DEFINITION(unsigned char)
XMODEL_DEFINITION(short)
XMODEL_DEFINITION(unsigned short)
XMODEL_DEFINITION(int)
XMODEL_DEFINITION(unsigned int)
XMODEL_DEFINITION(float)
XMODEL_DEFINITION(double)
XMODEL_DEFINITION(MBlock)
XMODEL_DEFINITION(MString)
XMODEL_DEFINITION(long long)
XMODEL_DEFINITION(unsigned long long)
XMODEL_DEFINITION(bool)
XMODEL_DEFINITION(MDString)
XMODEL_DEFINITION(MNull)
#undef XMODEL_DEFINITION

ParameterDefinitionBase* createParameterDefinition(std::uint32_t type, LibContext* context)
{
    // The first callable gets a tag that names the value type, the second runs for a number
    // without one. Both spell out the base pointer as return type, since each new expression has a
    // pointer type of its own. The caller owns the result.
    return visitValueType(
        type, [context](auto t) -> ParameterDefinitionBase* { return new ParameterDefinition<typename decltype(t)::type>(context); },
        []() -> ParameterDefinitionBase* { throw UnknownTypeException(); });
}

} // namespace XModel
