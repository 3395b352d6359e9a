#include "Laws/testsupport/ReadEveryLawText.h"

#include "Exceptions/XModelException.h"
#include "Laws/ControlLaw.h"
#include "Laws/ControlLawRegistry.h"
#include "Laws/TextControlLaws.h"
#include "Stream/MemoryStream.h"
#include "Laws/PlatformControlLaws.h"

#include <cstdlib>
#include <string>

namespace XModel::testsupport {

namespace {


const ControlLawRegistry& allLaws()
{
    static const ControlLawRegistry* registry = [] {
        auto* r = new ControlLawRegistry;
        r->registerBuiltInLaws();
        zorva::registerControlLaws(r);
        return r;
    }();
    return *registry;
}

// The text of a value through the law's typed face, whatever its type.
std::string showThrough(const ControlLawBase& law, const AnyValue& value)
{
    const ControlLawStringFormat format;
    return visitValueType(
        law.getValueType(),
        [&]<class T>(std::type_identity<T>) -> std::string {
            const auto* typed = dynamic_cast<const ControlLaw<T>*>(&law);
            REPLAY_REQUIRE(typed != nullptr);
            const T& v = value.as<T>();
            return typed->valueToText(v, typed->minValue(), typed->maxValue(), true, true, format);
        },
        [] { return std::string(); });
}

} // namespace

int readEveryLawText(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ControlLawRegistry& registry = allLaws();
    for (const std::string& name : registry.names()) {
        const ControlLawBase& law = registry.find(name);
        try {
            const AnyValue value = law.textToAnyValue(text);
            REPLAY_REQUIRE(value.getType() == static_cast<int>(law.getValueType()));
            const std::string shown = showThrough(law, value);
            // No law makes a text out of all proportion to what it was given;
            // a router path expands only so far.
            REPLAY_REQUIRE(shown.size() <= 16 * size + 4096 ||
                    shown.size() <= 2 * (RouterPathControlLaw::kMaxCharacters + RouterPathControlLaw::kMaxItems));
            const AnyValue again = law.textToAnyValue(shown);
            REPLAY_REQUIRE(again.getType() == value.getType());
            (void)law.anyValueToDouble(value);
        } catch (...) {
            brokenInvariant("law " + name + " let an exception out");
        }
    }
    ControlLawStringFormat format(6, 0x20001, 5, 0);
    format.fromString(text);
    const std::string written = format.text();
    ControlLawStringFormat back(6, 0x20001, 5, 0);
    back.fromString(written);
    // The text form carries all but the letterless flags.
    REPLAY_REQUIRE(back.precision == format.precision && back.width == format.width &&
            (back.type == format.type || format.type > 5));

    // The same bytes as a format's stream form, as class descriptions carry
    // it: read whole, or refused with the format left as it was.
    MemoryStream stream;
    stream.writeRaw(data, static_cast<std::uint32_t>(size));
    ControlLawStringFormat fromStream;
    try {
        fromStream.read(stream);
        REPLAY_REQUIRE(fromStream.precision >= 0 && fromStream.width >= 0);
    } catch (const XModelException&) {
        REPLAY_REQUIRE(fromStream == ControlLawStringFormat());
    }
    inputTaken();
    return 0;
}

} // namespace XModel::testsupport
