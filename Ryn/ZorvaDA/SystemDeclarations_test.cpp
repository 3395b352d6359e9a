#include "Ryn/ZorvaDA/SystemDeclarations.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

namespace {

using XModel::AnyValue;
using XModel::DeviceAbstraction;

TEST(ZorvaSystemDeclarations, EachCarriesItsTypeNameAndTable)
{
    struct Row {
        std::unique_ptr<XModel::DeviceAbstractionInterface> d;
        const char* type;
        std::size_t definitions;
        std::size_t settings;
    };
    std::vector<Row> rows;
    rows.push_back({std::make_unique<zorva::DA_KelZorvaClockingInterface>(), "KelZorvaClockingDA", 2, 2});
    rows.push_back({std::make_unique<zorva::DA_KelZorvaDanteInterface>(), "KelZorvaDanteDA", 1, 1});
    rows.push_back({std::make_unique<zorva::DA_KelZorvaDanteRxInterface>(), "KelZorvaDanteRxDA", 0, 7});
    rows.push_back({std::make_unique<zorva::DA_KelZorvaDanteTxInterface>(), "KelZorvaDanteTxDA", 0, 6});
    rows.push_back({std::make_unique<zorva::DA_KelZorvaGPIInterface>(), "KelZorvaGPIDA", 1, 2});
    rows.push_back({std::make_unique<zorva::DA_KelZorvaGPOInterface>(), "KelZorvaGPODA", 1, 2});
    rows.push_back({std::make_unique<zorva::DA_KelZorvaLocateInterface>(), "KelZorvaLocateDA", 2, 1});
    rows.push_back({std::make_unique<zorva::DA_KelZorvaPerformanceInterface>(), "KelZorvaPerformanceDA", 14, 0});
    rows.push_back({std::make_unique<zorva::DA_KelZorvaSystemInterface>(), "KelZorvaSystemDA", 3, 0});
    rows.push_back(
        {std::make_unique<zorva::DA_VoipDeviceConfigurationInterface>(), "VoipDeviceConfigurationDA", 0, 24});
    for (const Row& r : rows) {
        EXPECT_EQ(r.d->getName(), r.type);
        EXPECT_EQ(r.d->definitions().size(), r.definitions) << r.type;
        EXPECT_EQ(r.d->properties.size(), r.settings) << r.type;
    }
    zorva::DA_KelZorvaGPIInterface gpi;
    EXPECT_EQ(gpi.definitions().at(0)->flags, 1u) << "GPI voltage is read from the device";
    zorva::DA_KelZorvaGPOInterface gpo;
    EXPECT_EQ(gpo.definitions().at(0)->flags, 0u);
}

TEST(ZorvaSystemDeclarations, GpiVoltageFollowsItsCount)
{
    zorva::DA_KelZorvaGPIInterface gpi;
    DeviceAbstraction da(0, "gpi", gpi, nullptr);
    EXPECT_EQ(da.getProperty("count", AnyValue()).toDouble(), 0.0);
    da.resizeParameters();
    EXPECT_EQ(da.getParameter(0).getCount(), 1u) << "0 counts as 1";
    da.setProperty("count", AnyValue(8u));
    da.resizeParameters();
    EXPECT_EQ(da.getParameter(0).getCount(), 8u);
}

TEST(ZorvaSystemDeclarations, PerformanceGridsAreDspsByObjects)
{
    zorva::DA_KelZorvaPerformanceInterface perf;
    DeviceAbstraction da(0, "perf", perf, nullptr);
    da.resizeParameters();
    EXPECT_EQ(da.getParameter(3).getCount(), 1u) << "no counts: one element";
    da.setProperty("dspcount", AnyValue(2u));
    da.setProperty("aocount", AnyValue(3u));
    da.resizeParameters();
    XModel::DAParameterBase& grid = da.getParameter(3);
    EXPECT_EQ(grid.getWidth(), 2u);
    EXPECT_EQ(grid.getHeight(), 3u);
    EXPECT_EQ(grid.getCount(), 6u);
    EXPECT_EQ(grid.bitIndex({1, 2}), 5u) << "x + 2 * y";
    EXPECT_EQ(da.getParameter(0).getCount(), 2u);

    da.setParameterNumber(13, 0.5, {0, 0});
    EXPECT_DOUBLE_EQ(da.getParameter(13).getAsDouble({0, 0}), 1.0);
    da.setParameterNumber(13, 250.0, {0, 0});
    EXPECT_DOUBLE_EQ(da.getParameter(13).getAsDouble({0, 0}), 100.0);
}

TEST(ZorvaSystemDeclarations, VoipSettingsAreWrittenInByteOrder)
{
    zorva::DA_VoipDeviceConfigurationInterface voip;
    XModel::MemoryStream stream;
    voip.write(stream);
    EXPECT_EQ(stream.readUInt32(), 0u) << "no definitions";
    std::string text;
    stream.readString(text);
    EXPECT_EQ(text, "VoipDeviceConfigurationDA");
    ASSERT_EQ(stream.readUInt32(), 24u);
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
        stream.readString(text);
        names.push_back(text);
        AnyValue v;
        v.read(stream);
    }
    EXPECT_EQ(names.front(), "DefaultSessionTimer");
    EXPECT_EQ(names.back(), "Transport");
    const auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("TCPKeepalive"), at("TcpKeepaliveInterval"));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

} // namespace
