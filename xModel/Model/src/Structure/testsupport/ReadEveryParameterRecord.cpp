#include "Structure/testsupport/ReadEveryParameterRecord.h"

#include "DeviceAbstraction/DAParameterIndexRecord.h"
#include "Attributes/Attribute.h"
#include "Attributes/AttributeRecord.h"
#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DAParameterDefinition.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Exceptions/XModelException.h"
#include "Structure/testsupport/ParameterTesting.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Definitions/PropertyInstanceDefinition.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace XModel::testsupport {

namespace {


const LibContext& context()
{
    static const LibContext* c = makeContext().release();
    return *c;
}

// Runs one reader on a fresh stream of the bytes; a model exception is a
// refusal, anything else a fault.
template <class Read>
void attempt(const std::uint8_t* data, std::size_t size, std::uint32_t version, Read read)
{
    VersionedStream s(version);
    s.writeRaw(data, static_cast<std::uint32_t>(size));
    try {
        read(s);
    } catch (const XModelException&) {
    } catch (...) {
        brokenInvariant("a reader let an exception other than the model's out");
    }
}

// Writes what was read and reads it into a fresh object, which takes every
// byte; with sameBytes, writing that again gives the same bytes.
template <class Object, class... Args>
void roundTrip(const Object& read, std::uint32_t version, bool sameBytes, Args... args)
{
    VersionedStream out(version);
    read.write(out);
    Object again(args...);
    again.read(out);
    REPLAY_REQUIRE(out.readPosition() == out.size());
    if (!sameBytes)
        return;
    VersionedStream second(version);
    again.write(second);
    REPLAY_REQUIRE(second.buffer() == out.buffer());
}

// Reads one object of the class from the bytes and round-trips it.
template <class Object, class... Args>
void readAndRoundTrip(const std::uint8_t* data, std::size_t size, std::uint32_t version, Args... args)
{
    attempt(data, size, version, [&](ModelStream& s) {
        Object read(args...);
        read.read(s);
        roundTrip(read, version, false, args...);
    });
}

// Value records of a few parameters read one by one and in one pass: the
// same values, the same stopping place, the same refusal.
// One owner for every input: a device is dear to build, and reading keeps
// nothing in its tree. It counts hooks without listing them.
ObservedOwner& sharedOwner()
{
    static ObservedOwner owner;
    owner.record = false;
    return owner;
}

template <class T>
void readValueRecordsBothWays(const std::uint8_t* data, std::size_t size, std::uint32_t version,
                              const ParameterDefinition<T>& definition)
{
    struct Pass {
        std::vector<std::unique_ptr<Parameter<T>>> parameters;
        std::vector<Parameter<T>*> pointers;
        std::string refusal;
        std::uint32_t position = 0;
        MemoryStream values;
    };
    ObservedOwner& owner = sharedOwner();
    const auto run = [&](bool onePass) {
        Pass pass;
        for (std::uint16_t id = 1; id <= 4; ++id) {
            pass.parameters.push_back(std::make_unique<Parameter<T>>(&definition, id, &owner.object()));
            pass.pointers.push_back(pass.parameters.back().get());
        }
        VersionedStream s(version);
        s.writeRaw(data, static_cast<std::uint32_t>(size));
        try {
            if (onePass) {
                Parameter<T>::readValues(s, pass.pointers, kAdministratorAddress);
            } else {
                for (Parameter<T>* p : pass.pointers)
                    p->readValue(s, kAdministratorAddress);
            }
        } catch (const XModelException& e) {
            pass.refusal = e.what();
        } catch (...) {
            brokenInvariant("a value reader let an exception other than the model's out");
        }
        pass.position = s.readPosition();
        for (Parameter<T>* p : pass.pointers)
            p->writeValue(pass.values);
        return pass;
    };
    const Pass one = run(false);
    const Pass all = run(true);
    REPLAY_REQUIRE(one.refusal == all.refusal && one.position == all.position && one.values.buffer() == all.values.buffer());
}

template <class T>
void readAll(const std::uint8_t* data, std::size_t size, std::uint32_t version)
{
    LibContext* c = const_cast<LibContext*>(&context());
    ObservedOwner& owner = sharedOwner();
    auto definition = makeDefinition(DefinitionFields<T>{});
    readAndRoundTrip<Parameter<T>>(data, size, version, definition.get(), std::uint16_t{1}, &owner.object());
    readValueRecordsBothWays(data, size, version, *definition);
    attempt(data, size, version, [&](ModelStream& s) {
        ParameterOverride<T> o(*definition);
        o.read(s);
    });
    readAndRoundTrip<ParameterDefinition<T>>(data, size, version, c);
    attempt(data, size, version, [&](ModelStream& s) {
        AttributeRecord<T> record;
        readAttributeRecord(s, record);
    });
    attempt(data, size, version, [&](ModelStream& s) {
        Attribute<T> a;
        a.read(s);
        // What was read sets, prints and writes again whole.
        a.setValue(a.getValue());
        a.getValueText();
        roundTrip(a, version, true);
    });
    attempt(data, size, version, [&](ModelStream& s) {
        Attribute<T> a(1, "a", T{}, T{}, T{}, nullptr);
        a.readValue(s);
    });
    readAndRoundTrip<AttributeDefinition<T>>(data, size, version, c);
    attempt(data, size, version, [&](ModelStream& s) {
        AttributeDefinition<T> d(c);
        d.read(s);
        std::unique_ptr<AttributeBase> made(d.createAttribute(1, "a"));
        made->getValueText();
    });
    readAndRoundTrip<PropertyInstanceDefinition<T>>(data, size, version, c);
    attempt(data, size, version, [&](ModelStream& s) {
        DAParameter<T> p;
        p.read(s);
        // One value and one mark per element, whatever the record said.
        REPLAY_REQUIRE(p.getCount() == p.getWidth() * p.getHeight());
        const DAParameterIndex last{static_cast<std::int32_t>(p.getCount() - 1), 0};
        p.getAnyValue(last);
        p.takeChanged(last, true);
        p.setDimensions(p.getWidth(), p.getHeight() + 1);
        roundTrip(p, version, true);
    });
    attempt(data, size, version, [&](ModelStream& s) {
        DAParameter<T> p;
        DAParameterIndex index;
        readIndex(s, index);
        p.readValue(s, index);
    });
    readAndRoundTrip<DAParameterDefinition<T>>(data, size, version);
}

} // namespace

int readEveryParameterRecord(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    for (std::uint32_t version : {ModelStream::kDataVersion, 17u, 14u, 9u, 8u}) {
        readAndRoundTrip<DeviceAbstractionInterface>(data, size, version);
        for (unsigned type = 0; type < kValueTypeCount; ++type)
            visitValueType(
                type, [&]<class T>(std::type_identity<T>) { readAll<T>(data, size, version); }, [] {});
    }
    inputTaken();
    return 0;
}

} // namespace XModel::testsupport
