/*
 * Runs the creation-complete passes of a device over a child and a grandchild and compares the
 * number of passes with what the child asked for. The child also has a recording device
 * abstraction bound to it, which shows when the abstraction is told.
 */
#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"

#include <gtest/gtest.h>

#include <vector>

namespace XModel {
namespace {

// Asks for another pass until its pass limit; records the passes it saw.
class Asking : public ModelObject {
public:
    Asking(const std::string& name, unsigned askUntil) : ModelObject(0, "Asking", name), askUntil_(askUntil) {}
    bool onModelCreationComplete(unsigned pass) override
    {
        passes.push_back(pass);
        // With askUntil 2 the passes 0 and 1 ask for more and pass 2 does not, which makes three
        // passes.
        return pass < askUntil_;
    }
    std::vector<unsigned> passes;

private:
    unsigned askUntil_;
};

TEST(CreationComplete, PassesStopWhenNobodyAsksAndAfterPassNineAtTheLatest)
{
    struct Case {
        unsigned askUntil;
        unsigned passes;
    };
    // The limit of 1000 is never reached, so the run ends after passes 0 to 9.
    for (const Case c : {Case{0, 1}, Case{2, 3}, Case{1000, 10}}) {
        LibContext context;
        Device device(&context, 1, "Top", "dev");
        auto* child = new Asking("child", c.askUntil);
        device.getRootObject().addChild(child);
        auto* grandchild = new Asking("grandchild", 0);
        child->addChild(grandchild);
        auto interface = testsupport::makeMixerInterface();
        testsupport::RecordingDeviceAbstraction da(*interface, "Mixer", "m");
        child->bindDeviceAbstraction(0, "m", &da, false);

        EXPECT_EQ(device.runCreationCompletePasses(), c.passes) << c.askUntil;
        ASSERT_EQ(child->passes.size(), c.passes);
        EXPECT_EQ(child->passes.back(), c.passes - 1);
        EXPECT_EQ(grandchild->passes.size(), c.passes) << "every object is told in every pass";
        // The abstraction is told in the passes where its object asked for no more.
        EXPECT_EQ(da.creationCompletes, c.askUntil < c.passes ? 1 : 0);
    }
}

} // namespace
} // namespace XModel
