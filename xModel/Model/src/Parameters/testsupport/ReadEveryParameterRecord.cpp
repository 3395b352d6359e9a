/*
 * Feeds one byte buffer to the record readers of the value types, in three data versions, and
 * aborts the process on a fault. A model exception counts as a proper refusal of bad bytes;
 * another exception, or a written record that does not read back to its exact end, ends the run.
 * The entry point walks versions and types, readAll picks the readers for one type, and attempt
 * gives each reader its own stream.
 */
#include "Parameters/testsupport/ReadEveryParameterRecord.h"

#include "Attributes/AttributeRecord.h"
#include "Exceptions/XModelException.h"
#include "Parameters/testsupport/ParameterTesting.h"

#include <cstdlib>
#include <memory>

namespace XModel::testsupport {

namespace {

// Aborts instead of throwing, because attempt would take a model exception for a refusal.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

const LibContext& context()
{
    // Built on the first call and shared by later ones; the released pointer is not freed, so the
    // context outlives the objects that refer to it.
    static const LibContext* c = makeContext().release();
    return *c;
}

// Runs one reader on a fresh stream of the bytes; a model exception is a
// refusal, anything else a fault.
template <class Read>
void attempt(const std::uint8_t* data, std::size_t size, std::uint32_t version, Read read)
{
    // Each reader starts at the first byte, whatever an earlier one consumed.
    VersionedStream s(version);
    s.writeRaw(data, static_cast<std::uint32_t>(size));
    try {
        read(s);
    } catch (const XModelException&) {
    } catch (...) {
        std::abort();
    }
}

template <class T>
void readAll(const std::uint8_t* data, std::size_t size, std::uint32_t version)
{
    LibContext* c = const_cast<LibContext*>(&context());
    RecordingOwner owner;
    auto definition = makeDefinition(DefinitionFields<T>{});
    attempt(data, size, version, [&](ModelStream& s) {
        Parameter<T> p(definition.get(), 1, &owner);
        p.read(s);
        VersionedStream out(version);
        p.write(out);
        Parameter<T> again(definition.get(), 1, &owner);
        again.read(out);
        // Bytes left over mean that the writer and the reader disagree about the layout.
        require(out.readPosition() == out.size());
    });
    attempt(data, size, version, [&](ModelStream& s) {
        ParameterOverride<T> o(*definition);
        o.read(s);
    });
    attempt(data, size, version, [&](ModelStream& s) {
        ParameterDefinition<T> d(c);
        d.read(s);
        VersionedStream out(version);
        d.write(out);
        ParameterDefinition<T> again(c);
        again.read(out);
        require(out.readPosition() == out.size());
    });
    attempt(data, size, version, [&](ModelStream& s) {
        AttributeRecord<T> record;
        readAttributeRecord(s, record);
    });
}

} // namespace

int readEveryParameterRecord(const std::uint8_t* data, std::size_t size)
{
    for (std::uint32_t version : {ModelStream::kDataVersion, 17u, 9u}) {
        for (unsigned type = 0; type < kValueTypeCount; ++type)
            visitValueType(
                type, [&]<class T>(std::type_identity<T>) { readAll<T>(data, size, version); }, [] {});
    }
    return 0;
}

} // namespace XModel::testsupport
