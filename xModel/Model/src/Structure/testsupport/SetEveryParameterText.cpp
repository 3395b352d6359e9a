/*
 * Drives one text through the setters, previews and lookups of a parameter of each value type and
 * checks limits, types and hook counts along the way. The entry point cuts the input, then visits
 * the type ids once without and once with enum texts, and each visit runs exercise for that type.
 * A model exception ends the setter part of that run quietly, while any other exception goes to
 * brokenInvariant.
 */
#include "Structure/testsupport/SetEveryParameterText.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "Structure/testsupport/ObservedOwner.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace XModel::testsupport {

namespace {


// Types that are not scalar get no check. The limits themselves are allowed: with 0 and 100, a
// stored 100 passes and 101 fails. A NaN has no order, so it is let through.
template <class T>
void requireWithinLimits(const Parameter<T>& p)
{
    if constexpr (isScalarValueType<T>) {
        const T& v = p.storedValue();
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(v))
                return;
        }
        REPLAY_REQUIRE(!(v < p.getMin()) && !(p.getMax() < v));
    }
}

// The static owner exists once per T, not once for the program. Definition and parameter are new
// on each call; p is given raw pointers to both definition and owner, so it is declared after them
// and destroyed first.
template <class T>
void exercise(const std::string& text, bool withEnums)
{
    // One owner for every input: a device is dear to build, and the sets
    // keep nothing in its tree. It counts hooks without listing them.
    static ObservedOwner owner;
    owner.record = false;
    const InternalAddress user(7);
    owner.grant(7, 3);
    DefinitionFields<T> fields;
    // 100 fits even signed char, which ends at 127, so one range serves the numeric types; bool
    // gets 0 to 1 with step 0.
    if constexpr (isScalarValueType<T>) {
        fields.min = static_cast<T>(0);
        fields.max = static_cast<T>(std::is_same_v<T, bool> ? 1 : 100);
        fields.step = static_cast<T>(std::is_same_v<T, bool> ? 0 : 1);
    }
    fields.minOutText = "min";
    auto definition = makeDefinition(fields);
    if (withEnums)
        definition->setEnumList({"Off", "On", "", text.substr(0, 8)});
    definition->setProperty("XModel.ScaleMarks", AnyValue(MString(text)));
    Parameter<T> p(definition.get(), 1, &owner.object());
    try {
        p.setFromString(text, user, {.notify = true});
        requireWithinLimits(p);
        p.setFromAnyValue(AnyValue(MString(text)), user, {.notify = true});
        requireWithinLimits(p);
        if constexpr (isScalarValueType<T>) {
            p.bumpFromString(text, user, {.notify = true});
            requireWithinLimits(p);
        }
        (void)p.valueFromString(text);
        // The sets above may have raised hooks; the zero counts required below concern the
        // previews alone.
        owner.forget();
        const T before = p.storedValue();
        const PeekResult r = p.peekSetValueFromString(text, user);
        REPLAY_REQUIRE(!r.ok || r.value.getType() == static_cast<int>(valueTypeId<T>));
        (void)p.peekSetValueFromVariant(AnyValue(MString(text)), user);
        // If same() finds the value unlike even itself, as == does for NaN, the comparison proves
        // nothing and the check passes.
        REPLAY_REQUIRE(ParameterTraits<T>::same(before, p.storedValue()) || !ParameterTraits<T>::same(before, before));
        REPLAY_REQUIRE(owner.count(HookLog::Hook::Changed) == 0 && owner.count(HookLog::Hook::OverrideSet) == 0);
        std::string out;
        p.describeScale(out);
        p.describeEnums(out);
        (void)p.toString(user, ControlLawStringFormat(), {});
    } catch (const XModelException&) {
        // The library's own refusals, such as an unknown attribute name.
    } catch (...) {
        brokenInvariant("a text set let an exception other than the model's out");
    }
    // Has its own try, so the lookup runs even when a setter above threw. It is also stricter:
    // only BadAttributeException is accepted here.
    try {
        (void)p.getAttributeByName(text);
    } catch (const BadAttributeException&) {
    } catch (...) {
        brokenInvariant("an attribute lookup let an exception other than the model's out");
    }
}

} // namespace

int setEveryParameterText(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    if (size > kParameterTextCap)
        size = kParameterTextCap;
    // Built from pointer and length, so zero bytes inside the input stay in the text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool withEnums : {false, true}) {
        for (unsigned type = 0; type < kValueTypeCount; ++type) {
            visitValueType(
                type, [&]<class T>(std::type_identity<T>) { exercise<T>(text, withEnums); }, [] {});
        }
    }
    inputTaken();
    return 0;
}

} // namespace XModel::testsupport
