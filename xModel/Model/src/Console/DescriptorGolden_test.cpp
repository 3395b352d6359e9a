/*
 * Pins the JSON text of QuintrelDescriptorWriter, first for a whole model and then for single
 * default values. The writer reuses the last parameter descriptor made on a thread when the next
 * fields match. The second test therefore sets values that compare equal but print differently
 * side by side, where a wrong reuse would show.
 */
#include "Console/testsupport/DescriptorGolden.h"
#include "Console/testsupport/EveryKindModel.h"

#include "Console/QuintrelDescriptorWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace XModel {
namespace {

// The descriptor of a model with every kind of parameter, object and array
// is kept byte for byte: clients compare descriptor texts, and a faster
// writer must not move a single character.
TEST(DescriptorGolden, EveryFormIsKeptByteForByte)
{
    testsupport::EveryKindModel model;
    // Both flags in all four combinations: nows picks the compact writer, and use_ turns a member
    // name such as ".kind" into "_kind".
    const struct {
        bool nows;
        bool use_;
        const char* golden;
    } cases[] = {
        {true, false, testsupport::kGoldenCompact},
        {false, false, testsupport::kGoldenStyled},
        {true, true, testsupport::kGoldenCompactUse},
        {false, true, testsupport::kGoldenStyledUse},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model.descriptor(c.nows, c.use_), c.golden) << "nows " << c.nows << " use_ " << c.use_;
    }
}

// Parameters whose fields compare equal but write differently: each keeps
// its own text, whichever was described before it.
struct NearlyEqualFields : testsupport::KindDefinitions, testsupport::ConsoleFixture, ::testing::Test {
    void add(ModelObject& owner, std::uint16_t index, double defaultValue)
    {
        auto definition =
            testsupport::makeDefinition(testsupport::DefinitionFields<double>{.min = -1.0, .max = 1.0,
                                                                              .defaultValue = defaultValue,
                                                                              .step = 0.5});
        auto p = std::make_unique<Parameter<double>>(definition.get(), index, &owner);
        const std::string name = "p" + std::to_string(index);
        p->setName(name);
        owner.addParameter(p.get(), name);
        p.release();
        // The parameter was built with the definition's plain pointer, so the definition must
        // outlive it. It is held in KindDefinitions, the first base, which is destroyed after the
        // fixture.
        held.push_back(std::shared_ptr<ParameterDefinition<double>>(std::move(definition)));
    }
};

TEST_F(NearlyEqualFields, SignedZerosAndNaNsKeepTheirOwnTexts)
{
    ModelObject& owner = child(top(), "Zeros");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each neighbour tests one decision: 0.0 to -0.0 must not reuse, -0.0 to -0.0 may, and a NaN
    // never equals the one before, so it is described afresh.
    const double defaults[] = {0.0, -0.0, -0.0, 0.0, nan, nan, 0.5};
    for (std::uint16_t i = 0; i < std::size(defaults); ++i)
        add(owner, i, defaults[i]);
    QuintrelDescriptorWriter writer(context.get(), true, false);
    writer.writeObject(owner, kAdministratorAddress);
    std::string text;
    writer.toString(text);
    const char* expected[] = {"0.0", "-0.0", "-0.0", "0.0", "null", "null", "0.5"};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // The names start at p0, so the object is not taken for an array and its parameters stay
        // named. The key relies on compact output and on sorted members, with ".default" third.
        const std::string key = "\"p" + std::to_string(i) + "\":{\".access\":\"rw\",\".class\":\"\",\".default\":";
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.compare(at + key.size(), std::strlen(expected[i]), expected[i]), 0)
            << i << ": " << text.substr(at, 120);
    }
}

} // namespace
} // namespace XModel
