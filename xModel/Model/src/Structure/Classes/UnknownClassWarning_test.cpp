/*
 * Builds a design device for several top-object classes and compares the warnings each build logs.
 * Only a class with neither a description nor a creator may draw one, and even then a top object
 * must come into being. The fixture's single device is rebuilt for each class, so a test looks at
 * the result of the latest build.
 */
#include "Log/Log.h"
#include "Log/testsupport/LogCapture.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/testsupport/ModelFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::ModelFixture;

// Adds nothing to its base; it is a type of its own so that a dynamic_cast can tell an object its
// creator made from a plain one.
class OnlyMade : public ModelObject {
public:
    using ModelObject::ModelObject;
};

// The warnings a fresh build of a design device whose top object is of
// `className` writes to the process-wide log.
class UnknownClassWarningTest : public ::testing::Test, public ModelFixture {
protected:
    UnknownClassWarningTest()
    {
        // Known to the registry by its creator alone: no class description.
        new ModelObjectCreator<OnlyMade>(&context, "velmor.test.OnlyMade");
    }

    std::vector<std::string> warningsOfBuilding(const std::string& className)
    {
        DesignDeviceInstance design;
        design.deviceName = "room";
        design.create = true;
        design.rootInstance = ConfigObjectInstance(className, "Dev", ModelObjectSettings{});
        // Capturing starts once the design is filled and just before the build, so lines from the
        // fixture's own setup stay out. Lines of other levels are dropped below and may change
        // freely.
        testsupport::LogCapture log;
        Configuration::buildObjects(design, *d.device, std::nullopt, false);
        std::vector<std::string> warnings;
        for (const testsupport::LoggedLine& line : log.snapshot())
            if (line.level == Log::Warning)
                warnings.push_back(line.text);
        return warnings;
    }

    TestDevice d = makeDevice("room");
};

TEST_F(UnknownClassWarningTest, OnlyAClassNeitherDescribedNorMadeByACreatorIsSaidToBeUnknown)
{
    const struct {
        const char* className;
        std::vector<std::string> warnings;
    } cases[] = {
        {"velmor.test.Box", {}},
        {"velmor.test.Gain", {}},
        {"velmor.test.OnlyMade", {}},
        {"velmor.test.Nothing",
         {"Unknown processing object type = velmor.test.Nothing, the top object of design device 'room' is built "
          "empty, without members"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(warningsOfBuilding(c.className), c.warnings);
        // Holds for the unknown class too: its top object is empty but still carries the class
        // name asked for.
        EXPECT_EQ(d.top().getClassId(), c.className);
    }
    // The loop ended with the unknown class, so the top is not an OnlyMade now. Building that
    // class once more shows by type, which the class id alone could not, that the creator was
    // used.
    EXPECT_EQ(dynamic_cast<OnlyMade*>(&d.top()), nullptr);
    warningsOfBuilding("velmor.test.OnlyMade");
    EXPECT_NE(dynamic_cast<OnlyMade*>(&d.top()), nullptr) << "its creator made it";
}

} // namespace
} // namespace XModel
