// A link group on device A that names a parameter of device B, both devices
// in one library and talking through the test host's router: a change on
// either side reaches the other, and neither write comes back as an echo.
#include "DeviceManager/DeviceManager.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/LinkNodes.h"
#include "linking/LinkingPO.h"
#include "linking/testsupport/LinkingClasses.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"
#include "Storage/testsupport/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>

namespace XModel {
namespace {

const char* const kGainsClass = R"(<ProcessingObject Version="1" ClassName="velmor.road.Gains">)"
                                R"(<Parameter Name="Gain" ID="1" ClassName="velmor.common.float" Min="0" Max="10"/>)"
                                R"(</ProcessingObject>)";
const char* const kLinkedClass = R"(<ProcessingObject Version="1" ClassName="velmor.road.Linked">)"
                                 R"(<ProcessingObjectInstance Name="Linking" ClassName="velmor.common.LinkingPO"/>)"
                                 R"(<ProcessingObjectInstance Name="Obj" ClassName="velmor.road.Gains"/>)"
                                 R"(</ProcessingObject>)";
const char* const kPlainClass = R"(<ProcessingObject Version="1" ClassName="velmor.road.Plain">)"
                                R"(<ProcessingObjectInstance Name="Obj" ClassName="velmor.road.Gains"/>)"
                                R"(</ProcessingObject>)";

std::int32_t makeDevice(std::int32_t context, const std::string& name, const std::string& className)
{
    const std::int32_t device = libDeviceCreate(context, name.c_str(), className.c_str(), 0);
    const std::string design = R"(<Design Version="1" Name="d"><QuintrelDevice Name=")" + name +
                               R"(" ClassName=")" + className + R"("/></Design>)";
    if (device == 0 || !libDeviceActivateDesignBegin(device, design.c_str()))
        return 0;
    // The linking records of this test live in memory.
    if (className == "velmor.road.Linked") {
        DeviceLock locked = lockDevice(device);
        locked.device()->getRootObject().findChild("Linking", kAdministratorAddress)
            .setProperty("XModel.Linking.UseMemoryStorageAsDefault", AnyValue("true"));
    }
    if (!libDeviceActivateDesignComplete(device) || !libDeviceActivateDesignEnableBusinessLogic(device))
        return 0;
    return device;
}

double gainOf(std::int32_t device)
{
    DeviceLock locked = lockDevice(device);
    return locked.device()->getRootObject().findChild("Obj", kAdministratorAddress)
        .findParameter("Gain", kAdministratorAddress)
        .getNumber(kAdministratorAddress, {});
}

void setGain(std::int32_t device, double value)
{
    DeviceLock locked = lockDevice(device);
    locked.device()->getRootObject().findChild("Obj", kAdministratorAddress)
        .findParameter("Gain", kAdministratorAddress)
        .setFromNumber(value, kAdministratorAddress, {.notify = true});
}

// Waits, with a generous deadline, until the device's gain is the value.
bool gainBecomes(std::int32_t device, double value)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gainOf(device) != value) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class LinkingRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = libContextCreate(0);
        for (const char* const* text = testsupport::kLinkingClassTexts; *text != nullptr; ++text)
            libXDataFreePointer(libContextAddClassXML(context, *text, false));
        for (const char* text : {kGainsClass, kLinkedClass, kPlainClass})
            libXDataFreePointer(libContextAddClassXML(context, text, false));
        testsupport::takeHostRequests();
        libRouterServiceActive(true);
        router = std::make_unique<testsupport::LinkRouter>(1);
        a = makeDevice(context, "devA", "velmor.road.Linked");
        b = makeDevice(context, "devB", "velmor.road.Plain");
        ASSERT_NE(a, 0);
        ASSERT_NE(b, 0);
    }
    void TearDown() override
    {
        libContextDestroy(context);
        router.reset();
        libRouterServiceActive(false);
    }
    // The writes A sent to B.
    std::size_t setsOf(std::int32_t device) const
    {
        const std::vector<std::string> lines = router->requests();
        const std::string prefix = std::to_string(device) + " send ";
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(prefix, 0) == 0 && line.find(" set ") != std::string::npos;
        }));
    }

    std::int32_t context = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::unique_ptr<testsupport::LinkRouter> router;
};

TEST_F(LinkingRoadTest, AGroupNamingAParameterOfAnotherDeviceFollowsItBothWays)
{
    std::vector<std::string> paths{"/Obj/Gain", "//devB/Obj/Gain"};
    {
        DeviceLock locked = lockDevice(a);
        auto& linking = dynamic_cast<LinkingPO&>(
            locked.device()->getRootObject().findChild("Linking", kAdministratorAddress));
        ASSERT_NE(linking.activeManager(), nullptr);
        ASSERT_TRUE(linking.activeManager()->createGroup("G", false, paths));
        ASSERT_TRUE(linking.activeManager()->createParameterLink("G", "L", 0, paths));
    }
    // The host found devB: the link subscribes to its parameter.
    ASSERT_TRUE(libOnDeviceDiscovery(a, "devB", true));

    // Once the subscription stands, A's change reaches B.
    const auto linked = [&] {
        DeviceLock locked = lockDevice(a);
        auto* node = dynamic_cast<POLinkParameter*>(locked.device()->getRootObject().findObjectByPath(
            "/Linking/Parameter/G/Links/L", kAdministratorAddress));
        return node != nullptr &&
               node->members().at(ModelPath("//devB/Obj/Gain")).state == LinkMemberState::Linked;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!linked() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(linked());
    setGain(a, 4);
    ASSERT_TRUE(gainBecomes(b, 4));
    const std::size_t sentByA = setsOf(a);
    EXPECT_GE(sentByA, 1u) << "A wrote B through the link";

    // B's own change comes back to A, and A writes nothing back to B.
    setGain(b, 7);
    ASSERT_TRUE(gainBecomes(a, 7));
    setGain(b, 8);
    ASSERT_TRUE(gainBecomes(a, 8));
    EXPECT_EQ(setsOf(a), sentByA) << "no echo of B's changes";
    EXPECT_EQ(setsOf(b), 0u);
}

// The text of a package's block, read with SQLite itself; empty when the
// file or the block is not there.
std::string packageBlock(const std::string& file, const char* name)
{
    sqlite3* db = nullptr;
    std::string text;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT CAST(Data AS TEXT) FROM Blocks WHERE Name=?", -1, &statement, nullptr) ==
            SQLITE_OK) {
            sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
            if (sqlite3_step(statement) == SQLITE_ROW)
                text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return text;
}

TEST_F(LinkingRoadTest, TheDeploymentUpdateWritesTheDocumentAndAnswersWithTheWrite)
{
    const XModel::testsupport::TempFolder temporary("linking-package");
    const std::string folder = temporary.str();
    {
        DeviceLock locked = lockDevice(a);
        auto& linking = dynamic_cast<LinkingPO&>(
            locked.device()->getRootObject().findChild("Linking", kAdministratorAddress));
        ASSERT_NE(linking.activeManager(), nullptr);
        ASSERT_TRUE(linking.activeManager()->createGroup("G", false, {"/Obj/Gain"}));
    }
    XData* serialized = libRouterLinkingSyncSerialize(a);
    ASSERT_NE(serialized, nullptr);
    ASSERT_GT(serialized->length, 4);
    const std::string document(serialized->data + 4, static_cast<std::size_t>(serialized->length - 4));
    libXDataFreePointer(serialized);
    EXPECT_NE(document.find("\\\"name\\\":\\\"G\\\""), std::string::npos) << document;

    const std::string package = folder + "/package.db";
    ASSERT_TRUE(libRouterLinkingSyncUpdateDeployment(a, package.c_str()));
    EXPECT_EQ(packageBlock(package, "/Linking"), document);

    // A package whose blocks table takes no row: the write fails, and so
    // does the update.
    const std::string refusing = folder + "/refusing.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(refusing.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE Blocks (Name TEXT PRIMARY KEY, Data BLOB CHECK (0));", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(libRouterLinkingSyncUpdateDeployment(a, refusing.c_str()));

    const std::string unknown = folder + "/unknown.db";
    EXPECT_FALSE(libRouterLinkingSyncUpdateDeployment(a + 1000, unknown.c_str()));
    EXPECT_FALSE(std::filesystem::exists(unknown));
}

} // namespace
} // namespace XModel
