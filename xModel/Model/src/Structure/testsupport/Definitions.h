#pragma once

#include "Context/LibContext.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/ParameterDefinition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace XModel::testsupport {

// A memory stream that answers another data version, to write and read the
// forms older streams carry.
class VersionedStream : public MemoryStream {
public:
    explicit VersionedStream(std::uint32_t version) : version_(version) {}
    std::uint32_t getVersion(int kind) const override { return kind == 0 ? version_ : MemoryStream::getVersion(kind); }

private:
    std::uint32_t version_;
};

// The fields a test gives a definition; the rest keep the class reader's
// defaults.
template <class T>
struct DefinitionFields {
    T min{};
    T max{};
    T defaultValue{};
    T step{};
    std::string law;
    std::string name = "gain";
    std::uint32_t flags = 0x10000;
    std::uint16_t instanceFlags = 7;
    std::string minOutText;
    std::string maxOutText;
};

template <class T>
std::unique_ptr<ParameterDefinition<T>> makeDefinition(const DefinitionFields<T>& fields, LibContext* context = nullptr)
{
    auto definition = std::make_unique<ParameterDefinition<T>>(context);
    definition->initialize(12, fields.law, fields.name, fields.flags, fields.instanceFlags, AnyValue(fields.min),
                           AnyValue(fields.max), AnyValue(fields.defaultValue), AnyValue(fields.step), fields.minOutText,
                           fields.maxOutText);
    return definition;
}

// The definition as a registered class holds it: written to a memory stream
// and read back in the context, so that its law is resolved by name.
template <class T>
std::unique_ptr<ParameterDefinition<T>> registered(const ParameterDefinition<T>& definition, LibContext& context)
{
    MemoryStream stream;
    definition.write(stream);
    auto copy = std::make_unique<ParameterDefinition<T>>(&context);
    copy->read(stream);
    return copy;
}

// A root context with the built-in laws.
inline std::unique_ptr<LibContext> makeContext()
{
    auto context = std::make_unique<LibContext>();
    context->controlLawRegistry().registerBuiltInLaws(context.get());
    return context;
}

} // namespace XModel::testsupport
