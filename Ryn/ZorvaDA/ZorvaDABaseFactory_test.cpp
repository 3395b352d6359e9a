#include "Ryn/ZorvaDA/ZorvaDABaseFactory.h"

#include "DeviceAbstraction/DAParameterBase.h"
#include "Exceptions/ModelExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every type the platform's factory registers, in its order.
const std::vector<std::string> kPlatformTypes = {
    "KelZorvaAGCDA",          "KelZorvaBiQuadEqualizerDA", "KelZorvaBiQuadParameterDA", "KelZorvaClockingDA",
    "KelZorvaCompressorDA",   "KelZorvaCrossoverDA",       "KelZorvaDanteDA",           "KelZorvaDanteRxDA",
    "KelZorvaDanteTxDA",      "DelayCompDA",               "KelZorvaDelayDA",           "KelZorvaDuckerDA",
    "KelZorvaExpanderDA",     "KelZorvaEconomyLevelDA",    "KelZorvaFirFilterDA",       "KelZorvaGateDA",
    "KelZorvaGPIDA",          "KelZorvaGPODA",             "KelZorvaIIRFilterDA",       "KelZorvaLevelMonitorDA",
    "KelZorvaMatrixMixerDA",  "KelZorvaMuteDA",            "KelZorvaNoiseGeneratorDA",  "KelZorvaPhaseFilterDA",
    "KelZorvaProEqualizerDA", "KelZorvaGraphicEqualizerDA", "KelZorvaRouterDA",         "KelZorvaSweepGeneratorDA",
    "KelZorvaSystemDA",       "KelZorvaToneGeneratorDA",   "KelZorvaVolumeDA",          "KelZorvaLimiterDA",
    "KelZorvaVoipDA",         "KelZorvaAecDA",             "KelZorvaMixerDA",           "KelZorvaAutoMixerDA",
    "KelZorvaEthernetTriggerDA", "KelZorvaPerformanceDA",  "VoipDeviceConfigurationDA", "KelZorvaLocateDA",
};

TEST(ZorvaDABaseFactory, TableHoldsThePlatformTypesInOrder)
{
    std::vector<std::string> rows;
    for (const zorva::PlatformDeclaration& row : zorva::platformDeclarations()) {
        rows.push_back(row.typeName);
        EXPECT_EQ(row.make()->getName(), row.typeName) << "a row makes the declaration it names";
    }
    EXPECT_EQ(rows, kPlatformTypes);
    EXPECT_EQ(kPlatformTypes.size(), 40u);
}

TEST(ZorvaDABaseFactory, KnowsThePlatformTypesBesideTheSystemOnes)
{
    zorva::ZorvaDABaseFactory factory;
    XModel::DeviceAbstractionFactory plain;
    for (const std::string& type : kPlatformTypes) {
        EXPECT_TRUE(factory.hasInterface(type)) << type;
        EXPECT_FALSE(plain.hasInterface(type)) << type;
    }
    struct Case {
        const char* type;
        bool platform;
        bool plain;
    };
    const Case cases[] = {
        {"Sink", true, true},
        {"SystemSources", true, true},
        {"DelayCompDA", true, false},
        {"KelZorvaGateDA", true, false},
        {"KelZorvaAdderDA", false, false},
        {"SplitterDA", false, false},
        {"KelMediaPlayerDA", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(factory.hasInterface(c.type), c.platform) << c.type;
        EXPECT_EQ(plain.hasInterface(c.type), c.plain) << c.type;
    }
}

TEST(ZorvaDABaseFactory, TypesLeftOutCannotBeCreated)
{
    zorva::ZorvaDABaseFactory factory;
    for (const char* type : {"KelZorvaAdderDA", "SplitterDA", "KelMediaPlayerDA"}) {
        try {
            factory.create(type, "x");
            ADD_FAILURE() << type << " was created";
        } catch (const XModel::BadDeviceAbstractionTypeException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Unknown device abstraction type = ") + type);
        }
    }
}

TEST(ZorvaDABaseFactory, CreatesPlatformTypesAsBaseAbstractions)
{
    zorva::ZorvaDABaseFactory factory;
    const auto trigger = factory.create("KelZorvaEthernetTriggerDA", 3, "trigger", nullptr, nullptr, {});
    EXPECT_EQ(trigger->getTypeName(), "KelZorvaEthernetTriggerDA");
    EXPECT_TRUE(trigger->getParameters(0).empty());
    EXPECT_TRUE(trigger->getProperties().empty());

    const auto gate = factory.create("KelZorvaGateDA", 2, "gate", nullptr, nullptr, {});
    EXPECT_EQ(gate->getTypeName(), "KelZorvaGateDA");
    EXPECT_EQ(gate->getParameter(0).getName(), "p_threshold");
    EXPECT_EQ(gate->parameterId("p_open"), 10u);

    const auto voip = factory.create("KelZorvaVoipDA", 4, "voip", nullptr, nullptr, {});
    const std::vector<XModel::DAParameterBase*> all = voip->getParameters(0);
    ASSERT_EQ(all.size(), 66u);
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]->getId(), i);
    const auto aec = factory.create("KelZorvaAecDA", 5, "aec", nullptr, nullptr, {});
    EXPECT_THROW(aec->getParameter(6), XModel::BadDAParameterException);
    EXPECT_EQ(aec->getParameter(7).getName(), "p_erl");
}

} // namespace
