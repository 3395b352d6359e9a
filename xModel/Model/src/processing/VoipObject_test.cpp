#include "processing/VoipObject.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"
#include "processing/ProcessingObjectCreators.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace XModel::voip_object_test {
namespace {

// Keeps every command it is asked to send.
class CommandRecorder : public DeviceAbstraction {
public:
    using DeviceAbstraction::DeviceAbstraction;
    std::shared_future<std::string> sendCommand(const std::string& command, const std::string& payload) override
    {
        sent.emplace_back(command, payload);
        return {};
    }
    std::vector<std::pair<std::string, std::string>> sent;
};

class VoipObject : public ::testing::Test, public testsupport::ModelFixture {
protected:
    VoipObject()
    {
        registerProcessingObjectCreators(&context);
        add(d.top(), "velmor.test.Box", "Audio");
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"adaptive-digital-technology.voip\"/>");
        EXPECT_TRUE(d.device->getObjectManager().createObject("/Audio/Voip", PO_KelZorvaVoip::kTypeId, {},
                                                              kAdministratorAddress));
        voip = dynamic_cast<PO_KelZorvaVoip*>(d.top().findObjectByPath("/Audio/Voip", kAdministratorAddress));
    }
    void bindVoip() { voip->bindDeviceAbstraction(0, "da_Voip", &da, false); }
    bool enable(const AnyValue& tp, const AnyValue& words, AnyValue& result)
    {
        return voip->getCommand("EnableTP", kAdministratorAddress).execute({tp, words}, result, kAdministratorAddress);
    }

    TestDevice d = makeDevice("Dev");
    DeviceAbstractionInterface declaration{"VoipDA"};
    CommandRecorder da{3, "da_Voip", declaration, nullptr};
    PO_KelZorvaVoip* voip = nullptr;
};

TEST_F(VoipObject, IsMadeByItsTypeIdWithTheTestPointCommand)
{
    ASSERT_NE(voip, nullptr);
    const ExecCommand& command = voip->getCommand("EnableTP", kAdministratorAddress);
    EXPECT_EQ(command.getSignature(true), "String (ULong TPNumber, ULong numWords)");
}

TEST_F(VoipObject, TestPointRequestsGoToTheServiceAsCompactJson)
{
    ASSERT_NE(voip, nullptr);
    bindVoip();
    const struct {
        std::uint32_t tp, words;
        const char* payload;
    } rows[] = {
        {3, 2, "{\"TP\":3,\"numWords\":2}\n"},
        {4294967295u, 0, "{\"TP\":-1,\"numWords\":0}\n"},
        {2147483648u, 7, "{\"TP\":-2147483648,\"numWords\":7}\n"},
    };
    for (const auto& row : rows) {
        da.sent.clear();
        AnyValue result;
        EXPECT_TRUE(enable(AnyValue(row.tp), AnyValue(row.words), result));
        EXPECT_EQ(result.toString(), "ok");
        ASSERT_EQ(da.sent.size(), 1u) << row.payload;
        EXPECT_EQ(da.sent[0].first, "EnableTestPoint");
        EXPECT_EQ(da.sent[0].second, row.payload);
    }
}

TEST_F(VoipObject, AnArgumentOfAnotherTypeSendsNothing)
{
    ASSERT_NE(voip, nullptr);
    bindVoip();
    AnyValue result;
    EXPECT_THROW(enable(AnyValue(std::int32_t(3)), AnyValue(std::uint32_t(2)), result), AnyValueTypeException);
    EXPECT_THROW(enable(AnyValue(std::uint32_t(3)), AnyValue(std::int32_t(2)), result), AnyValueTypeException);
    EXPECT_TRUE(da.sent.empty());
}

TEST_F(VoipObject, WithoutTheVoipAbstractionTheCommandFailsInsteadOfAnsweringOk)
{
    ASSERT_NE(voip, nullptr);
    AnyValue result;
    EXPECT_FALSE(enable(AnyValue(std::uint32_t(3)), AnyValue(std::uint32_t(2)), result));
    EXPECT_EQ(result.toString(), "failed: no da_Voip");
    EXPECT_TRUE(da.sent.empty());
}

TEST_F(VoipObject, ASecondInitializeKeepsTheOneRegisteredCommandAlive)
{
    ASSERT_NE(voip, nullptr);
    bindVoip();
    const ExecCommand* first = &voip->getCommand("EnableTP", kAdministratorAddress);
    MemberInfo info;
    voip->initialize(nullptr, info, ModelObjectSettings{});
    ASSERT_EQ(voip->commandsAndEvents().commands().size(), 1u);
    EXPECT_EQ(voip->commandsAndEvents().commands()[0], first);
    AnyValue result;
    EXPECT_TRUE(enable(AnyValue(std::uint32_t(1)), AnyValue(std::uint32_t(1)), result));
    EXPECT_EQ(da.sent.size(), 1u);
}

} // namespace
} // namespace XModel::voip_object_test
