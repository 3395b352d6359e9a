#include "core/DeviceManager.h"

#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/TempFolder.h"

#include "services/TransferFiles.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string Guid = "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b";

TEST(DeviceManager, TheKeyOfAReplyLine)
{
    const struct {
        const char* line;
        const char* key;
    } cases[] = {
        {"@get [{\"path\":\"/a\"}]", "{\"path\":\"/a\"}"},
        {"@get [{\"path\":\"/a\"}", "{\"path\":\"/a\"}"},
        {"@get {\"path\":\"/a\"}", "{\"path\":\"/a\"}"},
        {"@get {\"v\":[1]}", "@get {\"v\":[1]}"},
        {"@get nothing", "@get nothing"},
        {"@set [a]b]", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceManager::ReplyKey(c.line), c.key) << c.line;
}

TEST(DeviceManager, OnlyAPlainFileNameIsTakenFromTheDescriptorLocation)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"Descriptor.json", "Descriptor.json"}, {"/a/b/ddf.json", "ddf.json"}, {"", ""},   {"/a/", ""},
        {"/a/.", ""},                           {"/a/..", ""},                 {"..", ""}, {"a\\..\\b", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceManager::DescriptorFileName(c.path), c.name) << c.path;
}

class DeviceManagerFiles : public ::testing::Test {
protected:
    fs::path Folder() const { return data.Path() / "Devices" / Guid; }

    TempFolder data;
    SettingsStore store{{"/gateway/datapath", data.Path().string()}};
    LogCapture log{ABS_DEBUG};
    CloudRecorder cloud;
    std::shared_ptr<DeviceManager> manager = DeviceManager::Create();
};

TEST_F(DeviceManagerFiles, OnlyAGuidNamesADeviceFolder)
{
    EXPECT_EQ(DeviceManager::DeviceFolder(Guid), Folder().string());
    for (const char* text : {"", "..", "../../etc", "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b/..", "x/y"}) {
        EXPECT_EQ(DeviceManager::DeviceFolder(text), "") << text;
        std::string error;
        EXPECT_FALSE(manager->PrepareDescriptorFolder(text, "Descriptor.json", error)) << text;
    }
    EXPECT_FALSE(fs::exists(data.Path() / "Devices"));
}

TEST_F(DeviceManagerFiles, TheStoredCopyIsTheFolderOnlyFile)
{
    std::string path;
    EXPECT_FALSE(manager->FindDescriptorFile(Guid, path));
    fs::create_directories(Folder());
    std::ofstream(Folder() / "Descriptor.json") << "{}";
    ASSERT_TRUE(manager->FindDescriptorFile(Guid, path));
    EXPECT_EQ(path, (Folder() / "Descriptor.json").string());
    // A download's file still being written is not a copy, beside one or alone.
    const fs::path writing = Quintrel::TemporaryPathFor((Folder() / "Descriptor.json").string());
    std::ofstream(writing) << "{";
    ASSERT_TRUE(manager->FindDescriptorFile(Guid, path));
    EXPECT_EQ(path, (Folder() / "Descriptor.json").string());
    fs::remove(Folder() / "Descriptor.json");
    EXPECT_FALSE(manager->FindDescriptorFile(Guid, path));
    std::ofstream(Folder() / "Descriptor.json") << "{}";
    std::ofstream(Folder() / "other.json") << "{}";
    EXPECT_FALSE(manager->FindDescriptorFile(Guid, path));
}

TEST_F(DeviceManagerFiles, LocationRepliesThatNameNoDescriptorAreRefused)
{
    auto reply = [](const char* text) {
        Json::Value value;
        Json::Reader().parse(text, value);
        return value;
    };
    const struct {
        const char* reply;
        const char* warning;
    } cases[] = {
        {"{}", "Invalid response for Descriptor location"},
        {"[]", "Invalid response for Descriptor location"},
        {R"([{"path":"/configuration/device/descriptorlocation","value":"a"},{"path":"x","value":"b"}])",
         "Invalid response for Descriptor location"},
        {R"([{"path":"/configuration/device/descriptorlocation","value":1}])",
         "Invalid get response for Descriptor location"},
        {R"([{"path":"/configuration/device/name","value":"a"}])", "Invalid path for Descriptor location response"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(manager->OnDescriptorLocation(Guid, reply(c.reply))) << c.reply;
        EXPECT_TRUE(log.Has(ABS_WARNING, c.warning)) << c.reply;
    }
    // An empty location is the device's own choice: nothing to fetch, nothing
    // to tell.
    EXPECT_TRUE(
        manager->OnDescriptorLocation(Guid, reply(R"([{"path":"/configuration/device/descriptorlocation","value":""}])")));
    EXPECT_TRUE(log.Has(ABS_WARNING, "Descriptor file location is empty"));
    // Without an engine no device is online to fetch from.
    EXPECT_FALSE(manager->OnDescriptorLocation(
        Guid, reply(R"([{"path":"/configuration/device/descriptorlocation","value":"Descriptor.json"}])")));
    EXPECT_TRUE(cloud.Messages().empty());
}

} // namespace

namespace {

TEST(DeviceManager, IdentifyRequestsAndLocateRepliesReachTheCloudTheOthersDoNot)
{
    CloudRecorder cloud;
    Quintrel::IdentifyInfo identify;
    identify.guid = Guid;
    identify.mac = "00:11:22:33:44:55";
    identify.name = "Dev";
    identify.address = boost::asio::ip::make_address("10.0.0.7");
    identify.port = 4197;
    Quintrel::LocateInfo locate;
    locate.guid = Guid;
    locate.name = "Dev";
    locate.address = boost::asio::ip::make_address("fe80::1");
    locate.port = 4198;

    identify.isReply = true;
    locate.isReply = false;
    EXPECT_TRUE(DeviceManager::SendDeviceIdentifyEvent(identify));
    EXPECT_TRUE(DeviceManager::SendDeviceLocateEvent(locate));
    EXPECT_TRUE(cloud.Messages().empty());

    identify.isReply = false;
    locate.isReply = true;
    DeviceManager::SendDeviceIdentifyEvent(identify);
    DeviceManager::SendDeviceLocateEvent(locate);
    ASSERT_EQ(cloud.Messages().size(), 2u);
    const Json::Value identified = cloud.Messages()[0];
    EXPECT_EQ(identified["type"], "deviceidentify");
    EXPECT_EQ(identified["data"]["ip"], "10.0.0.7");
    EXPECT_EQ(identified["data"]["port"], 4197);
    EXPECT_EQ(identified["data"]["mac"], "00:11:22:33:44:55");
    const Json::Value located = cloud.Messages()[1];
    EXPECT_EQ(located["type"], "locate");
    EXPECT_EQ(located["data"]["ip"], "fe80::1");
    EXPECT_EQ(located["data"]["port"], 4198u);
    EXPECT_EQ(located["data"]["guid"], Guid);
}

} // namespace
