/*
 * Drives the C functions through which a host answers a device's parameter reads or takes over its
 * writes, and checks both what reaches the host and which value the device then gives. The two
 * callbacks append what they are called with to thread-local state and answer from it, so a test
 * sets the answer first, acts on the device, then compares the record. SetUp puts that state back
 * to answers that decline, so one test's settings do not leak into the next.
 */
#include "ParameterCore/ParameterFlags.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;

// What the host's callbacks heard and answer, for the test's own thread.
thread_local std::vector<std::string> asked;
thread_local const char* answer = "false|";
thread_local bool takesOver = false;

const char* overrideGet(int32_t, const char* path)
{
    asked.emplace_back(path);
    return answer;
}

bool overrideSet(int32_t, const char* path, const char* value)
{
    asked.push_back(std::string(path) + "=" + value);
    return takesOver;
}

class DeviceOverrideExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        asked.clear();
        answer = "false|";
        takesOver = false;
    }
    float read(Parameter<float>& p) { return p.getAnyValue(internalAdminAddress, {.notifyRead = true}).as<float>(); }

    testsupport::AccessDevice dev;
};

TEST_F(DeviceOverrideExportsTest, TheFilterKeepsFlaggedParametersAwayFromTheHost)
{
    // With trim read-only and mode write-only, "ro|wo" leaves gain as the one read that reaches
    // the host. The upper-case and long spellings hold nothing back, just like the empty filter.
    dev.trim->setFlags(ParameterFlag::ReadOnly, false);
    dev.mode->setFlags(ParameterFlag::WriteOnly, false);
    const struct {
        const char* filter;
        std::vector<std::string> reached;
    } cases[] = {
        {"ro|wo", {"/Mixer/Gain"}},
        {"RO|WO", {"/Mixer/Gain", "/Mixer/Trim", "/Mixer/Mode"}},
        {"ReadOnly", {"/Mixer/Gain", "/Mixer/Trim", "/Mixer/Mode"}},
        {"", {"/Mixer/Gain", "/Mixer/Trim", "/Mixer/Mode"}},
    };
    for (const auto& c : cases) {
        asked.clear();
        // Registering again replaces the earlier callback and its filter without an unregister
        // between: each path is expected once per case, not once per registration.
        libDeviceRegisterOverrideGetCallback(dev.handle, &overrideGet, c.filter);
        for (Parameter<float>* p : {dev.gain, dev.trim, dev.mode})
            p->getAnyValue(internalAdminAddress, {.notifyRead = true, .force = true});
        EXPECT_EQ(asked, c.reached) << c.filter;
    }
}

TEST_F(DeviceOverrideExportsTest, OnlyATrueAnswerReplacesTheModelsValue)
{
    // The stored 3.0 is what a declined or malformed answer must fall back to. "true|12.5" reads
    // 12.5, while "true12.5", lacking the bar, reads 3.0. "true|" still counts as an answer, and
    // its empty value reads as 0.
    dev.gain->setFromNumber(3.0, internalAdminAddress, {});
    libDeviceRegisterOverrideGetCallback(dev.handle, &overrideGet, "");
    const struct {
        const char* answer;
        float read;
    } cases[] = {{"true|12.5", 12.5f}, {"TRUE|12.5", 3.0f}, {"true", 3.0f}, {"true12.5", 3.0f},
                 {"false|3", 3.0f},    {nullptr, 3.0f},     {"true|", 0.0f}};
    for (const auto& c : cases) {
        answer = c.answer;
        EXPECT_EQ(read(*dev.gain), c.read) << (c.answer ? c.answer : "null");
    }
    libDeviceUnregisterOverrideGetCallback(dev.handle);
    asked.clear();
    EXPECT_EQ(read(*dev.gain), 3.0f);
    EXPECT_TRUE(asked.empty());
}

TEST_F(DeviceOverrideExportsTest, ASetTakenOverLeavesTheStoredValue)
{
    libDeviceRegisterOverrideSetCallback(dev.handle, &overrideSet, "c");
    takesOver = true;
    dev.gain->setFromNumber(2.0, internalAdminAddress, {.notify = true});
    EXPECT_EQ(asked, (std::vector<std::string>{"/Mixer/Gain=2"}));
    EXPECT_NE(read(*dev.gain), 2.0f);
    takesOver = false;
    dev.gain->setFromNumber(2.0, internalAdminAddress, {.notify = true});
    EXPECT_EQ(read(*dev.gain), 2.0f);
    // The combined removal also ends a set callback that was registered on its own, so the write
    // of 4.0 below goes unheard.
    libDeviceRemoveGetSetParamCallback(dev.handle);
    asked.clear();
    dev.gain->setFromNumber(4.0, internalAdminAddress, {.notify = true});
    EXPECT_TRUE(asked.empty());
}

TEST_F(DeviceOverrideExportsTest, NullCallbacksRegisterNothingAndLookNothingUp)
{
    ApiLogScope log;
    // With the other two arguments null nothing is registered, not even overrideGet, and the
    // unknown handle 919191 draws no Error line.
    libDeviceRegisterGetSetParamCallback(dev.handle, &overrideGet, nullptr, nullptr);
    libDeviceRegisterGetSetParamCallback(919191, &overrideGet, nullptr, nullptr);
    libDeviceRegisterOverrideGetCallback(919191, nullptr, "ro");
    read(*dev.gain);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(log.lines().find("Error"), std::string::npos);

    // A real callback does make the handle count, and so does an unregister, which has no callback
    // to be null.
    libDeviceRegisterOverrideSetCallback(919191, &overrideSet, "ro");
    libDeviceUnregisterOverrideSetCallback(919191);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("Error: libDeviceRegisterOverrideSetCallback: handle: 919191, error: invalid handle"),
              std::string::npos);
    EXPECT_NE(lines.find("Error: libDeviceUnregisterOverrideSetCallback: handle: 919191, error: invalid handle"),
              std::string::npos);
}

} // namespace
} // namespace XModel
