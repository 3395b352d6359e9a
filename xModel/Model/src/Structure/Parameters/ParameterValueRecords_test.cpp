// The one-pass value records of many parameters against writeValue and
// readValue on each in turn: twin sets of parameters, one driven each way,
// must end with the same bytes, the same values, the same hook calls, the
// same stream position and the same failure.
#include "Context/LibContext.h"
#include "Exceptions/ModelExceptions.h"
#include "Laws/ControlLawRegistry.h"
#include "Laws/UnitSets.h"
#include "Structure/testsupport/ParameterTesting.h"
#include "Structure/testsupport/RecordingOwner.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace XModel {
namespace parameter_value_records_test {

using namespace testsupport;
using Bytes = std::vector<unsigned char>;

// What a pass left behind.
struct Outcome {
    std::optional<std::string> failure; // exception type and text
    std::uint32_t position = 0;         // read position, or bytes written
    Bytes bytes;
    // Kept apart for each owner, so the order of calls within one owner is compared while the
    // interleaving between owners is not.
    std::vector<std::vector<Hook>> hooks; // per owner
    std::vector<AnyValue> values;

    // Compares member by member, so a field added to this struct joins every comparison by itself.
    bool operator==(const Outcome&) const = default;
};

std::string describe(const std::exception& e)
{
    // The reference is to a polymorphic type, so typeid yields the type actually thrown. The name
    // varies between compilers, which does no harm because both texts come from the same run.
    return std::string(typeid(e).name()) + ": " + e.what();
}

// The owners of a twin: objects of a real tree, or stand-ins that only
// record their hooks (and can declare they have none).
ParameterOwner* ownerOf(ObservedOwner& owner)
{
    return &owner.object();
}
ParameterOwner* ownerOf(RecordingOwner& owner)
{
    return &owner;
}
// Each branch returns a fresh temporary, which is built directly in the member it initializes, so
// an owner type needs neither a copy nor a move constructor.
template <class Owner>
Owner newOwner(std::uint32_t objectId)
{
    if constexpr (std::is_same_v<Owner, ObservedOwner>)
        return ObservedOwner{nullptr, objectId};
    else
        return Owner{static_cast<std::int32_t>(objectId)};
}

// Two owners (so the passes cross an owner boundary) sharing `count`
// parameters of one definition in turn: a, a, b, b, a, ...
// `run` parameters of one owner follow each other; with a context a named
// law is looked up there.
template <class T, class Owner = ObservedOwner>
struct Twin {
    // The definition is registered only when there is both a context and a named law; otherwise it
    // stands alone.
    Twin(const DefinitionFields<T>& fields, std::size_t count, LibContext* context = nullptr, std::size_t run = 2)
        : definition(context && !fields.law.empty() ? registered(*makeDefinition(fields), *context)
                                                    : makeDefinition(fields))
    {
        for (Owner* owner : {&a, &b}) {
            // Id 7 may read and write, id 8 may just read. A test can grant again later to take
            // rights from one owner.
            owner->grant(7, 3);
            owner->grant(8, 1);
        }
        for (std::size_t i = 0; i < count; ++i) {
            // With runs of 2, indices 0 and 1 go to a, 2 and 3 to b, 4 and 5 to a again. A run at
            // least as long as the count leaves every parameter with a.
            Owner& owner = (i / run) % 2 == 0 ? a : b;
            // Each parameter has its own allocation, so the raw pointers collected below stay
            // valid while the vector grows.
            all.push_back(
                std::make_unique<Parameter<T>>(definition.get(), static_cast<std::uint16_t>(i + 1), ownerOf(owner)));
            pointers.push_back(all.back().get());
        }
    }

    void forget()
    {
        a.forget();
        b.forget();
    }

    Outcome outcome(const MemoryStream& stream, std::optional<std::string> failure) const
    {
        Outcome o;
        o.failure = std::move(failure);
        // A write pass reads nothing, so its position falls back to the bytes written. A read pass
        // that fails before its first byte reports the size as well, in the same way for both
        // twins.
        o.position = stream.readPosition() != 0 ? stream.readPosition() : stream.size();
        o.bytes = stream.buffer();
        o.hooks = {a.hooks(), b.hooks()};
        for (const auto& p : all)
            o.values.emplace_back(p->storedValue());
        return o;
    }

    // The owners and the definition are declared before the parameters that point to them, so they
    // are destroyed after them.
    Owner a = newOwner<Owner>(5);
    Owner b = newOwner<Owner>(6);
    std::unique_ptr<ParameterDefinition<T>> definition;
    std::vector<std::unique_ptr<Parameter<T>>> all;
    std::vector<Parameter<T>*> pointers;
};

// An empty result means the run came to its end. Anything not derived from std::exception passes
// through and fails the test.
std::optional<std::string> failureOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& e) {
        return describe(e);
    }
    return std::nullopt;
}

// Each pass runs record by record (writeValue, readValue on each
// parameter) or in one pass (writeValues, readValues).
template <class T, class Owner>
Outcome writePass(Twin<T, Owner>& twin, bool onePass)
{
    MemoryStream s;
    // Clears the calls made while the twin was being filled, so the outcome holds the hooks of
    // this pass alone.
    twin.forget();
    auto failure = failureOf([&] {
        if (onePass)
            Parameter<T>::writeValues(s, twin.pointers);
        else
            for (Parameter<T>* p : twin.pointers)
                p->writeValue(s);
    });
    // Taken after a failure too: the stream lives outside the lambda, so the bytes written before
    // the exception are part of the comparison.
    return twin.outcome(s, failure);
}

template <class T, class Owner>
void readAll(Twin<T, Owner>& twin, ModelStream& s, const GlobalAddress& address, bool onePass)
{
    if (onePass)
        Parameter<T>::readValues(s, twin.pointers, address);
    else
        for (Parameter<T>* p : twin.pointers)
            p->readValue(s, address);
}

template <class T, class Owner>
Outcome readPass(Twin<T, Owner>& twin, const Bytes& input, const GlobalAddress& address, bool onePass)
{
    MemoryStream s;
    // Writing moves the end of the stream and not its read position, so the pass starts at the
    // first of these bytes.
    s.writeRaw(input.data(), static_cast<std::uint32_t>(input.size()));
    twin.forget();
    auto failure = failureOf([&] { readAll(twin, s, address, onePass); });
    return twin.outcome(s, failure);
}

// Builds the reference bytes from the values alone, without a parameter. A float or int record
// takes 5 bytes, a type id and four bytes of value, and the byte counts in the tests below rely on
// that.
template <class T>
Bytes recordsOf(const std::vector<T>& values)
{
    MemoryStream s;
    for (const T& v : values)
        AnyValue(v).write(s);
    return s.buffer();
}

// Enough records that the writer's block fills more than once.
constexpr std::size_t kMany = 2000;

template <class T>
void expectSameWrites(const DefinitionFields<T>& fields, const std::function<T(std::size_t)>& valueAt)
{
    Twin<T> one(fields, kMany);
    Twin<T> pass(fields, kMany);
    for (std::size_t i = 0; i < kMany; ++i) {
        // Both twins get the same values by the same route, so a later difference can come only
        // from the way they are written.
        one.all[i]->setValue(valueAt(i), kAdministratorAddress, {.force = true});
        pass.all[i]->setValue(valueAt(i), kAdministratorAddress, {.force = true});
    }
    const Outcome expected = writePass(one, false);
    EXPECT_FALSE(expected.failure);
    // Each record as the value's own record.
    std::vector<T> stored;
    for (const auto& p : one.all)
        stored.push_back(p->storedValue());
    // Ties the record-by-record pass to bytes made independently, so the twins cannot agree on
    // something wrong. It uses the stored values because a set may change the request: the int
    // case asks for 103903 at index 1999, above its maximum of 100000.
    EXPECT_EQ(expected.bytes, recordsOf(stored));
    EXPECT_EQ(writePass(pass, true), expected);
}

TEST(ValueRecordsInOnePass, WriteTheBytesOfEachRecordInTurnForEveryKindOfValue)
{
    // The values climb from -70 to 9.875 and repeat after 640, inside the limits. At 5 bytes a
    // record, 2000 of them make 10000 bytes.
    expectSameWrites<float>({.min = -80.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.0f}, [](std::size_t i) { return -70.0f + 0.125f * float(i % 640); });
    expectSameWrites<double>({.min = -1e9, .max = 1e9, .defaultValue = 0.0, .step = 0.0}, [](std::size_t i) { return double(i) * -3.25e5; });
    expectSameWrites<int>({.min = -100000, .max = 100000, .defaultValue = 0, .step = 1}, [](std::size_t i) { return int(i) * 97 - 90000; });
    expectSameWrites<unsigned short>({.min = 0, .max = 60000, .defaultValue = 0, .step = 1}, [](std::size_t i) { return static_cast<unsigned short>(i * 31); });
    // Runs through all 201 values from -100 to 100, so the sign has to survive in a single byte.
    expectSameWrites<signed char>({.min = -100, .max = 100, .defaultValue = 0, .step = 1}, [](std::size_t i) { return static_cast<signed char>(int(i % 201) - 100); });
    expectSameWrites<long long>({.min = -(1ll << 60), .max = 1ll << 60, .defaultValue = 0, .step = 1}, [](std::size_t i) { return (1ll << 40) * (static_cast<long long>(i) - 1000); });
    // Counts down from the largest 64-bit value. Most of these numbers have no exact double, so a
    // detour through floating point would change the bytes.
    expectSameWrites<unsigned long long>({.min = 0, .max = ~0ull, .defaultValue = 0, .step = 1}, [](std::size_t i) { return ~0ull - i * 0x10001ull; });
    expectSameWrites<bool>({.min = false, .max = true, .defaultValue = false, .step = false}, [](std::size_t i) { return i % 3 == 0; });
    // Texts take the record-by-record path.
    expectSameWrites<MString>({}, [](std::size_t i) { return MString(std::string(i % 40, 'x')); });
}

TEST(ValueRecordsInOnePass, ReadHooksRunForEveryParameterAndTheirValueIsWritten)
{
    const DefinitionFields<float> fields{.min = -80.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.0f};
    Twin<float> one(fields, 40);
    Twin<float> pass(fields, 40);
    // Only b swaps the value it is asked for, so its records must carry -6.5 while those of a
    // carry what is stored. Of 40 parameters in runs of two, each owner has 20, which gives the
    // counts below.
    for (Twin<float>* t : {&one, &pass})
        t->b.replaceOnGet = [](AnyValue& v) { v = AnyValue(-6.5f); };
    const Outcome expected = writePass(one, false);
    EXPECT_EQ(writePass(pass, true), expected);
    EXPECT_EQ(pass.b.count(Hook::OverrideGet), 20u);
    EXPECT_EQ(pass.a.count(Hook::Read), 20u);
    // A hook that changes the type fails as the single read fails.
    for (Twin<float>* t : {&one, &pass})
        t->b.replaceOnGet = [](AnyValue& v) { v = AnyValue(3); };
    // The first parameter of b is third in line, so the two records of a before it are already
    // written when the int is refused. The one-pass write has to leave those same bytes behind.
    const Outcome refused = writePass(one, false);
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(writePass(pass, true), refused);
}

TEST(ValueRecordsInOnePass, AWriteOnlyParameterIsRefusedAfterTheRecordsBeforeIt)
{
    const DefinitionFields<int> fields{.min = 0, .max = 5000, .defaultValue = 0, .step = 1};
    Twin<int> one(fields, 3000);
    Twin<int> pass(fields, 3000);
    for (Twin<int>* t : {&one, &pass}) {
        for (std::size_t i = 0; i < t->all.size(); ++i)
            t->all[i]->setValue(static_cast<int>(i), kAdministratorAddress, {});
        // Changes this one parameter and not the definition it shares with the others, so a pass
        // that checks the definition's flags alone would miss it.
        t->all[2500]->setFlags(0x10000 | ParameterFlag::WriteOnly, false);
    }
    const Outcome expected = writePass(one, false);
    ASSERT_TRUE(expected.failure);
    // Records 0 to 2499 come before the refusal, 5 bytes each. A one-pass write that gathers
    // records first has to hand them to the stream before it lets the exception out.
    EXPECT_EQ(expected.bytes.size(), 2500u * 5);
    EXPECT_EQ(writePass(pass, true), expected);
}

TEST(ValueRecordsInOnePass, ReadSetsEachValueThroughTheWholeSetPath)
{
    const DefinitionFields<float> fields{.min = -80.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.5f};
    Twin<float> one(fields, 300);
    Twin<float> pass(fields, 300);
    // The hook lowers each value of b by 1, so the twins match only if the one-pass read stores
    // what the hook returns and not what the stream held.
    for (Twin<float>* t : {&one, &pass})
        t->b.rewrite = [](AnyValue& v) { v = AnyValue(v.as<float>() - 1.0f); };
    std::vector<float> values;
    for (std::size_t i = 0; i < 300; ++i)
        values.push_back(-100.0f + 0.3f * float(i)); // below the minimum, off the step, and fine
    const Bytes input = recordsOf(values);
    const Outcome expected = readPass(one, input, kUser, false);
    EXPECT_FALSE(expected.failure);
    EXPECT_EQ(expected.position, input.size());
    EXPECT_EQ(readPass(pass, input, kUser, true), expected);
    // Values that had to be changed to fit still go through the hooks: 300 parameters, half of
    // them with each owner.
    EXPECT_EQ(pass.a.count(Hook::Changed), 150u);
    EXPECT_EQ(pass.b.count(Hook::AboutToChange), 150u);
}

TEST(ValueRecordsInOnePass, ReadIsRefusedWhereTheSingleReadIsRefused)
{
    const DefinitionFields<int> fields{.min = 0, .max = 1000, .defaultValue = 0, .step = 1};
    std::vector<int> values(12);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(i * 10);
    const Bytes input = recordsOf(values);
    struct Case {
        const char* name;
        const GlobalAddress& address;
        std::function<void(Twin<int>&)> arrange;
    };
    // The last two cases give the owners different rights, so a pass that asked one owner and
    // applied the answer to the whole list would differ from the single reads.
    const Case cases[] = {
        {"no rights at all", kStranger, [](Twin<int>&) {}},
        {"read rights only", kReader, [](Twin<int>&) {}},
        {"the second owner refuses", kUser, [](Twin<int>& t) { t.b.grant(7, 1); }},
        {"the first owner refuses, the second grants", kUser, [](Twin<int>& t) { t.a.grant(7, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Twin<int> one(fields, values.size());
        Twin<int> pass(fields, values.size());
        c.arrange(one);
        c.arrange(pass);
        // The single reads define the right outcome. Whether they throw, and what they have set by
        // then, is taken as found and must be matched.
        const Outcome expected = readPass(one, input, c.address, false);
        EXPECT_EQ(readPass(pass, input, c.address, true), expected);
    }
}

TEST(ValueRecordsInOnePass, BadRecordsFailAsTheSingleReadFails)
{
    const DefinitionFields<float> fields{.min = -80.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.0f};
    const Bytes good = recordsOf(std::vector<float>(6, 2.5f));
    // Keeps the first good records, at 5 bytes each, and puts the bad bytes in place of the rest.
    // Three int records after three good ones give 30 bytes, the same length as valid input, so
    // only the type id gives them away.
    const auto spliced = [&](std::size_t at, const Bytes& bad) {
        Bytes b(good.begin(), good.begin() + static_cast<long>(at * 5));
        b.insert(b.end(), bad.begin(), bad.end());
        return b;
    };
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"an Int32 record among Float32 records", spliced(3, recordsOf(std::vector<int>{4, 4, 4}))},
        {"a Float64 record", spliced(2, recordsOf(std::vector<double>{1.0, 2.0, 3.0, 4.0}))},
        {"a text record", spliced(4, recordsOf(std::vector<MString>{MString("abc"), MString("d")}))},
        {"an unknown type id", spliced(1, Bytes{0x63, 0, 0, 0, 0})},
        {"the stream ends inside a value", spliced(5, Bytes{6, 0x40})},
        {"the stream ends before a type id", spliced(4, Bytes{})},
        {"the stream is empty", Bytes{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Twin<float> one(fields, 6);
        Twin<float> pass(fields, 6);
        const Outcome expected = readPass(one, c.input, kUser, false);
        // Makes sure the case really fails, since two passes that both succeeded would also
        // compare equal.
        EXPECT_TRUE(expected.failure);
        EXPECT_EQ(readPass(pass, c.input, kUser, true), expected);
    }
}

TEST(ValueRecordsInOnePass, RecordsTooDeepInsideOtherRecordsAreRefusedAlike)
{
    const DefinitionFields<bool> fields{.min = false, .max = true, .defaultValue = false, .step = false};
    const Bytes input = recordsOf(std::vector<bool>{true, false, true});
    Twin<bool> one(fields, 3);
    Twin<bool> pass(fields, 3);
    // Uses up the whole nesting depth of the stream, so the next record that opens a level is
    // refused. The guards are declared after the stream and are released before it goes away, and
    // the run happens while they are all held.
    const auto nested = [](const std::function<Outcome(MemoryStream&)>& run) {
        MemoryStream holder;
        std::vector<std::unique_ptr<ModelStream::NestingGuard>> guards;
        for (unsigned i = 0; i < ModelStream::kMaxNesting; ++i)
            guards.push_back(std::make_unique<ModelStream::NestingGuard>(holder));
        return run(holder);
    };
    const auto read = [&](Twin<bool>& t, bool onePass) {
        return nested([&](MemoryStream& s) {
            s.writeRaw(input.data(), static_cast<std::uint32_t>(input.size()));
            auto failure = failureOf([&] { readAll(t, s, kUser, onePass); });
            // The outcome has to be taken in here, because the stream ends with the call to
            // nested.
            return t.outcome(s, failure);
        });
    };
    const Outcome expected = read(one, false);
    EXPECT_TRUE(expected.failure);
    EXPECT_EQ(read(pass, true), expected);
}

// Owners that declare they have no hooks against owners whose hooks do
// nothing: the same bytes, values, positions and failures, whichever way
// the records go, while not one hook of theirs is called, and the owners
// that have hooks still hear every call.
using QuietTwin = Twin<float, RecordingOwner>;

struct QuietCase {
    const char* name;
    const char* law;
    float step;
    std::uint32_t flags = 0x10000;
    // The value 7 means enabled with both end labels in use; 1 keeps it enabled without the
    // labels, and 6 keeps the labels but disables it.
    std::uint16_t instanceFlags = 7;
    // Runs on every twin of a case after it is built and before its passes, so all of them start
    // from the same state.
    std::function<void(QuietTwin&)> arrange = [](QuietTwin&) {};
    std::size_t badAt = 0; // an Int32 record replaces this one when not 0
};

// The reference is a twin with hooks, driven record by record. Owners that declare no hooks must
// match it in both ways of passing, and a second hooked twin must match it in one pass, calls
// included.
void expectQuietOwnersAlike(const QuietCase& c, LibContext& context, std::size_t run)
{
    SCOPED_TRACE(std::string(c.name) + ", runs of " + std::to_string(run));
    constexpr std::size_t kCount = 300;
    const DefinitionFields<float> fields{.min = -80.0f, .max = 10.0f, .defaultValue = 0.0f, .step = c.step,
                                         .law = c.law, .name = "gain", .flags = c.flags,
                                         .instanceFlags = c.instanceFlags};
    std::vector<float> values;
    // The values rise from -100 in steps of 0.37. The last two, 10.26 and 10.63, are the ones
    // above the maximum of 10.
    for (std::size_t i = 0; i < kCount; ++i)
        values.push_back(-100.0f + 0.37f * float(i)); // below the minimum, off the step, above the maximum
    Bytes input = recordsOf(values);
    if (c.badAt != 0) {
        const Bytes bad = recordsOf(std::vector<int>{4});
        // An int record has the same 5 bytes as the float record it overwrites, so the records
        // after it keep their places. For index 41 it starts at byte 205.
        std::copy(bad.begin(), bad.end(), input.begin() + static_cast<long>(c.badAt * 5));
    }
    // Takes a copy, so the recorded hooks of the reference stay intact for the last comparison.
    const auto withoutHooks = [](Outcome o) {
        o.hooks.clear();
        return o;
    };
    QuietTwin hooked(fields, kCount, &context, run);
    if (*c.law != '\0') {
        // Compares addresses: the definition must use the very law held by the registry. If the
        // lookup fell back to another law, the case would still pass without testing what its name
        // says.
        EXPECT_EQ(static_cast<const ControlLawBase*>(&hooked.definition->getControlLaw()),
                  &context.controlLawRegistry().find(c.law));
    }
    c.arrange(hooked);
    const Outcome expected = readPass(hooked, input, kUser, false);
    // Writes out what the read has just stored, so the two passes must keep this order on every
    // twin. After a failed read it covers a set that is partly updated.
    const Outcome expectedWrite = writePass(hooked, false);
    if (!expected.failure) {
        // Shows that the reference does call hooks. If it did not, leaving them out would prove
        // nothing.
        EXPECT_GT(hooked.a.count(Hook::OverrideGet), 0u);
    }
    for (const bool onePass : {false, true}) {
        QuietTwin quiet(fields, kCount, &context, run);
        // The owners have to declare this before any pass runs, because the passes decide by it
        // whether to call them.
        quiet.a.declareMissing(ParameterOwner::kNoHooks);
        quiet.b.declareMissing(ParameterOwner::kNoHooks);
        c.arrange(quiet);
        EXPECT_EQ(withoutHooks(readPass(quiet, input, kUser, onePass)), withoutHooks(expected)) << onePass;
        EXPECT_EQ(withoutHooks(writePass(quiet, onePass)), withoutHooks(expectedWrite)) << onePass;
        for (const RecordingOwner* owner : {&quiet.a, &quiet.b})
            EXPECT_TRUE(owner->calls.empty()) << onePass;
    }
    // The hooked twin read in one pass still calls every hook in turn.
    QuietTwin again(fields, kCount, &context, run);
    c.arrange(again);
    EXPECT_EQ(readPass(again, input, kUser, true), expected);
}

TEST(ValueRecordsInOnePass, OwnersWithoutHooksSkipThemAndNothingElseChanges)
{
    LibContext context;
    // The named laws have to be in the registry before a definition asks for them.
    context.controlLawRegistry().registerBuiltInLaws(&context);
    // A linear law whose low end reads as "Off" at -90.
    context.controlLawRegistry().registerLaw(
        std::make_unique<ControlLaw<float>>(UnitsNone(), -1000.0f, 1000.0f, OutValue<float>(-90.0f, "Off")),
        "velmor.test.offgain");
    // Changes parameters 0, 3, 6 and so on, which breaks up the stretches of identical neighbours
    // within one owner. The inner function keeps its own copy of the change, as the argument is
    // gone by the time it runs.
    const auto everyThird = [](const std::function<void(Parameter<float>&)>& change) {
        return [change](QuietTwin& t) {
            for (std::size_t i = 0; i < t.all.size(); i += 3)
                change(*t.all[i]);
        };
    };
    const QuietCase cases[] = {
        {"the default law", "", 0.0f},
        {"a linear law with a low label", "velmor.test.offgain", 0.0f},
        {"the low label unused", "velmor.test.offgain", 0.0f, 0x10000, 1},
        {"a step law without a step", "velmor.common.float", 0.0f},
        {"a step law snapping to 0.5", "velmor.common.float", 0.5f},
        {"a law with a label and a curve", "velmor.common.powergain", 0.0f},
        {"read-only parameters", "", 0.0f, 0x10000 | ParameterFlag::ReadOnly},
        {"sensor parameters go unclamped", "", 0.0f, 0x10000 | ParameterFlag::Sensor},
        {"disabled parameters", "", 0.0f, 0x10000, 6},
        {"inactive owners take values unclamped", "", 0.0f, 0x10000, 7,
         [](QuietTwin& t) { t.a.active = t.b.active = false; }},
        {"a synchronizing owner", "", 0.0f, 0x10000, 7,
         [](QuietTwin& t) { t.b.safeMode = ParameterOwner::kSafeModeSynchronizing; }},
        {"parameters with limits of their own", "velmor.common.float", 0.0f, 0x10000, 7,
         everyThird([](Parameter<float>& p) { p.setMin(-20.0f); })},
        {"const parameters among others", "", 0.0f, 0x10000, 7,
         everyThird([](Parameter<float>& p) { p.setFlags(0x10000 | ParameterFlag::Const, false); })},
        {"an Int32 record inside a run", "", 0.0f, 0x10000, 7, [](QuietTwin&) {}, 41},
    };
    // Runs of 2 change owner all the time, runs of 7 do not divide the 300 evenly, and a run of
    // 1000 is longer than the list and gives one owner everything.
    for (const QuietCase& c : cases)
        for (const std::size_t run : {std::size_t{2}, std::size_t{7}, std::size_t{1000}})
            expectQuietOwnersAlike(c, context, run);
}

// Parameters of owners without hooks are written in runs that end where
// the owner, the override or the definition changes: a mixed list, long
// enough that runs cross the writer's block, against writeValue on each in
// turn. Among them: parameters of an owner with hooks, parameters with an
// override, of another definition, of a polled sensor definition, and a
// write-only one (by its definition or by its override) in the middle of a
// run, which leaves exactly the records before it.
struct MixedSet {
    enum Kind { Plain, Overridden, Other, Polled, WriteOnlyDefinition, WriteOnlyOverride };

    MixedSet(LibContext& context, const std::function<Kind(std::size_t)>& kindAt,
             const std::function<int(std::size_t)>& ownerAt)
        : plain(makeDefinition(DefinitionFields<float>{.min = -80.0f, .max = 10.0f, .defaultValue = 0.0f,
                                                       .step = 0.0f}, &context)),
          other(makeDefinition(DefinitionFields<float>{.min = -40.0f, .max = 40.0f, .defaultValue = 0.0f,
                                                       .step = 0.0f}, &context)),
          polled(makeDefinition(DefinitionFields<float>{.min = -80.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.0f,
                                                        .law = "", .name = "gain",
                                                        .flags = 0x10000 | ParameterFlag::Sensor | ParameterFlag::Poll},
                                &context)),
          writeOnly(makeDefinition(
              DefinitionFields<float>{.min = -80.0f, .max = 10.0f, .defaultValue = 0.0f, .step = 0.0f, .law = "",
                                      .name = "gain", .flags = 0x10000 | ParameterFlag::WriteOnly},
              &context))
    {
        // All three owners get the same rights and context, so the declared lack of hooks is the
        // one thing that sets a and b apart from the third.
        for (RecordingOwner* owner : {&a, &b, &hooked}) {
            owner->grant(7, 3);
            owner->context = &context;
        }
        a.declareMissing(ParameterOwner::kNoHooks);
        b.declareMissing(ParameterOwner::kNoHooks);
        RecordingOwner* const owners[] = {&a, &b, &hooked};
        // The kind and the owner depend on the index alone, so two sets built from the same
        // functions are identical. The owner function has to return 0, 1 or 2, as it indexes the
        // array above.
        for (std::size_t i = 0; i < kCount; ++i) {
            const Kind kind = kindAt(i);
            // Both override kinds start from the plain definition and differ through changes made
            // to the parameter itself further down.
            const ParameterDefinition<float>* definition = kind == Other ? other.get()
                                                           : kind == Polled ? polled.get()
                                                           : kind == WriteOnlyDefinition ? writeOnly.get()
                                                                                         : plain.get();
            all.push_back(std::make_unique<Parameter<float>>(definition, static_cast<std::uint16_t>(i + 1),
                                                             owners[ownerAt(i)]));
            Parameter<float>& p = *all.back();
            // The value is set before the override is applied, so it goes through the limits and
            // flags of the definition.
            p.setValue(-70.0f + 0.125f * float(i % 640), kAdministratorAddress, {.force = true});
            if (kind == Overridden)
                p.setMax(5.0f);
            else if (kind == WriteOnlyOverride)
                p.setFlags(0x10000 | ParameterFlag::WriteOnly, false);
            pointers.push_back(&p);
        }
    }

    Outcome write(bool onePass)
    {
        MemoryStream s;
        // Building the set already called the setters, so the calls recorded then are dropped
        // before the pass.
        for (RecordingOwner* owner : {&a, &b, &hooked})
            owner->forget();
        Outcome o;
        o.failure = failureOf([&] {
            if (onePass)
                Parameter<float>::writeValues(s, pointers);
            else
                for (Parameter<float>* p : pointers)
                    p->writeValue(s);
        });
        // The values stay empty in this outcome, since writing is what is compared here: bytes,
        // hooks and failure.
        o.position = s.size();
        o.bytes = s.buffer();
        o.hooks = {a.hooks(), b.hooks(), hooked.hooks()};
        return o;
    }

    static constexpr std::size_t kCount = 3000;
    RecordingOwner a{5};
    RecordingOwner b{6};
    RecordingOwner hooked{7};
    std::unique_ptr<ParameterDefinition<float>> plain, other, polled, writeOnly;
    std::vector<std::unique_ptr<Parameter<float>>> all;
    std::vector<Parameter<float>*> pointers;
};

TEST(ValueRecordsInOnePass, RunsWithoutHooksEndWhereTheOwnerTheOverrideOrTheDefinitionChanges)
{
    LibContext context;
    context.controlLawRegistry().registerBuiltInLaws(&context);
    // Polled parameters take their value from here. A constant makes both sets write the same
    // number however often and in whatever order they ask.
    context.sensorValueSource = [] { return 0.25; };
    // Long runs of the first owner, broken by short runs of the second and
    // of the owner with hooks.
    const auto ownerAt = [](std::size_t i) { return i % 1100 < 1000 ? 0 : i % 1100 < 1050 ? 1 : i % 2 == 0 ? 2 : 0; };
    const auto mixed = [](std::size_t writeOnlyAt, MixedSet::Kind writeOnlyKind) {
        // Captures by value because the returned function outlives this call. The write-only index
        // is tested first, so it wins when another pattern falls on the same place.
        return [=](std::size_t i) {
            if (i == writeOnlyAt)
                return writeOnlyKind;
            if (i % 397 == 5)
                return MixedSet::Overridden;
            if (i % 211 == 7 || i % 211 == 8)
                return MixedSet::Other;
            if (i % 293 == 11)
                return MixedSet::Polled;
            return MixedSet::Plain;
        };
    };
    // In the first case the index equals the count and is never reached. 2500 is 300 into the
    // third cycle of owners, in the middle of a long run of a. 4096 / 5 gives 819, so 4095 bytes
    // come before that refusal, one short of a full block.
    const struct {
        const char* name;
        std::size_t writeOnlyAt;
        MixedSet::Kind kind;
    } cases[] = {
        {"no write-only parameter", MixedSet::kCount, MixedSet::Plain},
        {"a write-only definition inside a run", 2500, MixedSet::WriteOnlyDefinition},
        {"a write-only override inside a run", 2500, MixedSet::WriteOnlyOverride},
        {"a write-only definition right after a block's worth of records", 4096 / 5, MixedSet::WriteOnlyDefinition},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixedSet one(context, mixed(c.writeOnlyAt, c.kind), ownerAt);
        MixedSet pass(context, mixed(c.writeOnlyAt, c.kind), ownerAt);
        const Outcome expected = one.write(false);
        EXPECT_EQ(expected.failure.has_value(), c.writeOnlyAt < MixedSet::kCount);
        // A refusal leaves exactly the records before it: 12500 bytes for index 2500, and 15000
        // when nothing is refused.
        EXPECT_EQ(expected.bytes.size(), std::min(c.writeOnlyAt, MixedSet::kCount) * 5);
        // The owner with hooks first appears at index 1050. The case that stops at 819 does not
        // get that far, so its count would be 0.
        if (c.writeOnlyAt > 1100) {
            EXPECT_GT(one.hooked.count(Hook::OverrideGet), 0u);
        }
        EXPECT_EQ(pass.write(true), expected);
        // The list also holds parameters with overrides, other definitions and polled values, and
        // for none of them may the pass call an owner that declared no hooks.
        EXPECT_TRUE(pass.a.calls.empty());
        EXPECT_TRUE(pass.b.calls.empty());
    }
}

} // namespace parameter_value_records_test
} // namespace XModel
