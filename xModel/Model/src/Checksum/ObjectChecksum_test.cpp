/*
 * Tests which values enter an object's checksum, in what order, and which hash is chosen.
 * ChecksumTree builds three levels with one known value each, plus four parameters that the
 * default mask leaves out. The tests compare the written bytes with a stream built by hand, and
 * the digests with known results or with hashes computed directly from the same bytes.
 */
#include "Checksum/ObjectChecksum.h"

#include "Hash/HashAlgorithm.h"
#include "Structure/testsupport/TreeTesting.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::DefinitionFields;
using testsupport::makeDefinition;
using testsupport::registered;

// The top object with "Level", a child "Mixer" with "Gain" and a grandchild
// "Bus" with "Trim", and one excluded parameter of each excluded flag on
// the mixer.
struct ChecksumTree : testsupport::TreeTesting {
    // Members are initialised in the order they are declared, so mixer must stay declared above
    // bus and gain, which are built on it.
    ChecksumTree()
        : mixer(child(top(), "Mixer")), bus(child(mixer, "Bus")), level(parameter(top(), 0, "Level")),
          gain(parameter(mixer, 0, "Gain")), trim(parameter(bus, 0, "Trim"))
    {
        const std::uint32_t flags[] = {ParameterFlag::Sensor, ParameterFlag::ReadOnly, ParameterFlag::WriteOnly,
                                       ParameterFlag::NotSynchronized};
        // Index 0 on the mixer is already taken by "Gain".
        std::uint16_t index = 1;
        // One flag per parameter, so that each bit of the mask is tested by itself.
        for (std::uint32_t flag : flags) {
            DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                           .law = "velmor.common.float"};
            fields.flags = flag;
            definitions.push_back(registered(*makeDefinition(fields), *context));
            auto p = std::make_unique<Parameter<float>>(definitions.back().get(), index, &mixer);
            p->setName("Excluded" + std::to_string(index));
            mixer.addParameter(p.get(), p->getName());
            // Ownership is given up only after addParameter has returned, so a throw there still
            // frees the parameter. The excluded list holds plain pointers for later sets.
            excluded.push_back(p.release());
            ++index;
        }
        // Three different values, so a wrong order in the stream changes the bytes.
        level.setValue(1.5f, kAdministratorAddress, {});
        gain.setValue(2.5f, kAdministratorAddress, {});
        trim.setValue(3.5f, kAdministratorAddress, {});
    }

    static std::string hex(const AnyValue& digest)
    {
        std::string out;
        const char* digits = "0123456789abcdef";
        for (unsigned char byte : digest.as<MBlock>()) {
            // High half first: the byte 0xd4 becomes "d4".
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
        return out;
    }

    std::vector<std::unique_ptr<ParameterDefinition<float>>> definitions;
    ModelObject& mixer;
    ModelObject& bus;
    Parameter<float>& level;
    Parameter<float>& gain;
    Parameter<float>& trim;
    std::vector<Parameter<float>*> excluded;
};

TEST(ObjectChecksum, ValuesAreWrittenParentFirstDepthFirstAndExcludedFlagsLeftOut)
{
    ChecksumTree tree;
    MemoryStream written;
    writeChecksumValues(written, tree.top(), kChecksumExcludedFlags);

    MemoryStream expected;
    // Parent, child, grandchild: the order the walk must give. Equal buffers also prove that none
    // of the four excluded values was written.
    for (float value : {1.5f, 2.5f, 3.5f})
        AnyValue(value).write(expected);
    EXPECT_EQ(written.buffer(), expected.buffer());

    // With write-only values alone left out (the administrator cannot read
    // them), the mixer's other three come after "Gain" and before the
    // child's "Trim".
    MemoryStream all;
    writeChecksumValues(all, tree.top(), ParameterFlag::WriteOnly);
    // Three plain values and three of the four flagged ones remain, each a type byte and a 4-byte
    // float: 6 times 5 is 30 bytes.
    EXPECT_EQ(all.size(), 6u * 5u);
    // The last five bytes must be "Trim" in both streams, which shows that the mixer's own
    // parameters all come before its child's.
    EXPECT_EQ(std::vector<unsigned char>(all.buffer().end() - 5, all.buffer().end()),
              std::vector<unsigned char>(expected.buffer().end() - 5, expected.buffer().end()));
}

TEST(ObjectChecksum, AnObjectWithOnlyExcludedValuesHashesTheEmptyInput)
{
    ChecksumTree tree;
    tree.top().removeChild(tree.mixer.getObjectId(), false);
    ModelObject& lone = tree.child(tree.top(), "Lone");
    DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                   .law = "velmor.common.float"};
    // Two flags on one parameter: a single bit shared with the mask is enough to leave it out.
    fields.flags = ParameterFlag::ReadOnly | ParameterFlag::Sensor;
    auto definition = registered(*makeDefinition(fields), *tree.context);
    auto p = std::make_unique<Parameter<float>>(definition.get(), 0, &lone);
    lone.addParameter(p.get(), "Meter");
    p.release();

    // With no bytes to hash, FNV-1a returns its 32-bit start value, and MD5 its well-known digest
    // of the empty input.
    EXPECT_EQ(ChecksumTree::hex(checksumStream(lone, "fnv1a", kChecksumExcludedFlags)), "811c9dc5");
    EXPECT_EQ(ChecksumTree::hex(checksumStream(lone, "", kChecksumExcludedFlags)),
              "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(ObjectChecksum, OnlyTheExactNameSelectsFnv1a)
{
    ChecksumTree tree;
    MemoryStream values;
    writeChecksumValues(values, tree.top(), kChecksumExcludedFlags);
    Hashmd5 md5;
    const auto expectedMd5 = md5.digest(values.data(), values.size());
    // Other case, a trailing space, a shortened name and the empty text all have to end in MD5.
    for (const char* name : {"FNV1A", "fnv1a ", "md5", "", "fnv"}) {
        const AnyValue digest = checksumStream(tree.top(), name, kChecksumExcludedFlags);
        const MBlock& bytes = digest.as<MBlock>();
        // Stops the test on a wrong size, because std::equal below reads as many expected bytes as
        // the digest has.
        ASSERT_EQ(bytes.size(), 16u) << name;
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expectedMd5.begin())) << name;
    }
    const AnyValue fnv = checksumStream(tree.top(), "fnv1a", kChecksumExcludedFlags);
    const std::uint32_t h = Hashfnv1a::hash(values.data(), values.size());
    // The block holds the hash with its high byte first: 0x811c9dc5 would be stored as 81 1c 9d
    // c5.
    const unsigned char expectedFnv[4] = {static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
                                          static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h)};
    EXPECT_EQ(fnv.as<MBlock>(), MBlock(expectedFnv, 4));
    // The Base64 text a host sees: 8 characters, 24 for MD5.
    EXPECT_EQ(fnv.toString().size(), 8u);
    // Base64 turns each started group of 3 bytes into 4 characters: 4 bytes make 2 groups and 8
    // characters, 16 bytes make 6 groups and 24.
    EXPECT_EQ(checksumStream(tree.top(), "FNV1A", kChecksumExcludedFlags).toString().size(), 24u);
}

TEST(ObjectChecksum, AGrandchildsValueChangesTheDigestAndAnExcludedOneDoesNot)
{
    ChecksumTree tree;
    const std::string before = ChecksumTree::hex(checksumStream(tree.top(), "md5", kChecksumExcludedFlags));
    // All four move from their default of 1 to 9, and the digest must not notice.
    for (Parameter<float>* p : tree.excluded)
        p->setValue(9.0f, kAdministratorAddress, {.force = true});
    EXPECT_EQ(ChecksumTree::hex(checksumStream(tree.top(), "md5", kChecksumExcludedFlags)), before);
    // "Trim" lies two levels below the top, so a changed digest shows that the walk goes past the
    // direct children.
    tree.trim.setValue(4.0f, kAdministratorAddress, {});
    EXPECT_NE(ChecksumTree::hex(checksumStream(tree.top(), "md5", kChecksumExcludedFlags)), before);
}

} // namespace
} // namespace XModel
