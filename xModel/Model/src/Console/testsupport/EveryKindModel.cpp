/*
 * Builds a device tree that offers every value type in four variants, plus groups of repeated
 * elements, and renders the whole tree as descriptor text. The constructor goes group by group
 * below the top object, and each parameter comes from one template helper that makes a definition,
 * decorates it for the variant and attaches the parameter to its owner. Parameters point at their
 * definitions, so each definition is also kept in a list in the first base class, which is
 * destroyed after the fixture that holds the device.
 */
#include "Console/testsupport/EveryKindModel.h"

#include "Console/QuintrelDescriptorWriter.h"

namespace XModel::testsupport {

namespace {

enum class Variant { Plain, Enums, Marked, Sensor };

template <class T>
void addParameter(KindDefinitions& definitions, ModelObject& owner, std::uint16_t index, const std::string& name,
                  Variant variant)
{
    DefinitionFields<T> fields;
    // Scalar types get a range of 0 to 20, default 2 and step 1. A bool gets 0 to 1, default 1 and
    // step 0, as the wider numbers would all collapse to true. Other types keep the default
    // fields.
    if constexpr (isScalarValueType<T>) {
        constexpr bool boolean = std::is_same_v<T, bool>;
        fields.min = static_cast<T>(0);
        fields.max = static_cast<T>(boolean ? 1 : 20);
        fields.defaultValue = static_cast<T>(boolean ? 1 : 2);
        fields.step = static_cast<T>(boolean ? 0 : 1);
    }
    if (variant == Variant::Sensor)
        fields.flags |= ParameterFlag::Sensor | ParameterFlag::ReadOnly | ParameterFlag::Poll | ParameterFlag::Unique |
                        ParameterFlag::Lock | ParameterFlag::Metric;
    auto definition = makeDefinition(fields);
    if (variant == Variant::Enums)
        definition->setEnumList({"Off", "On", "Auto \"quoted\""});
    if (variant == Variant::Marked) {
        definition->setProperty("XModel.ScaleMarks", AnyValue(MString("0, 5,10 ,20")));
        definition->setProperty("colour", AnyValue(3));
        definition->setProperty(".label", AnyValue(MString("[not json]")));
        definition->setProperty(".name", AnyValue(MString("Shown")));
    }
    // The parameter stores a raw pointer to the definition. The unique_ptr is released only after
    // the owner has taken the parameter, so an exception from addParameter still frees it.
    auto p = std::make_unique<Parameter<T>>(definition.get(), index, &owner);
    p->setName(name);
    owner.addParameter(p.get(), name);
    p.release();
    // The conversion to shared_ptr<void> keeps the deleter of the real type, so one list can hold
    // definitions of all value types.
    definitions.held.push_back(std::shared_ptr<ParameterDefinition<T>>(std::move(definition)));
}

} // namespace

EveryKindModel::EveryKindModel()
{
    ModelObject& kinds = child(top(), "Kinds");
    kinds.setProperty(".label", AnyValue(MString("All kinds")));
    kinds.setProperty("note", AnyValue(MString("{\"a\":1}")));
    std::uint16_t index = 0;
    const char* prefixes[] = {"plain", "enums", "marked", "sensor"};
    for (Variant variant : {Variant::Plain, Variant::Enums, Variant::Marked, Variant::Sensor}) {
        for (unsigned type = 0; type < kValueTypeCount; ++type) {
            // The name joins variant and type number, so type 3 of the second variant is "enums3".
            // The index instead advances only when the visitor calls the first lambda, so a
            // skipped type leaves a gap in the names but not in the indices.
            const std::string name = prefixes[static_cast<int>(variant)] + std::to_string(type);
            visitValueType(
                type,
                [&]<class T>(std::type_identity<T>) { addParameter<T>(*this, kinds, index++, name, variant); },
                [] {});
        }
    }

    ModelObject& alike = child(top(), "Alike");
    for (const char* name : {"1", "2", "3"})
        addParameter<double>(*this, child(alike, name), 0, "Gain", Variant::Marked);
    ModelObject& unlike = child(top(), "Unlike");
    for (const char* name : {"1", "2", "3"})
        addParameter<std::int32_t>(*this, child(unlike, name), 0, "Level", Variant::Enums);
    // This one property is what makes the third element differ from its two siblings.
    unlike.getChildren()[2]->setProperty(".odd", AnyValue(true));
    ModelObject& row = child(top(), "Row");
    // Names count from 1 while indices count from 0; the fourth parameter, index 3, is the one
    // that breaks the uniform row.
    for (std::uint16_t i = 0; i < 4; ++i)
        addParameter<float>(*this, row, i, std::to_string(i + 1), i == 3 ? Variant::Sensor : Variant::Plain);
    ModelObject& same = child(top(), "Same");
    for (std::uint16_t i = 0; i < 2; ++i)
        addParameter<std::uint8_t>(*this, same, i, std::to_string(i + 1), Variant::Enums);
}

std::string EveryKindModel::descriptor(bool nows, bool use_)
{
    QuintrelDescriptorWriter writer(context.get(), nows, use_);
    writer.writeObject(top(), kAdministratorAddress);
    std::string out;
    writer.toString(out);
    return out;
}

} // namespace XModel::testsupport
