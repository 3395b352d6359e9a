// The host adds classes to a context while other threads activate devices
// of that context: the class table is written and read at once. Run under
// ThreadSanitizer as well (the build-tsan folder of the tests).
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace XModel {
namespace {

std::string classXml(const std::string& name, const std::string& members)
{
    return R"(<ProcessingObject Version="1" ClassName=")" + name + R"(">)" + members + "</ProcessingObject>";
}

// The level moves only the lower bound: 0 gives Min="-10", 29 gives "-39", and 30 wraps back to
// "-10". Two neighbouring levels therefore never give the same text, so each replacement really
// changes the class.
std::string partClass(int level)
{
    return classXml("velmor.test.Part", R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-)" +
                                            std::to_string(10 + level % 30) + R"(" Max="0"/>)");
}

TEST(ClassAdditionThreads, ClassesAreAddedWhileDevicesOfTheContextActivate)
{
    constexpr int kActivations = 8, kAdditions = 60;
    testsupport::ApiLogScope log;
    const std::int32_t context = libContextCreate(0);
    ASSERT_NE(context, 0);
    // The export answers with a definition record even when the caller has no use for it, so each
    // result is handed straight back to be freed.
    libXDataFreePointer(libContextAddClassXML(context, classXml("velmor.test.Box", "").c_str(), false));
    libXDataFreePointer(libContextAddClassXML(
        context, classXml("velmor.test.Holder", R"(<Object Name="Inner" ClassName="velmor.test.Part"/>)").c_str(),
        false));
    // Holder names Part as the class of its inner object, so Part has to be registered before the
    // threads start; otherwise the first activations could miss it.
    libXDataFreePointer(libContextAddClassXML(context, partClass(0).c_str(), false));
    std::array<std::int32_t, 2> devices{};
    for (std::size_t i = 0; i < devices.size(); ++i) {
        devices[i] = libDeviceCreate(context, ("dev" + std::to_string(i)).c_str(), "velmor.test.Box", 0);
        ASSERT_NE(devices[i], 0);
    }

    std::atomic<int> activated{0};
    std::vector<std::thread> threads;
    // Each device gets one thread, so no device is activated twice at once and the context is what
    // the threads share. The index is captured by value because the loop changes it; the rest is
    // captured by reference and outlives the threads, which are joined below.
    for (std::size_t i = 0; i < devices.size(); ++i)
        threads.emplace_back([&, i] {
            // Part is needed twice in each design: directly as A, and nested as the Inner object
            // of B.
            const std::string design = R"(<Design Version="1" Name="d"><QuintrelDevice Name="dev)" +
                                       std::to_string(i) + R"(" ClassName="velmor.test.Box">)"
                                       R"(<ObjectInstance Name="A" ClassName="velmor.test.Part"/>)"
                                       R"(<ObjectInstance Name="B" ClassName="velmor.test.Holder"/>)"
                                       R"(</QuintrelDevice></Design>)";
            // Successes are only counted here and checked after the join: two devices with 8
            // activations each must give 16.
            for (int n = 0; n < kActivations; ++n)
                if (libDeviceActivateDesignFile(devices[i], design.c_str(), 15))
                    activated.fetch_add(1);
        });
    // Replacing the class the devices build, and adding new ones.
    threads.emplace_back([&] {
        // Levels 0 to 59 take the lower bound through -10 to -39 twice, while Extra0 to Extra59
        // make the table grow.
        for (int n = 0; n < kAdditions; ++n) {
            libXDataFreePointer(libContextAddClassXML(context, partClass(n).c_str(), false));
            libXDataFreePointer(libContextAddClassXML(
                context, classXml("velmor.test.Extra" + std::to_string(n), "").c_str(), false));
        }
    });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(activated.load(), kActivations * static_cast<int>(devices.size())) << log.lines();
    XData* definition = libGetObjectDefinition(context, ("velmor.test.Extra" + std::to_string(kAdditions - 1)).c_str());
    ASSERT_NE(definition, nullptr);
    EXPECT_GT(definition->length, 0) << "the last class added is there";
    libXDataFreePointer(definition);
    for (const std::int32_t device : devices)
        libDeviceDestroy(device);
    libContextDestroy(context);
}

} // namespace
} // namespace XModel
