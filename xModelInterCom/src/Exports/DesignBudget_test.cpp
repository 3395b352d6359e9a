#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"
#include "Structure/Devices/DesignCost.h"
#include "Structure/Object/ModelObject.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace XModel {
namespace {

using testsupport::ApiLogScope;

// "d.Leaf" holds `abstractions` volume abstractions, directly or in a group
// of that many channels; "d.Box" is the device's class, given a budget by
// the design when one is asked for.
struct BudgetFixture : ::testing::Test {
    BudgetFixture()
    {
        registerPlatformStartup();
        context = libContextCreate(0);
    }
    ~BudgetFixture() override { libContextDestroy(context); }

    void addClasses(int abstractions, bool grouped)
    {
        std::string leaf = R"(<ProcessingObject Version="1" ClassName="d.Leaf">)";
        if (grouped)
            leaf += R"(<PerChannel NumberScript=")" + std::to_string(abstractions) +
                    R"("><DeviceAbstraction Name="v" TypeName="KelZorvaVolumeDA"/></PerChannel>)";
        else
            for (int i = 0; i < abstractions; ++i)
                leaf += R"(<DeviceAbstraction Name="v)" + std::to_string(i) + R"(" TypeName="KelZorvaVolumeDA"/>)";
        leaf += "</ProcessingObject>";
        libXDataFreePointer(libContextAddClassXML(context, leaf.c_str(), false));
        libXDataFreePointer(
            libContextAddClassXML(context, R"(<ProcessingObject Version="1" ClassName="d.Box"/>)", false));
    }

    // Activates a device of "d.Box" holding `instances` leaves, with the
    // budget given; the API log's lines of the activation.
    bool activate(int instances, std::string& lines, const std::string& budget = "")
    {
        device = libDeviceCreate(context, "dev", "d.Box", 0);
        std::string design = R"(<Design Version="1" Name="d"><QuintrelDevice Name="dev" ClassName="d.Box">)";
        if (!budget.empty())
            design += R"(<Property Name="XModel.Design.MaxCost">)" + budget + "</Property>";
        for (int i = 0; i < instances; ++i)
            design += R"(<ObjectInstance Name="L)" + std::to_string(i) + R"(" ClassName="d.Leaf"/>)";
        design += "</QuintrelDevice></Design>";
        ApiLogScope log;
        const bool held = libDeviceActivateDesignFile(device, design.c_str(), 0);
        lines = log.lines();
        return held;
    }

    std::int32_t context = 0;
    std::int32_t device = 0;
};

std::string refusal(const std::string& counts, std::uint64_t weight, std::uint64_t budget)
{
    return "Class \"d.Leaf\" takes the design past its budget: " + counts + " weigh " + std::to_string(weight) +
           " bytes, more than the budget of " + std::to_string(budget) + " (XModel.Design.MaxCost)";
}

// A million abstractions in a thousand objects of a small class text are
// refused at the default budget before any is built, with the counts, the
// weight, the budget and the class; a device of the same class text with
// fewer objects is built.
TEST_F(BudgetFixture, ADesignPastTheDefaultBudgetIsRefusedBeforeItIsBuilt)
{
    addClasses(1000, false);
    std::string lines;
    EXPECT_FALSE(activate(1000, lines));
    const DesignCost cost{.objects = 1001, .deviceAbstractions = 1000000};
    EXPECT_NE(lines.find(refusal(cost.describe(), cost.weight(), DesignCost::kDefaultBudget)), std::string::npos)
        << lines;
    const ICDevice* built = DeviceManager::instance().getDevice(device);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->getRootObject().getChildren().size(), 0u) << "nothing was built";
}

// The host's budget for the device, set in its design: the certain members
// are weighed before they are built, and those of a group as they are
// built; within the budget the same design is activated.
TEST_F(BudgetFixture, TheDevicesOwnBudgetBoundsItsDesignAtTheStartAndAsItIsBuilt)
{
    const std::uint64_t leaf = DesignCost{.objects = 1, .deviceAbstractions = 2}.weight();
    const std::uint64_t top = DesignCost{.objects = 1}.weight();
    const std::uint64_t budget = top + 2 * leaf;
    const struct {
        int instances;
        bool grouped;
        bool held;
        DesignCost refused;
    } cases[] = {
        {2, false, true, {}},
        {3, false, false, {.objects = 4, .deviceAbstractions = 6}},
        {2, true, true, {}},
        // The third leaf's first abstraction is the one too many.
        {3, true, false, {.objects = 4, .deviceAbstractions = 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.instances) + (c.grouped ? " grouped" : ""));
        libContextDestroy(context);
        context = libContextCreate(0);
        addClasses(2, c.grouped);
        std::string lines;
        EXPECT_EQ(activate(c.instances, lines, std::to_string(budget)), c.held) << lines;
        if (!c.held) {
            EXPECT_NE(lines.find(refusal(c.refused.describe(), c.refused.weight(), budget)), std::string::npos)
                << lines;
        }
    }
}

// The compile weighs the device's tree against the same budget: a design
// activated within it is not compiled once the budget is lowered below it.
TEST_F(BudgetFixture, TheCompileRefusesADesignPastTheBudgetAsTheActivationDoes)
{
    addClasses(2, false);
    std::string lines;
    ASSERT_TRUE(activate(2, lines)) << lines;
    const DesignCost cost{.objects = 3, .deviceAbstractions = 4};
    {
        ICDevice* built = DeviceManager::instance().getDevice(device);
        ASSERT_NE(built, nullptr);
        built->getRootObject().setProperty(DesignCost::kBudgetSetting, AnyValue(MString("1000")));
    }
    ApiLogScope log;
    EXPECT_EQ(libPrepareCompileJob(0, device, "{}", false), 0);
    const std::string expected = "Class \"d.Box\" takes the design past its budget: " + cost.describe() + " weigh " +
                                 std::to_string(cost.weight()) + " bytes, more than the budget of 1000 (" +
                                 DesignCost::kBudgetSetting + ")";
    EXPECT_NE(log.lines().find(expected), std::string::npos) << log.lines();
}

} // namespace
} // namespace XModel
