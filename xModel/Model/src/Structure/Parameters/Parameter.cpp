/*
 * Keeps one typed value per parameter and lets it be read, set, previewed, formatted and saved in
 * several forms: native value, number, normalized position, text and variant. Limits, flags and
 * enum texts come from a definition shared between parameters until something is changed for one
 * parameter; getOverride then gives it a private copy, which is consulted from there on. Ordinary
 * sets pass through setValue into storeGranted and ordinary reads through getValue into
 * readGranted, where access, flags and the owner's hooks are dealt with in a fixed order. The bulk
 * and raw record paths take shortcuts when the owner has no hooks or the record has the current
 * form, and they have to give the same values and bytes as the single-parameter paths.
 */
#include "Structure/Parameters/Parameter.h"

#include "Context/LibContext.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/StreamEncoding.h"
#include "Values/AnyValueEntry.h"
#include "Values/FastAnyValue.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <typeinfo>

namespace XModel {

namespace {

const char* const kCannotRead = "user cannot read parameter";
const char* const kCannotSet = "user cannot set parameter";

// The format every preview report and variant text uses: the law's own
// format with units, trailing zeros stripped.
const ControlLawStringFormat kReportFormat(6, 0x30001, ControlLawStringFormat::Auto, 0);

// Whether the law constrains as the linear law does: its own clamp and no
// snapping for this step. Only the linear law itself and the step law with
// a zero step qualify; any other law is asked through its operations.
template <class T>
bool constrainsLinearly(const ControlLaw<T>& law, const T& step)
{
    // An exact type comparison, not a dynamic_cast: a law derived from the linear one may clamp or
    // snap in its own way, and the inline clamp in storeQuiet would bypass that.
    if (typeid(law) == typeid(ControlLaw<T>))
        return true;
    // For these types the numerical law is accepted too, provided the step compares equal to zero.
    // With a step of 0.5 the answer is false and the caller goes through constrain, which asks the
    // law to snap.
    if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                  std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, long long>)
        return typeid(law) == typeid(NumericalControlLaw<T>) && static_cast<double>(step) == 0;
    return false;
}

// From this version on the common part of a parameter record has neither
// the dropped text nor the four reserved numbers: a name flag, the name
// when the flag is set, the instance flags.
constexpr std::uint32_t kCurrentCommonForm = 17;

// The bytes of that common part.
constexpr std::size_t commonSize(const std::string_view* name) { return 1 + (name ? textSize(*name) : 0) + 2; }

// Puts that common part at `p`, which has room for it.
inline unsigned char* putCommonIn(unsigned char* p, const std::string_view* name, std::uint16_t instanceFlags)
{
    *p++ = name ? 1 : 0;
    // The flag byte tells the reader whether a name follows, so a null name and an empty name are
    // different records: the first has flag 0 and no length, the second flag 1 and length 0.
    if (name)
        p = putText(p, *name);
    return putNumber(p, instanceFlags);
}

// The common part read from the `size` bytes at `p`, when they hold it and
// `tail` bytes more.
struct CommonPart {
    // Test this before using the other fields: name and nameLength can already be filled in when
    // the bytes turn out to be too few.
    std::size_t length = 0; // 0 when the bytes are too few
    // Points into the stream's bytes and has no terminating zero, so it is used together with
    // nameLength and copied before the stream moves on.
    const char* name = nullptr;
    std::size_t nameLength = 0;
    std::uint16_t instanceFlags = 0;
};

// Checks the size in stages so that no byte outside the given range is read. With a tail of 5 and
// the name "gain", the flag takes 1 byte, the length 4, the text 4 and the instance flags 2, so
// length becomes 11 and at least 16 bytes are needed. One byte fewer gives length 0, and the
// caller falls back to reading field by field.
CommonPart takeCommon(const unsigned char* p, std::size_t size, std::size_t tail)
{
    CommonPart common;
    if (size < 1 + 2 + tail)
        return common;
    std::size_t used = 1;
    if (p[0] != 0) {
        if (size < 1 + 4)
            return common;
        // The length comes from the data and can be any 32-bit number. It is held as a size_t, and
        // the text behind it is not touched until the sum with the other parts has been compared
        // with the size below.
        common.nameLength = takeNumber<std::uint32_t>(p + 1);
        common.name = reinterpret_cast<const char*>(p + 5);
        used += 4 + common.nameLength;
    }
    // Covers the text, the two bytes of instance flags and the caller's tail in one test. The
    // first check could not count the name, so this one is what allows takeNumber below.
    if (used + 2 + tail > size)
        return common;
    common.instanceFlags = takeNumber<std::uint16_t>(p + used);
    common.length = used + 2;
    return common;
}

} // namespace

// The value starts as the definition's default without passing through constrain or the owner's
// hooks. The definition and its control law are held by pointer, so both have to outlive the
// parameter.
template <class T>
Parameter<T>::Parameter(const IParameterDefinition<T>* definition, std::uint16_t id, ParameterOwner* owner)
    : ParameterBase(id, owner, definition->getInstanceFlags()), value_(definition->getDefault()),
      definition_(definition), law_(&definition->getControlLaw())
{
}

template <class T>
Parameter<T>::~Parameter() = default;

// Creates the override on first use from the definition, so fields nobody has changed keep the
// definition's values. Calling it has a lasting effect even if nothing is written to the result:
// constrain stops using the shared limits, and putCurrentEntry refuses the parameter from then on.
template <class T>
ParameterOverride<T>& Parameter<T>::getOverride()
{
    if (!override_)
        override_ = std::make_unique<ParameterOverride<T>>(*definition_);
    return *override_;
}

// A label that is not in use in the override does not hide the definition's label. The result may
// itself be out of use, so callers test inUse before they rely on its text or value.
template <class T>
const OutValue<T>& Parameter<T>::getMinOut() const
{
    if (override_ && override_->minOut.inUse)
        return override_->minOut;
    return definition().getMinOut();
}

template <class T>
const OutValue<T>& Parameter<T>::getMaxOut() const
{
    if (override_ && override_->maxOut.inUse)
        return override_->maxOut;
    return definition().getMaxOut();
}

// Adds the control law as the last source after the override and the definition. getMinOut leaves
// the law out, so code that wants whichever label applies has to ask here.
template <class T>
const OutValue<T>& Parameter<T>::getEffectiveMinOut() const
{
    const OutValue<T>& own = getMinOut();
    return own.inUse ? own : getControlLaw().getMinOut();
}

template <class T>
const OutValue<T>& Parameter<T>::getEffectiveMaxOut() const
{
    const OutValue<T>& own = getMaxOut();
    return own.inUse ? own : getControlLaw().getMaxOut();
}

// The owner may adjust a local copy of the flags, which is not stored. The set and read paths in
// this code use rawFlags and do not see that adjustment.
template <class T>
std::uint32_t Parameter<T>::getFlags(bool withOwnerAdjustment)
{
    std::uint32_t flags = rawFlags();
    if (withOwnerAdjustment)
        getOwner()->adjustParameterFlags(*this, flags);
    return flags;
}

// Brings a value into range by the law's rules: clamp first, then snap to the step. The limits
// come as a set either from the override or from the definition, never mixed. The stored value is
// handed to the law as a reference point for snapping and is not changed. The result tells
// reconstrain whether a new value has to be set at all.
template <class T>
bool Parameter<T>::constrain(T& value) const
{
    const ControlLaw<T>& law = getControlLaw();
    const bool lowOut = useMinOut();
    const bool highOut = useMaxOut();
    const ParameterLimits<T>* shared = override_ ? nullptr : &definition().getLimits();
    const T& hi = shared ? shared->max : override_->max;
    const T& lo = shared ? shared->min : override_->min;
    const T& step = shared ? shared->stepSize : override_->stepSize;
    bool changed = law.clampValue(lo, hi, lowOut, highOut, value);
    if (law.snapToStep(lo, hi, step, lowOut, highOut, value_, value, definition().getFormat())) {
        // A limit that is no multiple of the step would let the snapped
        // value out of the range: clamp once more.
        law.clampValue(lo, hi, lowOut, highOut, value);
        changed = true;
    }
    return changed;
}

// Missing write access throws, whereas a disabled or read-only parameter is skipped silently in
// storeGranted. A caller therefore cannot conclude from a normal return that the value was stored.
template <class T>
void Parameter<T>::setValue(const T& value, const GlobalAddress& address, ChangeOptions options)
{
    ParameterOwner& owner = *getOwner();
    if (!owner.hasAccess(address, ParameterOwner::kWrite))
        throw SecurityException(kCannotSet);
    storeGranted(owner, value, address, options.notify, options.force);
}

// The caller must have checked write access already. While the owner is inactive or synchronizing,
// the value is stored as given: no flag check, no clamping and no advance notice to the owner. The
// force option lifts only the check for disabled, read-only and constant parameters; a forced
// value is still constrained when the owner is live and the parameter is no sensor.
template <class T>
void Parameter<T>::storeGranted(ParameterOwner& owner, const T& value, const GlobalAddress& address, bool notify,
                                bool force)
{
    const bool live = owner.isActive() && owner.getSafeMode() != ParameterOwner::kSafeModeSynchronizing;
    const std::uint32_t flags = rawFlags();
    if (!force && live && (!isEnabled() || (flags & (ParameterFlag::ReadOnly | ParameterFlag::Const)) != 0))
        return;
    // Without set hooks there is nobody to show the candidate to, so a plain T is enough and the
    // variant wrapper is avoided. Change reports are a separate matter and are still sent unless
    // the owner lacks those as well.
    if (owner.lacks(ParameterOwner::kNoSetHooks)) {
        T next(value);
        if (live && (flags & ParameterFlag::Sensor) == 0)
            constrain(next);
        // Compared before the store, since afterwards both sides would be equal. The report goes
        // out even when nothing changed, with the flag telling the owner which case it is.
        const bool changed = Traits::changed(value_, next);
        Traits::store(value_, next);
        if (notify && !owner.lacks(ParameterOwner::kNoChangeReports))
            owner.onParameterChanged(*this, changed, address);
        return;
    }
    FastAnyValue<T> next(value);
    if (live && (flags & ParameterFlag::Sensor) == 0) {
        // The owner is told before the constraint is applied, so whatever stands in the candidate
        // after the hook is still brought into range.
        if (notify)
            owner.parameterAboutToChange(*this, next, address);
        constrain(next.value());
    }
    bool changed = Traits::changed(value_, next.value());
    // When the owner's hook returns true it has taken over the set and value_ is left alone.
    // Subsequent reads then show the old value unless the owner supplies another one through its
    // read hook.
    if (!owner.overrideParameterSet(*this, next, changed, address))
        Traits::store(value_, next.value());
    if (notify && !owner.lacks(ParameterOwner::kNoChangeReports))
        owner.onParameterChanged(*this, changed, address);
}

// Runs a candidate through the owner's hook and constrain as a set would, but stores nothing and
// reports no change. It asks for read access, not write access. On refusal it returns false and
// leaves the argument untouched; with an inactive owner the argument comes back as it was.
template <class T>
bool Parameter<T>::peekValue(T& value, const GlobalAddress& address)
{
    ParameterOwner& owner = *getOwner();
    if (!owner.hasAccess(address, ParameterOwner::kRead))
        return false;
    FastAnyValue<T> candidate(value);
    if (owner.isActive()) {
        if (!owner.lacks(ParameterOwner::kNoSetHooks))
            owner.parameterAboutToChange(*this, candidate, address);
        constrain(candidate.value());
    }
    value = candidate.value();
    return true;
}

// The force option opens a write-only parameter but not one the address has no read access to.
// Both refusals throw the same exception with the same text.
template <class T>
T Parameter<T>::getValue(const GlobalAddress& address, ReadOptions options)
{
    ParameterOwner& owner = *getOwner();
    const std::uint32_t flags = rawFlags();
    if (!options.force && (flags & ParameterFlag::WriteOnly) != 0)
        throw SecurityException(kCannotRead);
    if (!owner.hasAccess(address, ParameterOwner::kRead))
        throw SecurityException(kCannotRead);
    return readGranted(owner, flags, address, options.notifyRead, options.skipOwnerHook);
}

// The caller must have checked the write-only flag and read access. A parameter flagged both as
// sensor and for polling takes a position from the context's sensor source and converts it through
// the law with the current limits; value_ is not updated by this. Without a context or a source
// the stored value is returned.
template <class T>
T Parameter<T>::readGranted(ParameterOwner& owner, std::uint32_t flags, const GlobalAddress& address, bool notifyRead,
                            bool skipOwnerHook)
{
    const bool polled = (flags & ParameterFlag::Sensor) != 0 && (flags & ParameterFlag::Poll) != 0;
    // With no read hooks in the owner, notifyRead and skipOwnerHook have nothing to act on, so
    // both are ignored here.
    if (owner.lacks(ParameterOwner::kNoReadHooks)) {
        if (polled)
            if (const LibContext* context = owner.getLibContext(); context && context->sensorValueSource)
                return getControlLaw().normalizedToValue(context->sensorValueSource(), getMin(), getMax(), value_);
        return value_;
    }
    // Comes before the copy is taken, so a value the owner stores during this call is the one
    // returned.
    if (notifyRead)
        owner.parameterRead(getId(), *this);
    FastAnyValue<T> copy(value_);
    if (polled) {
        const LibContext* context = owner.getLibContext();
        if (context && context->sensorValueSource)
            copy.value() = getControlLaw().normalizedToValue(context->sensorValueSource(), getMin(), getMax(), value_);
    }
    if (!skipOwnerHook)
        owner.overrideParameterGet(*this, copy, address);
    return copy.value();
}

// Compares what a read by the administrator yields, so a value supplied by the owner's read hook
// or by a sensor counts, not merely the stored one. A write-only parameter throws here, because
// the read is not forced.
template <class T>
bool Parameter<T>::isDefault()
{
    const T v = getValue(kAdministratorAddress, {.notifyRead = true});
    return Traits::same(v, getDefault());
}

// The comparison is exact, including case. If the same text occurs twice, the lower index wins.
template <class T>
long Parameter<T>::enumIndexOf(const std::string& text) const
{
    const EnumList& list = getEnumList();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == text)
            return static_cast<long>(i);
    return -1;
}

// Fractions are cut off toward zero, so 2.9 names the text at index 2. A number of -1 turns into
// 4294967295 as an unsigned 32-bit index, fails the size test and gives null, which is why there
// is no separate test for negative numbers.
template <class T>
const std::string* Parameter<T>::enumTextOf(double number) const
{
    // A NaN names no text.
    if (std::isnan(number))
        return nullptr;
    const EnumList& list = getEnumList();
    const auto index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(lawnumbers::truncSaturating<std::int64_t>(number)));
    return index < list.size() ? &list[index] : nullptr;
}

// With withOwnerInactive set, the owner counts as inactive during the set, so storeGranted applies
// neither the flag check nor the limits. The guard must stay in scope until setValue has returned.
// The same arrangement is used by the other setters that take SetOptions.
template <class T>
void Parameter<T>::setFromNumber(double x, const GlobalAddress& address, SetOptions options)
{
    const ControlLaw<T>& law = getControlLaw();
    ScopedActiveState inactive(options.withOwnerInactive ? getOwner() : nullptr, false);
    setValue(law.doubleToValue(x), address, options.change());
}

template <class T>
double Parameter<T>::getNumber(const GlobalAddress& address, ReadOptions options)
{
    return getControlLaw().valueToDouble(getValue(address, options));
}

// Adds in the law's number scale, not in the value's own representation. The caller needs read
// access as well as write access; if the read is refused, the exception leaves before anything is
// set.
template <class T>
void Parameter<T>::bumpNumber(double delta, const GlobalAddress& address, ChangeOptions options)
{
    const double n = getNumber(address, {.notifyRead = options.notify});
    setValue(getControlLaw().doubleToValue(n + delta), address, options);
}

template <class T>
void Parameter<T>::setFromNormalized(double position, const GlobalAddress& address, SetOptions options)
{
    const ControlLaw<T>& law = getControlLaw();
    ScopedActiveState inactive(options.withOwnerInactive ? getOwner() : nullptr, false);
    const T hi = getMax();
    const T lo = getMin();
    setValue(law.normalizedToValue(position, lo, hi, value_), address, options.change());
}

// The value is read once with the caller's rights and options, then placed between the limits of
// this parameter. A limit changed by setMin or setMax therefore alters the position although the
// value stays the same.
template <class T>
double Parameter<T>::getNormalized(const GlobalAddress& address, ReadOptions options)
{
    const T v = getValue(address, options);
    return getControlLaw().valueToNormalized(v, getMin(), getMax());
}

template <class T>
void Parameter<T>::bumpNormalized(double delta, const GlobalAddress& address, ChangeOptions options)
{
    const double p = getNormalized(address, {.notifyRead = options.notify});
    setValue(getControlLaw().normalizedToValue(p + delta, getMin(), getMax(), value_), address, options);
}

// The current value is read as the administrator, so the caller needs write access but no read
// access to step. The law receives the limits and label switches itself, and setValue constrains
// its result once more.
template <class T>
void Parameter<T>::stepBy(int count, const GlobalAddress& address, ChangeOptions options)
{
    T v = getValue(kAdministratorAddress, {.notifyRead = true});
    getControlLaw().stepValue(count, getStepSize(), getMin(), getMax(), useMinOut(), useMaxOut(), v);
    setValue(v, address, options);
}

template <class T>
bool Parameter<T>::setFromAnyValue(const AnyValue& value, const GlobalAddress& address, SetOptions options)
{
    try {
        // A value of the parameter's own type is set directly. Any other type goes through its
        // text, so on a parameter with enum texts even a number has to match one of the texts, and
        // false is returned when it does not.
        if (value.getType() == static_cast<int>(Traits::kType)) {
            ScopedActiveState inactive(options.withOwnerInactive ? getOwner() : nullptr, false);
            setValue(value.as<T>(), address, options.change());
            return true;
        }
        return setFromString(value.toString(kDescriptorFormat), address, options);
    } catch (const AnyValueTypeException&) {
        // Renames a type mismatch so that the message carries the parameter's name. Other
        // exceptions, such as a refused access, pass through unchanged.
        throw BadParameterTypeException(getName());
    }
}

// A numeric parameter with an enum list accepts just the texts in that list, and the index of the
// match is what gets set. With the list "Off", "On", the text "On" sets the number 1, while an
// unknown text returns false and changes nothing. Without a list the law parses the text.
template <class T>
bool Parameter<T>::setFromString(const std::string& text, const GlobalAddress& address, SetOptions options)
{
    if constexpr (Traits::kNumeric) {
        if (!getEnumList().empty()) {
            const long index = enumIndexOf(text);
            if (index < 0)
                return false;
            setFromNumber(static_cast<double>(index), address, options);
            return true;
        }
    }
    const ControlLaw<T>& law = getControlLaw();
    ScopedActiveState inactive(options.withOwnerInactive ? getOwner() : nullptr, false);
    setValue(law.textToValue(text), address, options.change());
    return true;
}

// The text is an amount, not a target: the law parses it and turns it into a number, which is
// added to the current one. Enum texts are not looked up here, and the owner is not made inactive
// for the set.
template <class T>
void Parameter<T>::bumpFromString(const std::string& text, const GlobalAddress& address, ChangeOptions options)
{
    const ControlLaw<T>& law = getControlLaw();
    const double d = law.valueToDouble(law.textToValue(text));
    const double n = getNumber(address, {.notifyRead = options.notify});
    setFromNumber(n + d, address, {.notify = options.notify, .force = options.force});
}

// Does not convert: the variant must already have the parameter's type, or this throws. On success
// the variant itself holds the constrained value.
template <class T>
bool Parameter<T>::peekAnyValue(AnyValue& value, const GlobalAddress& address)
{
    if (value.getType() != static_cast<int>(Traits::kType))
        throw BadParameterTypeException(getName());
    return peekValue(value.as<T>(), address);
}

// Works on a copy, since peekAnyValue overwrites its argument. Refused access becomes an exception
// here because every double would look like a valid position.
template <class T>
double Parameter<T>::peekNormalized(const AnyValue& value, const GlobalAddress& address)
{
    AnyValue copy(value);
    if (!peekAnyValue(copy, address))
        throw SecurityException(kCannotRead);
    const ControlLaw<T>& law = getControlLaw();
    const T hi = getMax();
    const T lo = getMin();
    return law.valueToNormalized(copy.as<T>(), lo, hi);
}

// A type that is not numeric and a refused access both give the empty result, which makePeekReport
// turns into a report that is not valid.
template <class T>
PeekResult Parameter<T>::peekSetValueFromNumber(double x, const GlobalAddress& address)
{
    if constexpr (Traits::kNumeric) {
        T v = getControlLaw().doubleToValue(x);
        if (peekValue(v, address))
            return {true, AnyValue(v)};
    }
    return {};
}

template <class T>
PeekResult Parameter<T>::peekSetValueFromNormalized(double position, const GlobalAddress& address)
{
    if constexpr (Traits::kNumeric) {
        T v = getControlLaw().normalizedToValue(position, getMin(), getMax(), T{});
        if (peekValue(v, address))
            return {true, AnyValue(v)};
    }
    return {};
}

template <class T>
PeekResult Parameter<T>::peekSetValueFromString(const std::string& text, const GlobalAddress& address)
{
    if constexpr (Traits::kNumeric) {
        if (!getEnumList().empty()) {
            const long index = enumIndexOf(text);
            if (index < 0)
                return {};
            return peekSetValueFromNumber(static_cast<double>(index), address);
        }
    }
    T v = getControlLaw().textToValue(text);
    if (peekValue(v, address))
        return {true, AnyValue(v)};
    return {};
}

// For a numeric variant the number is taken as it is, so with enum texts it acts as an index.
// Other variants are matched or parsed as text, which makes a string "2" and the number 2
// different requests on such a parameter.
template <class T>
PeekReport Parameter<T>::peekSetValueFromVariant(const AnyValue& value, const GlobalAddress& address)
{
    const PeekResult candidate = value.isNumeric() ? peekSetValueFromNumber(value.toDouble(), address)
                                                   : peekSetValueFromString(value.toString(kDescriptorFormat), address);
    return makePeekReport(*this, candidate);
}

// Formats a candidate that has already been through peekValue; nothing is constrained again.
// Labels are switched on regardless of the parameter's instance flags. Types that are not numeric
// get a text only, with number and normalized left as a fresh report has them.
template <class T>
PeekReport makePeekReport(const Parameter<T>& parameter, const PeekResult& candidate)
{
    using Traits = ParameterTraits<T>;
    if (!candidate.ok)
        return {};
    const ControlLaw<T>& law = parameter.getControlLaw();
    const T hi = parameter.getMax();
    const T lo = parameter.getMin();
    PeekReport report;
    report.valid = true;
    if constexpr (Traits::kNumeric) {
        const T x = Traits::fromReportNumber(candidate.value.toDouble());
        // A candidate of the parameter's own type is formatted from the variant directly. One of
        // another numeric type has been converted to T first, and that converted value is the one
        // formatted.
        report.text = candidate.value.getType() == static_cast<int>(Traits::kType)
                          ? law.anyValueToText(candidate.value, lo, hi, true, true, kReportFormat)
                          : law.valueToText(x, lo, hi, true, true, kReportFormat);
        report.number = law.valueToDouble(x);
        report.normalized = law.valueToNormalized(x, lo, hi);
    } else {
        report.text = law.anyValueToText(candidate.value, lo, hi, true, true, kReportFormat);
    }
    return report;
}

// Leaves the first head bytes for the caller and puts the common part, the value and a zero
// override flag behind them. For an int parameter without a name of its own and a head of 6, that
// is 6 + 3 + 5 = 14 bytes. If they do not fit, or T is no scalar, it returns null and has written
// nothing. The flag is always zero and always the last byte, which write depends on.
template <class T>
unsigned char* Parameter<T>::putPlainRecord(unsigned char* out, std::size_t room, std::size_t head) const
{
    if constexpr (isScalarValueType<T>) {
        // Sized once, then put in one run.
        constexpr std::size_t kTail = sizeof(T) + 1;
        const std::string_view name = ownNameText();
        const std::string_view* own = hasOwnName() ? &name : nullptr;
        if (head + commonSize(own) + kTail > room)
            return nullptr;
        unsigned char* p = putNumber(putCommonIn(out + head, own, getInstanceFlags()), value_);
        *p++ = 0;
        return p;
    } else {
        return nullptr;
    }
}

template <class T>
void Parameter<T>::write(ModelStream& stream) const
{
    if constexpr (isScalarValueType<T>) {
        // The current form in one write: the common part, the value and the
        // override flag.
        if (stream.getVersion(0) >= kCurrentCommonForm) {
            // A name too long for this block is no error: putPlainRecord returns null and the
            // record is written field by field below, in the same layout. For a double, names of
            // up to 112 bytes fit, as 1 + 4 + 112 + 2 + 8 + 1 = 128.
            unsigned char block[128];
            if (unsigned char* p = putPlainRecord(block, sizeof block)) {
                // The record ends with the override flag, so the byte before the end is corrected
                // in place. The override's own fields then follow the block in the stream.
                if (override_)
                    p[-1] = 1;
                stream.writeRaw(block, static_cast<std::uint32_t>(p - block));
                if (override_)
                    override_->write(stream);
                return;
            }
        }
    }
    writeCommon(stream);
    entrydetail::writeValue(stream, value_);
    // Records older than version 10 have no override flag, so an override is not saved in them.
    // The read method applies the same limit; the two must change together.
    if (stream.getVersion(0) >= 10) {
        stream.writeUInt8(override_ ? 1 : 0);
        if (override_)
            override_->write(stream);
    }
}

// An entry is a plain record preceded by the definition's ordinal in four bytes and the
// parameter's id in two. A parameter with an override is refused, because its extra fields cannot
// be put here. The head is filled in last, once putPlainRecord has shown that the whole entry
// fits, so a null result means the buffer was not touched.
template <class T>
inline unsigned char* Parameter<T>::putCurrentEntry(unsigned char* out, std::size_t room) const
{
    if constexpr (isScalarValueType<T>) {
        constexpr std::size_t kHead = 4 + 2;
        if (override_)
            return nullptr;
        unsigned char* end = putPlainRecord(out, room, kHead);
        if (end == nullptr)
            return nullptr;
        putFixed(putFixed(out, definition().getOrdinal()), getId());
        return end;
    } else {
        return nullptr;
    }
}

template <class T>
unsigned char* Parameter<T>::putEntry(unsigned char* out, std::size_t room, std::uint32_t version) const
{
    return version < kCurrentCommonForm ? nullptr : putCurrentEntry(out, room);
}

// Puts entries for the leading part of a run and returns how many slots it dealt with, null slots
// included. For a run of A, null, B and then X with an override, it returns 3 and moves out past
// two entries; the caller continues with X by another way. It stops likewise at a parameter of
// another type and at one that no longer fits.
template <class T>
std::size_t Parameter<T>::putEntries(const ParameterBase* const* run, std::size_t count, unsigned char*& out,
                                     std::size_t room, std::uint32_t version) const
{
    if (!isScalarValueType<T> || version < kCurrentCommonForm)
        return 0;
    // The parameters lie apart in memory, their names in blocks of their
    // own: each is asked for ahead of its turn, so the walk does not wait
    // on two misses a parameter.
    constexpr std::size_t kAhead = 16;
    unsigned char* p = out;
    unsigned char* const end = out + room;
    std::size_t done = 0;
    for (; done < count; ++done) {
        // The object is requested 32 slots ahead and its name 16 slots ahead, because finding the
        // name's address needs the object itself to be in the cache already.
        if (done + 2 * kAhead < count && run[done + 2 * kAhead] != nullptr)
            run[done + 2 * kAhead]->prefetchObject();
        if (done + kAhead < count && run[done + kAhead] != nullptr)
            run[done + kAhead]->prefetchName();
        const ParameterBase* next = run[done];
        if (next == nullptr)
            continue;
        // Must be an exact match, as it alone justifies the static_cast below. A class derived
        // from this one also ends the run, so that its own way of writing is not passed over.
        if (typeid(*next) != typeid(Parameter))
            break;
        unsigned char* after =
            static_cast<const Parameter&>(*next).putCurrentEntry(p, static_cast<std::size_t>(end - p));
        if (after == nullptr)
            break;
        p = after;
    }
    // A run of nothing but null slots puts no bytes and reports 0, the same answer as a run whose
    // first parameter was refused.
    if (p == out)
        return 0;
    out = p;
    return done;
}

// Loads the stored state directly: the value is neither constrained nor shown to the owner, and no
// access is checked. The nesting guard stays in force while the override is read as well.
template <class T>
void Parameter<T>::read(ModelStream& stream)
{
    ModelStream::NestingGuard nesting(stream);
    if constexpr (isScalarValueType<T>) {
        // The current form straight from the stream's bytes when they are
        // all there; otherwise field by field, which fails where the
        // stream runs out.
        if (stream.getVersion(0) >= kCurrentCommonForm) {
            constexpr std::size_t kTail = sizeof(T) + 1;
            std::uint32_t size = 0;
            const unsigned char* bytes = stream.unreadBytes(size);
            const CommonPart common = takeCommon(bytes, size, kTail);
            if (common.length != 0) {
                // A record without a name leaves the present name as it is. The text is handed
                // over before the skip, while the pointer still matches the stream's position.
                if (common.name)
                    storeName(std::string_view(common.name, common.nameLength));
                replaceInstanceFlags(common.instanceFlags);
                value_ = takeNumber<T>(bytes + common.length);
                const bool overridden = bytes[common.length + sizeof(T)] != 0;
                // Has to come after the value and the flag have been taken and before the override
                // is read, whose fields begin directly behind this record.
                stream.skip(static_cast<std::uint32_t>(common.length + kTail));
                if (overridden)
                    getOverride().read(stream);
                return;
            }
        }
    }
    readCommon(stream);
    entrydetail::readValue(stream, value_);
    if (stream.getVersion(0) >= 10 && stream.readUInt8() != 0)
        getOverride().read(stream);
}

// Saves what the administrator would read, including a value supplied by the owner's hook or a
// sensor, not necessarily value_. A scalar record is one type byte followed by the number, the
// form the fast loop in readValues looks for.
template <class T>
void Parameter<T>::writeValue(ModelStream& stream)
{
    if constexpr (isScalarValueType<T>) {
        // The bytes FastAnyValue<T>::write puts, in one write.
        unsigned char record[kNumberRecordSize<T>];
        putNumberRecord(record, getValue(kAdministratorAddress, {.notifyRead = true}));
        stream.writeRaw(record, sizeof record);
    } else {
        FastAnyValue<T>(getValue(kAdministratorAddress, {.notifyRead = true})).write(stream);
    }
}

// Sets the value with the caller's rights and notifies the owner. The record has been taken from
// the stream by then, so after a refused access the stream stands behind it.
template <class T>
void Parameter<T>::readValue(ModelStream& stream, const GlobalAddress& address)
{
    AnyValue value;
    value.read(stream);
    setValue(value.as<T>(), address, {.notify = true});
}


// What a bulk call needs to know of a definition and law, fetched once for a run of parameters
// that share both. It is recognised by the two pointers alone, so a change inside the same
// definition is not noticed once it is filled. Each bulk call therefore starts with a fresh one.
template <class T>
struct Parameter<T>::SharedFields {
    const IParameterDefinition<T>* definition = nullptr;
    const ControlLaw<T>* law = nullptr;
    std::uint32_t flags = 0;
    const ParameterLimits<T>* limits = nullptr;
    bool linear = false;
};

template <class T>
[[gnu::noinline]] void Parameter<T>::fillSharedFields(SharedFields& cache) const
{
    cache.definition = definition_;
    cache.law = law_;
    cache.flags = definition().getFlags();
    cache.limits = &definition().getLimits();
    // Settled once for a definition, since the type comparison and the step test would otherwise
    // be repeated for each value.
    cache.linear = constrainsLinearly(*law_, cache.limits->stepSize);
}

template <class T>
inline const typename Parameter<T>::SharedFields& Parameter<T>::sharedFields(SharedFields& cache) const
{
    // The law is part of the key because each parameter holds its own law pointer. A fresh cache
    // has a null definition, which matches no parameter that has one, so the first call fills it.
    if (cache.definition != definition_ || cache.law != law_) [[unlikely]]
        fillSharedFields(cache);
    return cache;
}

// Does what storeGranted does for an owner with neither set hooks nor change reports and without
// force. The caller must have made sure of both conditions and of write access, and passes the
// owner's live state in so that it is not asked again for each record. A change to the rules in
// storeGranted has to be repeated here.
template <class T>
[[gnu::always_inline]] inline void Parameter<T>::storeQuiet(const T& value, bool live, SharedFields& cache)
{
    const SharedFields* shared = override_ ? nullptr : &sharedFields(cache);
    const std::uint32_t flags = shared ? shared->flags : override_->flags;
    if (live && (!isEnabled() || (flags & (ParameterFlag::ReadOnly | ParameterFlag::Const)) != 0))
        return;
    T next(value);
    if (live && (flags & ParameterFlag::Sensor) == 0) {
        if constexpr (!isScalarValueType<T>) {
            constrain(next);
        } else if (shared && shared->linear) {
            // ControlLaw<T>::clampValue, inline.
            const T in = next;
            // Both tests look at the incoming value, not at the result of the first. With a
            // minimum of -60 and a law label in use at -100, an input of -60 or lower is stored as
            // -100 if the parameter uses its minimum label, and as -60 otherwise. If minimum and
            // maximum are equal, both tests can hold and the maximum decides.
            if (shared->limits->min >= in) {
                // The qualified call names the base law's own function, which is fixed at compile
                // time. That is correct here because linear holds for the two law types checked in
                // constrainsLinearly and no others.
                const OutValue<T>& label = law_->ControlLaw<T>::getMinOut();
                next = useMinOut() && label.inUse ? label.value : shared->limits->min;
            }
            if (in >= shared->limits->max) {
                const OutValue<T>& label = law_->ControlLaw<T>::getMaxOut();
                next = useMaxOut() && label.inUse ? label.value : shared->limits->max;
            }
        } else {
            constrain(next);
        }
    }
    Traits::store(value_, next);
}

// Gives the same bytes as calling writeValue for each parameter in turn. Access is asked once for
// consecutive parameters of one owner; when owners alternate, it is asked at each change.
template <class T>
void Parameter<T>::writeValues(ModelStream& stream, std::span<Parameter* const> parameters)
{
    if constexpr (!isScalarValueType<T>) {
        for (Parameter* parameter : parameters)
            parameter->writeValue(stream);
    } else {
        // Records gather in a block that goes to the stream whenever it is
        // full, and before any exception leaves.
        constexpr std::size_t kRecord = kNumberRecordSize<T>;
        constexpr std::size_t kBlock = 4096;
        unsigned char block[kBlock];
        unsigned char* end = block;
        // The block is reused from its start after each call. Draining an empty block writes zero
        // bytes, so the calls at the end and in the handler need no test.
        const auto drain = [&] {
            stream.writeRaw(block, static_cast<std::uint32_t>(end - block));
            end = block;
        };
        const ParameterOwner* granted = nullptr;
        SharedFields cache;
        const std::size_t count = parameters.size();
        std::size_t i = 0;
        try {
            while (i < count) {
                Parameter* parameter = parameters[i];
                ParameterOwner& owner = *parameter->getOwner();
                const bool quiet = owner.lacks(ParameterOwner::kNoReadHooks);
                // Without read hooks no owner code runs between records, so
                // the definition's flags are read once for a run of them.
                const std::uint32_t flags = parameter->override_ ? parameter->override_->flags
                                            : quiet ? parameter->sharedFields(cache).flags
                                                    : parameter->definition().getFlags();
                // Same order of checks as in getValue. A failure part of the way leaves the
                // records of the preceding parameters in the stream, since the handler drains the
                // block before the exception goes on.
                if ((flags & ParameterFlag::WriteOnly) != 0)
                    throw SecurityException(kCannotRead);
                if (&owner != granted) {
                    if (!owner.hasAccess(kAdministratorAddress, ParameterOwner::kRead))
                        throw SecurityException(kCannotRead);
                    granted = &owner;
                }
                const bool polled = (flags & ParameterFlag::Sensor) != 0 && (flags & ParameterFlag::Poll) != 0;
                if (quiet && !polled && !parameter->override_) {
                    // A run of this owner's parameters of this definition
                    // without an override, as far as the block has room:
                    // the same flags, access already granted, so nothing is
                    // asked of each but its stored value. It ends at the
                    // first parameter of another owner or definition or
                    // with an override, which the checks above take.
                    if (static_cast<std::size_t>(block + kBlock - end) < kRecord)
                        drain();
                    const IParameterDefinition<T>* const definition = parameter->definition_;
                    // At least one record fits after the check above, so the loop may put its
                    // first one untested. A double takes 9 bytes with its type, so an empty block
                    // holds 455 of them.
                    const std::size_t room = static_cast<std::size_t>(block + kBlock - end) / kRecord;
                    const std::size_t stop = count - i < room ? count : i + room;
                    unsigned char* p = end;
                    do {
                        p = putNumberRecord(p, parameter->value_);
                        // Tested before the next pointer is fetched, because the index may now
                        // equal the number of parameters.
                        if (++i == stop)
                            break;
                        parameter = parameters[i];
                    } while (parameter->getOwner() == &owner && !parameter->override_ &&
                             parameter->definition_ == definition);
                    end = p;
                    continue;
                }
                // Reached by parameters with an override, polled sensors and owners with read
                // hooks. The stored value is enough when there is neither a hook nor polling;
                // otherwise readGranted is told to notify, as writeValue does.
                const T value = !polled && quiet
                                    ? parameter->value_
                                    : parameter->readGranted(owner, flags, kAdministratorAddress, true, false);
                if (static_cast<std::size_t>(block + kBlock - end) < kRecord)
                    drain();
                end = putNumberRecord(end, value);
                ++i;
            }
        } catch (...) {
            drain();
            throw;
        }
        drain();
    }
}

// The records carry no id, so the parameters must be given in the order in which they were
// written. Values set before a failure stay set. The first record of each owner takes the slow way
// below, where access is checked, and the following ones may be stored straight from the stream's
// bytes.
template <class T>
void Parameter<T>::readValues(ModelStream& stream, std::span<Parameter* const> parameters,
                              const GlobalAddress& address)
{
    if constexpr (!isScalarValueType<T>) {
        for (Parameter* parameter : parameters)
            parameter->readValue(stream, address);
    } else {
        // Straight decoding holds one nesting level for each record, as the
        // record by record read does; where even that is refused, every
        // record takes the stream's own reads and fails as they fail.
        bool direct = true;
        try {
            const ModelStream::NestingGuard probe(stream);
        } catch (const XModelException&) {
            direct = false;
        }
        const ParameterOwner* granted = nullptr;
        SharedFields cache;
        std::size_t i = 0;
        while (i < parameters.size()) {
            ParameterOwner& owner = *parameters[i]->getOwner();
            // The comparison with granted shows that write access has already been checked for
            // this owner, which storeQuiet does not do itself.
            if (direct && &owner == granted &&
                owner.lacks(ParameterOwner::kNoSetHooks | ParameterOwner::kNoChangeReports)) {
                // No owner code runs until this run of the owner's records
                // ends, so its state is read once and the bytes taken are
                // skipped in one step before anything else may look.
                std::uint32_t unread = 0;
                const unsigned char* const bytes = stream.unreadBytes(unread);
                const std::uint32_t size = unread;
                const bool live = owner.isActive() && owner.getSafeMode() != ParameterOwner::kSafeModeSynchronizing;
                std::uint32_t taken = 0;
                // A record of another type or one cut short ends the run and is left to the
                // stream's own reads, which convert it or throw. The subtraction cannot wrap, as
                // taken grows only after a whole record was found to be there.
                while (i < parameters.size() && parameters[i]->getOwner() == &owner &&
                       size - taken >= kNumberRecordSize<T> && bytes[taken] == valueTypeId<T>) {
                    parameters[i]->storeQuiet(takeNumber<T>(bytes + taken + 1), live, cache);
                    taken += kNumberRecordSize<T>;
                    ++i;
                }
                // If not a single record could be taken, control goes on to the slow way, which
                // either advances by one or throws, so the outer loop cannot stand still.
                if (taken != 0) {
                    stream.skip(taken);
                    continue;
                }
            }
            Parameter* parameter = parameters[i];
            const unsigned type = stream.readUInt8();
            T value{};
            if (type == valueTypeId<T>) {
                // As AnyValue::readOfType reads a scalar.
                try {
                    const ModelStream::NestingGuard nesting(stream);
                    entrydetail::readValue(stream, value);
                } catch (const XModelException&) {
                    throw ModelStreamReadException();
                }
            } else {
                AnyValue other;
                other.readOfType(stream, type);
                value = other.as<T>();
            }
            if (&owner != granted) {
                // Asked after the record has been read, in the same order as readValue, so a bad
                // record is reported ahead of a refused access.
                if (!owner.hasAccess(address, ParameterOwner::kWrite))
                    throw SecurityException(kCannotSet);
                granted = &owner;
            }
            parameter->storeGranted(owner, value, address, true, false);
            ++i;
        }
    }
}

// Creates an override even when the flags equal the definition's. With the adjustment requested,
// the owner's version of the flags is the one that is kept.
template <class T>
void Parameter<T>::setFlags(std::uint32_t flags, bool withOwnerAdjustment)
{
    if (withOwnerAdjustment)
        getOwner()->adjustParameterFlags(*this, flags);
    getOverride().flags = flags;
}

template <class T>
AnyValue Parameter<T>::getAnyValue(const GlobalAddress& address, ReadOptions options)
{
    return AnyValue(getValue(address, options));
}

template <class T>
AnyValue Parameter<T>::getAttribute(std::uint16_t id)
{
    switch (id) {
    case ParameterAttribute::Type: return AnyValue(static_cast<unsigned char>(Traits::kType));
    case ParameterAttribute::InstanceName: return AnyValue(MString(getName()));
    case ParameterAttribute::StepSize: return AnyValue(getStepSize());
    case ParameterAttribute::Min: return AnyValue(getMin());
    case ParameterAttribute::Max: return AnyValue(getMax());
    case ParameterAttribute::ClassName: return AnyValue(MString(getClassName()));
    // The attribute has 16 bits, so the upper half of the flags is cut off: 0x12345 is reported as
    // 0x2345. The full set is available through getFlags.
    case ParameterAttribute::Flags: return AnyValue(static_cast<unsigned short>(getFlags(false) & 0xFFFF));
    case ParameterAttribute::Default: return AnyValue(getDefault());
    case ParameterAttribute::InstanceFlags: return AnyValue(static_cast<unsigned short>(getInstanceFlags()));
    default: throw BadAttributeException(id);
    }
}

// The first switch only settles which type the attribute wants, so unknown ids, missing access and
// wrong types are all turned away before anything changes. Types must match exactly; there is no
// conversion. The owner is told after the new value is in place.
template <class T>
void Parameter<T>::setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& address)
{
    int wanted;
    switch (id) {
    case ParameterAttribute::ClassName:
    case ParameterAttribute::Flags: return; // not settable; the flags change only through setFlags
    case ParameterAttribute::InstanceName: wanted = TypeString; break;
    case ParameterAttribute::StepSize:
    case ParameterAttribute::Min:
    case ParameterAttribute::Max:
    case ParameterAttribute::Default: wanted = static_cast<int>(Traits::kType); break;
    case ParameterAttribute::InstanceFlags: wanted = TypeUWord; break;
    default: throw BadAttributeException(id);
    }
    requireAttributeAccess(address);
    if (value.getType() != wanted)
        throw BadAttributeTypeException(id);
    switch (id) {
    case ParameterAttribute::InstanceName: storeName(value.as<MString>()); break;
    case ParameterAttribute::StepSize: setStepSize(value.as<T>(), address); break;
    case ParameterAttribute::Min: setMin(value.as<T>(), address); break;
    case ParameterAttribute::Max: setMax(value.as<T>(), address); break;
    case ParameterAttribute::Default: setDefault(value.as<T>()); break;
    default: replaceInstanceFlags(value.as<unsigned short>()); break;
    }
    getOwner()->parameterAttributeChanged(*this, id, address);
}

// Tries the texts in order: the enum text, the label at the minimum, the label at the maximum,
// then the law's formatting. A fixed format skips the enum texts. A number that no enum text
// covers falls through and is formatted like any other value.
template <class T>
std::string Parameter<T>::toString(const GlobalAddress& address, const ControlLawStringFormat& format,
                                   ReadOptions options)
{
    const ControlLaw<T>& law = getControlLaw();
    if constexpr (Traits::kNumeric) {
        if (!getEnumList().empty() && !format.isFixed()) {
            // Never forced: a write-only parameter's enum text stays hidden.
            if (const std::string* text =
                    enumTextOf(getNumber(address, {.notifyRead = options.notifyRead,
                                                   .skipOwnerHook = options.skipOwnerHook})))
                return *text;
        }
    }
    const T v = getValue(address, options);
    if (useMinOut()) {
        const OutValue<T>& low = getMinOut();
        if (low.inUse && Traits::same(low.value, v))
            return low.text;
    }
    if (useMaxOut()) {
        const OutValue<T>& high = getMaxOut();
        if (high.inUse && Traits::same(high.value, v))
            return high.text;
    }
    const ControlLawStringFormat& f =
        (format.flags & ControlLawStringFormat::UseDefinitionFormat) ? definition().getFormat() : format;
    return law.valueToText(v, getMin(), getMax(), useMinOut(), useMaxOut(), f);
}

// The parameter's own label takes precedence over the law's, and with neither in use the answer is
// false. The comparison uses the value as the administrator reads it, so the owner's read hook has
// a say in it.
template <class T>
bool Parameter<T>::standsAt(const OutValue<T>& own, const OutValue<T>& lawLabel)
{
    // The instance flags play no part: only the value is compared.
    const OutValue<T>& label = own.inUse ? own : lawLabel;
    if (!label.inUse)
        return false;
    return Traits::same(getValue(kAdministratorAddress, {.notifyRead = true}), label.value);
}

template <class T>
bool Parameter<T>::isAtMinOut()
{
    return standsAt(getMinOut(), getControlLaw().getMinOut());
}

template <class T>
bool Parameter<T>::isAtMaxOut()
{
    return standsAt(getMaxOut(), getControlLaw().getMaxOut());
}

template <class T>
const EnumList& Parameter<T>::getEnumList() const
{
    return override_ ? override_->enumList : definition().getEnumList();
}

template <class T>
void Parameter<T>::setEnumList(const EnumList& list)
{
    // Setting the list the definition already has creates no override, which keeps the parameter
    // on the shared limits and the quicker record paths.
    if (!override_ && list == definition().getEnumList())
        return;
    getOverride().enumList = list;
}

// Replaces an existing text and cannot append one: with three texts the indexes 0 to 2 are
// accepted and 3 throws.
template <class T>
void Parameter<T>::setEnumText(const std::string& text, int index)
{
    EnumList& list = getOverride().enumList;
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw BadParameterEnumIndexException(getName(), index);
    list[static_cast<std::size_t>(index)] = text;
}

// A variant of another type yields 0.0 without conversion, which a caller cannot tell from a
// genuine position of zero. Nothing is read from the parameter's value, so no access is checked;
// numberOf follows the same rule.
template <class T>
double Parameter<T>::normalizedOf(const AnyValue& value) const
{
    if (value.getType() != static_cast<int>(Traits::kType))
        return 0.0;
    return getControlLaw().valueToNormalized(value.as<T>(), getMin(), getMax());
}

template <class T>
double Parameter<T>::numberOf(const AnyValue& value) const
{
    if (value.getType() != static_cast<int>(Traits::kType))
        return 0.0;
    return getControlLaw().anyValueToDouble(value);
}

template <class T>
AnyValue Parameter<T>::valueFromNumber(double x) const
{
    return AnyValue(getControlLaw().doubleToValue(x));
}

template <class T>
AnyValue Parameter<T>::valueFromNormalized(double x) const
{
    // The default serves as the law's reference value here, where the setters pass the stored
    // value, so the result does not depend on what the parameter currently holds.
    return AnyValue(getControlLaw().normalizedToValue(x, getMin(), getMax(), getDefault()));
}

// Converts without storing or constraining. Enum texts come first, then the two labels, then the
// law's parser. In contrast to setFromString, a text missing from the enum list is not refused but
// tried against the remaining choices.
template <class T>
AnyValue Parameter<T>::valueFromString(const std::string& text) const
{
    if constexpr (Traits::kNumeric) {
        const long index = enumIndexOf(text);
        if (index >= 0)
            return valueFromNumber(static_cast<double>(index));
    }
    const OutValue<T>& low = getMinOut();
    if (low.inUse && low.text == text)
        return AnyValue(low.value);
    const OutValue<T>& high = getMaxOut();
    if (high.inUse && high.text == text)
        return AnyValue(high.value);
    return AnyValue(getControlLaw().textToValue(text));
}

// Formats a given variant without reading the parameter, so no access is needed. A variant of a
// type other than the law's gives an empty string.
template <class T>
std::string Parameter<T>::formatAnyValue(const AnyValue& value, const ControlLawStringFormat& format) const
{
    const ControlLaw<T>& law = getControlLaw();
    if (value.getType() != static_cast<int>(law.getValueType()))
        return {};
    if constexpr (Traits::kNumeric) {
        if (!getEnumList().empty() && !format.isFixed())
            if (const std::string* text = enumTextOf(value.toDouble()))
                return *text;
    }
    const ControlLawStringFormat& f =
        (format.flags & ControlLawStringFormat::UseDefinitionFormat) ? definition().getFormat() : format;
    return law.anyValueToText(value, getMin(), getMax(), useMinOut(), useMaxOut(), f);
}

// Applied after a limit or step has changed. The read is forced so that a write-only parameter
// does not throw. If the value already fits, nothing is set and the owner gets no change notice;
// otherwise the set needs write access for the address.
template <class T>
void Parameter<T>::reconstrain(const GlobalAddress& address)
{
    T v = getValue(kAdministratorAddress, {.notifyRead = true, .force = true});
    if (constrain(v))
        setValue(v, address, {.notify = true});
}

// Counts the override by its own size only; memory its texts and enum list hold elsewhere is not
// included.
template <class T>
std::size_t Parameter<T>::memoryFootprint() const
{
    return sizeof(*this) + nameFootprint() + (override_ ? sizeof(ParameterOverride<T>) : 0);
}

// The override is written first because constrain takes the step from it.
template <class T>
void Parameter<T>::setStepSize(const T& value, const GlobalAddress& address)
{
    getOverride().stepSize = value;
    reconstrain(address);
}

// The label moves with the limit: if "Off" stood at a minimum of 0, setting the minimum to 5
// leaves "Off" standing at 5. This happens before reconstrain, so owner code that runs during the
// set finds the limit and the label in agreement.
template <class T>
void Parameter<T>::setMin(const T& value, const GlobalAddress& address)
{
    getOverride().min = value;
    const OutValue<T>& label = getMinOut();
    // The text is copied because label may refer to the very entry of the override that setMinOut
    // is about to overwrite. The same holds for the maximum.
    if (label.inUse)
        setMinOut(std::string(label.text), value);
    reconstrain(address);
}

template <class T>
void Parameter<T>::setMax(const T& value, const GlobalAddress& address)
{
    getOverride().max = value;
    const OutValue<T>& label = getMaxOut();
    if (label.inUse)
        setMaxOut(std::string(label.text), value);
    reconstrain(address);
}

// Affects later comparisons and conversions that use the default; the stored value is neither
// reset nor constrained.
template <class T>
void Parameter<T>::setDefault(const T& value)
{
    getOverride().defaultValue = value;
}

template <class T>
void Parameter<T>::setMinOut(const std::string& text, const T& value)
{
    getOverride().setMinOut(text, value);
}

template <class T>
void Parameter<T>::setMinOut(const std::string& text)
{
    getOverride().setMinOut(text);
}

template <class T>
void Parameter<T>::setMaxOut(const std::string& text, const T& value)
{
    getOverride().setMaxOut(text, value);
}

template <class T>
void Parameter<T>::setMaxOut(const std::string& text)
{
    getOverride().setMaxOut(text);
}

// The member bodies live in this source file, so a type has to be listed here before other sources
// can link against it. makePeekReport is a free function template and is not covered by
// instantiating the class, hence its own line.
#define XMODEL_PARAMETER(T)                                                                                           \
    template class Parameter<T>;                                                                                      \
    template PeekReport makePeekReport<T>(const Parameter<T>&, const PeekResult&);
XMODEL_PARAMETER(signed char)
XMODEL_PARAMETER(unsigned char)
XMODEL_PARAMETER(short)
XMODEL_PARAMETER(unsigned short)
XMODEL_PARAMETER(int)
XMODEL_PARAMETER(unsigned int)
XMODEL_PARAMETER(float)
XMODEL_PARAMETER(double)
XMODEL_PARAMETER(MBlock)
XMODEL_PARAMETER(MString)
XMODEL_PARAMETER(long long)
XMODEL_PARAMETER(unsigned long long)
XMODEL_PARAMETER(bool)
XMODEL_PARAMETER(MDString)
XMODEL_PARAMETER(MNull)
#undef XMODEL_PARAMETER

} // namespace XModel
