#include "core/DescriptorUpload.h"

#include "core/ConfigManager.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"

#include "messages/Base64.h"
#include "messages/MD5Digest.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <string>

namespace {

std::string Md5(const std::string& text)
{
    Quintrel::MD5Digest digest;
    digest.Update(text);
    return digest.GetDigest();
}

// A compact descriptor of exactly `size` bytes: {"a":"<filler>"}; random hex
// filler when it should not compress well.
std::string Descriptor(std::size_t size, bool random)
{
    std::string filler(size - 8, 'x');
    if (random) {
        std::mt19937 generator(7);
        const char* digits = "0123456789abcdef";
        for (char& c : filler)
            c = digits[generator() % 16];
    }
    return "{\"a\":\"" + filler + "\"}";
}

class DescriptorUpload : public ::testing::Test {
protected:
    DescriptorUpload() { ConfigManager::GetInstance()->SetGatewayRegistered(true); }
    ~DescriptorUpload() override { ConfigManager::GetInstance()->SetGatewayRegistered(false); }

    std::string Write(const std::string& text)
    {
        const std::string path = folder.File("Descriptor.json");
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    TempFolder folder;
    LogCapture log{ABS_DEBUG};
    CloudRecorder cloud;
};

TEST_F(DescriptorUpload, UpToTheBlockSizeTheCompactTextGoesWholeAboveItInBlocks)
{
    // Indented on disk: the compact form is what is measured and sent.
    const std::string compact = Descriptor(DescriptorBlockSize, false);
    UploadDeviceDescriptor("dev-1", Write("{\n  \"a\" : " + compact.substr(5)));
    ASSERT_EQ(cloud.Messages().size(), 1u);
    const Json::Value whole = cloud.Messages()[0];
    EXPECT_EQ(whole["type"], "descriptorfiletransfer");
    EXPECT_EQ(whole["status"], 0);
    EXPECT_EQ(whole["data"]["deviceid"], "dev-1");
    EXPECT_EQ(whole["data"]["fileinfo"]["encoding"], "utf8");
    EXPECT_EQ(whole["data"]["fileinfo"]["compressionmethod"], "none");
    EXPECT_EQ(whole["data"]["fileinfo"]["size"].asUInt64(), DescriptorBlockSize);
    EXPECT_EQ(whole["data"]["block"]["data"].asString(), compact);
    EXPECT_EQ(whole["data"]["block"]["checksum"].asString(), Md5(compact));

    UploadDeviceDescriptor("dev-1", Write(Descriptor(DescriptorBlockSize + 1, false)));
    ASSERT_EQ(cloud.Messages().size(), 2u);
    EXPECT_EQ(cloud.Messages()[1]["data"]["fileinfo"]["encoding"], "base64");
}

TEST_F(DescriptorUpload, BlocksJoinDecodeAndInflateBackToTheDescriptor)
{
    const std::string text = Descriptor(3 * DescriptorBlockSize, true);
    UploadDeviceDescriptor("dev-2", Write(text));
    const std::vector<Json::Value> messages = cloud.Messages();
    ASSERT_GE(messages.size(), 2u) << "random hex should need more than one block";
    const Json::Value& info = messages[0]["data"]["fileinfo"];
    EXPECT_EQ(info["size"].asUInt64(), text.size());
    EXPECT_EQ(info["numberofblocks"].asUInt64(), messages.size());
    EXPECT_EQ(info["compressionmethod"], "zip");
    std::string joined;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Json::Value& data = messages[i]["data"];
        EXPECT_EQ(data["deviceid"], "dev-2");
        EXPECT_EQ(data.isMember("fileinfo"), i == 0) << "block " << i + 1;
        EXPECT_EQ(data["block"]["blocknumber"].asUInt64(), i + 1);
        const std::string slice = data["block"]["data"].asString();
        EXPECT_EQ(data["block"]["checksum"].asString(), Md5(slice));
        if (i + 1 < messages.size()) {
            EXPECT_EQ(slice.size(), DescriptorBlockSize);
        }
        joined += slice;
    }
    std::string compressed, error;
    ASSERT_TRUE(Quintrel::Base64::Decode(joined, compressed, error)) << error;
    std::string inflated(text.size(), '\0');
    uLongf length = inflated.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                         reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
              Z_OK);
    EXPECT_EQ(length, text.size());
    EXPECT_EQ(inflated, text);
}

TEST_F(DescriptorUpload, UnreadableFilesAreReportedAsStatus13WithOnlyTheDeviceId)
{
    struct Case {
        const char* name;
        std::string content;
        bool write;
    };
    const Case cases[] = {{"missing", "", false}, {"empty", "", true}, {"not json", "{\"a\":", true}};
    for (const Case& c : cases) {
        const std::size_t before = cloud.Messages().size();
        UploadDeviceDescriptor("dev-3", c.write ? Write(c.content) : folder.File("absent.json"));
        ASSERT_EQ(cloud.Messages().size(), before + 1) << c.name;
        const Json::Value message = cloud.Messages().back();
        EXPECT_EQ(message["status"], 13) << c.name;
        EXPECT_EQ(message["message"], "Gateway DB Error") << c.name;
        EXPECT_EQ(message["data"].getMemberNames(), std::vector<std::string>{"deviceid"}) << c.name;
    }
}

TEST_F(DescriptorUpload, AnUnregisteredGatewaySendsNothing)
{
    ConfigManager::GetInstance()->SetGatewayRegistered(false);
    UploadDeviceDescriptor("dev-4", Write("{}"));
    EXPECT_TRUE(cloud.Messages().empty());
    EXPECT_TRUE(log.Contains("QuinDDFUploader: GW not registered: ignoring upload dev-4"));
}

TEST_F(DescriptorUpload, EmptyInputsSendNothing)
{
    EXPECT_FALSE(SendDescriptorWhole("", "{}"));
    EXPECT_FALSE(SendDescriptorInBlocks("dev-5", ""));
    EXPECT_TRUE(cloud.Messages().empty());
}

} // namespace
