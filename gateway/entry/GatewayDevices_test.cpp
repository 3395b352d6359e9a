/*
 * Runs a whole gateway inside the test process against separate device processes, and judges it by
 * what reaches a recorder standing where the cloud link would be. A test starts its device nodes
 * first, then calls StartGateway, and from there on mostly polls with WaitUntil, because
 * connecting, fetching and uploading happen on the gateway's own threads. Work that must run as
 * the gateway's own goes through RunOnGatewayStrand. The fixture's folder holds the gateway's
 * data, and the DeviceManager and ConfigManager singletons outlive a test, so what a test sets on
 * them is undone before the next one. Host and recorder are taken down in that order.
 */
#include "core/ConfigManager.h"
#include "core/DescriptorUpload.h"
#include "core/DeviceManager.h"
#include "core/ProjectDeviceFile.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/TempFolder.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"

#include "discovery/DeviceInfo.h"
#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "messages/Base64.h"
#include "messages/ObjectParamContainer.h"
#include "services/IFileTransferService.h"
#include "services/TransferFiles.h"
#include "vdevice/testsupport/QntldevNode.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <zlib.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The gateway with a recorder in place of the cloud link, on the given
// devices.
class GatewayDevices : public ::testing::Test {
protected:
    void StartGateway(const std::vector<const Node*>& devices)
    {
        host = std::make_unique<GatewayTestHost>(GatewayDocument(data.Path(), devices));
        host->Store().Model().SetEventLogPath(data.File("event.log"));
        // The recorder is created in this callback, so cloud is null until the host starts.
        // Statuses and Transfers read it without a check and are only usable after StartGateway.
        ASSERT_TRUE(host->Start([this] {
            // A controller host asks its devices to describe themselves.
            host->Engine().GetDiscoveryService()->SetDiscoSend(true);
            ConfigManager::GetInstance()->SetGatewayRegistered(true);
            cloud = std::make_unique<CloudRecorder>();
        }));
    }
    // The log belongs to the host, so it is printed before the host goes, and only for a test that
    // failed. Each entry is cut to 300 characters, since some of these tests handle text of
    // megabytes.
    void TearDown() override
    {
        if (HasFailure() && host) {
            for (const auto& entry : host->log.Entries())
                std::cout << "log " << entry.level << " " << entry.text.substr(0, 300) << "\n";
        }
        // The host goes first so that the recorder still exists while the gateway shuts down. Left
        // to the destructors, the order would be the reverse, because cloud is declared after
        // host.
        host.reset();
        cloud.reset();
        // The flag sits on a singleton and would otherwise stay set for the next test.
        ConfigManager::GetInstance()->SetGatewayRegistered(false);
    }

    // The guid is looked up inside the message's data, the status at its top level. The messages
    // come back as copies in the order the recorder gives them.
    std::vector<Json::Value> Statuses(const std::string& guid, const std::string& status) const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& m : cloud->OfType("devicestatus"))
            if (m["data"]["guid"].asString() == guid && m["status"].asString() == status)
                out.push_back(m);
        return out;
    }
    // There is one message per upload block, not per file, so the size of the result counts
    // blocks. In these tests status 0 carries descriptor data and 13 reports a descriptor error.
    std::vector<Json::Value> Transfers(const std::string& guid, int status) const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& m : cloud->OfType("descriptorfiletransfer"))
            if (m["data"]["deviceid"].asString() == guid && m["status"].asInt() == status)
                out.push_back(m);
        return out;
    }
    // Reads the file anew on each call, so it can be polled. A file that does not exist yet gives
    // an empty string.
    std::string EventLog() const
    {
        std::ifstream in(data.File("event.log"));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The result may be empty while the device is not yet listed, which is why the waits test the
    // pointer before they use it.
    std::shared_ptr<Quintrel::IDevice> Find(const std::string& guid)
    {
        return host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(guid);
    }

    // Declared first and so destroyed last: the folder outlasts the gateway that writes into it.
    TempFolder data;
    std::unique_ptr<GatewayTestHost> host;
    std::unique_ptr<CloudRecorder> cloud;
};

TEST_F(GatewayDevices, ConnectedDevicesAreReportedAndTheirDescriptorsFetchedAndUploaded)
{
    DeviceNode a("GwDevA", 1), b("GwDevB", 2);
    ASSERT_TRUE(a.StartWithStoredDescriptor());
    ASSERT_TRUE(b.StartWithStoredDescriptor());
    StartGateway({&a, &b});
    for (const DeviceNode* node : {&a, &b}) {
        const std::string guid = node == &a ? a.Guid(1) : b.Guid(2);
        // The upload is the late step to wait for. The online status is then checked without a
        // wait, so it must already have gone out by the time the descriptor does.
        ASSERT_TRUE(WaitUntil([&] { return !Transfers(guid, 0).empty(); })) << node->name;
        EXPECT_FALSE(Statuses(guid, "online").empty()) << node->name;
        const Json::Value upload = Transfers(guid, 0).front();
        // A small descriptor travels as plain compact JSON in a single block, unlike the large one
        // below, which is compressed and Base64 encoded.
        EXPECT_EQ(upload["data"]["block"]["data"].asString(), node->StoredCompact()) << node->name;
        EXPECT_TRUE(fs::is_regular_file(data.Path() / "Devices" / guid / "Descriptor.json")) << node->name;
        EXPECT_NE(EventLog().find("\"category\":\"connected\""), std::string::npos);
        EXPECT_NE(EventLog().find(guid), std::string::npos);
        // An upload does not by itself show that the device object has its descriptor loaded, so
        // that is waited for separately, before the next report is triggered.
        ASSERT_TRUE(WaitUntil([&] { return Find(guid) && Find(guid)->IsDescriptorLoaded(); }));
    }

    // The cloud comes up: every connected device again, with its stored copy;
    // a folder holding more than the descriptor is an error, not an upload.
    std::ofstream(data.Path() / "Devices" / b.Guid(2) / "stray.txt") << "x";
    // Counted beforehand because the first connection has already uploaded both descriptors; only
    // the difference tells what the report adds. For the first device that is exactly one block
    // more, for the second none.
    const std::size_t uploadsA = Transfers(a.Guid(1), 0).size();
    const std::size_t uploadsB = Transfers(b.Guid(2), 0).size();
    // The counts are compared straight after this call, without polling, so it has to return only
    // once the report has run.
    RunOnGatewayStrand([] { DeviceManager::GetInstance()->ReportAllDevices(); });
    EXPECT_EQ(Transfers(a.Guid(1), 0).size(), uploadsA + 1);
    EXPECT_EQ(Transfers(b.Guid(2), 0).size(), uploadsB);
    const std::vector<Json::Value> errors = Transfers(b.Guid(2), 13);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back()["message"], "Device Descriptor File Error");

    // A device that dies is reported gone, with its event-log row.
    const std::string guid = a.Guid(1);
    a.process.Kill();
    // Either status is accepted, since a killed process may be noticed in more than one way. The
    // event-log check below allows the same two outcomes.
    ASSERT_TRUE(WaitUntil([&] { return !Statuses(guid, "offline").empty() || !Statuses(guid, "lost").empty(); }));
    // The row is stored just after the status goes out, on the gateway's
    // own thread: waited for, not read at once.
    EXPECT_TRUE(WaitUntil([&] {
        const std::string log = EventLog();
        return log.find("\"category\":\"disconnected\"") != std::string::npos ||
               log.find("\"category\":\"lost\"") != std::string::npos;
    })) << EventLog();
}

// A descriptor of some megabytes: its download takes many blocks, and its
// compressed form more than one upload block.
void MakeLarge(DeviceNode& node)
{
    node.Edit([](Json::Value& root) {
        // Varied text, so the compressed form still needs more than one block.
        std::string filler;
        // The seed is fixed, so each run builds the same text. The multiplication wraps at 32 bits
        // by design, and bits 16 to 19 pick the digit, as the lowest bits of such a generator
        // repeat quickly. The first step gives x = 3554416254; shifted right by 16 that is 54236,
        // whose low four bits are 12, so the text begins with "c". Each digit carries about four
        // bits, so 2.6 million of them still need roughly 1.3 million bytes once compressed.
        uint32_t x = 12345;
        for (int i = 0; i < 2'600'000; ++i) {
            x = x * 1103515245u + 12345u;
            filler += "0123456789abcdef"[(x >> 16) & 15];
        }
        Json::Value p;
        p[".kind"] = "param";
        p[".type"] = "string";
        p[".value"] = filler;
        root["configuration"]["filler"] = p;
    });
}

// Waits for the device's whole descriptor upload and checks that it
// inflates back to the device's stored copy.
void ExpectWholeUpload(const std::function<std::vector<Json::Value>()>& uploads, const DeviceNode& node)
{
    // The first block states how many there are, and the wait ends when that many messages have
    // come. With numberofblocks at 3, one or two messages keep it waiting. The empty check comes
    // first because blocks[0] must exist.
    ASSERT_TRUE(WaitUntil([&] {
        const auto blocks = uploads();
        return !blocks.empty() && blocks.size() == blocks[0]["data"]["fileinfo"]["numberofblocks"].asUInt64();
    }, 60));
    const std::vector<Json::Value> blocks = uploads();
    ASSERT_GT(blocks.size(), 1u);
    std::string joined;
    // The Base64 text as a whole was cut into blocks, so the pieces are joined before decoding.
    // They are joined in the order they were recorded, which makes this a check of the sending
    // order too.
    for (const Json::Value& block : blocks)
        joined += block["data"]["block"]["data"].asString();
    std::string compressed, error;
    ASSERT_TRUE(Quintrel::Base64::Decode(joined, compressed, error)) << error;
    const std::string expected = node.StoredCompact();
    ASSERT_GT(expected.size(), DescriptorBlockSize);
    // The announced size is that of the descriptor before compression, not of the data sent.
    EXPECT_EQ(blocks[0]["data"]["fileinfo"]["size"].asUInt64(), expected.size());
    // The buffer is exactly as long as the expected text. A longer result makes uncompress fail
    // for lack of room, and a shorter one leaves zero bytes at the end that the final comparison
    // rejects.
    std::string inflated(expected.size(), '\0');
    uLongf length = inflated.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                         reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
              Z_OK);
    EXPECT_EQ(inflated, expected);
}

TEST_F(GatewayDevices, ALargeDescriptorArrivesInBlocksThatInflateBackToIt)
{
    DeviceNode big("GwDevBig", 3);
    // The filler goes in before the node starts, so that the stored copy the upload is compared
    // with contains it.
    MakeLarge(big);
    ASSERT_TRUE(big.StartWithStoredDescriptor());
    StartGateway({&big});
    const std::string guid = big.Guid(3);
    ExpectWholeUpload([&] { return Transfers(guid, 0); }, big);
}

// The cloud link may come up while a connected device's descriptor is still
// on its way: the device is reported, nothing of the file half written goes
// up, and the report waits for the fetch. A descriptor that arrives goes up
// whole, with no error; a fetch that fails ends in the error the report
// would have sent.
TEST_F(GatewayDevices, ACloudThatComesUpWhileADescriptorIsFetchedHearsHowTheFetchEnds)
{
    // Both passes share one data folder and use the same device name and number. The host and the
    // recorder are new in each, so message counts begin at zero again.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the fetch fails" : "the fetch lands");
        DeviceNode big("GwDevBig", 3);
        MakeLarge(big);
        ASSERT_TRUE(big.StartWithStoredDescriptor());
        StartGateway({&big});
        const std::string guid = big.Guid(3);
        // Held in the middle of its download, once the file being written
        // is there: the device answers no more blocks until it goes on.
        const fs::path folder = data.Path() / "Devices" / guid;
        // The device's folder may not exist yet, and files may come and go during the walk. The
        // error code turns either case into "not yet", and the next poll tries again, where the
        // throwing overloads would end the test.
        ASSERT_TRUE(WaitUntil([&] {
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                if (Quintrel::IsTemporaryName(it->path().filename().string()))
                    return true;
            return false;
        }));
        ASSERT_TRUE(big.process.Pause());
        // Proves that the pause came in time. Had the download already finished, the checks below
        // would say nothing about a fetch under way.
        ASSERT_FALSE(host->log.Contains("Descriptor Download Success: " + guid));
        const std::size_t online = Statuses(guid, "online").size();
        RunOnGatewayStrand([] { DeviceManager::GetInstance()->ReportAllDevices(); });
        EXPECT_EQ(Statuses(guid, "online").size(), online + 1);
        EXPECT_TRUE(Transfers(guid, 0).empty());
        EXPECT_TRUE(Transfers(guid, 13).empty());
        // Cancelled while the device is still paused, so the download cannot complete before the
        // cancel takes effect.
        if (fails)
            host->Engine().GetFileTransferService()->CancelTransfer(guid, "Descriptor.json");
        big.process.Resume();
        if (fails) {
            ASSERT_TRUE(WaitUntil([&] { return host->log.Contains("Descriptor Download Failed: " + guid); }));
            ASSERT_TRUE(WaitUntil([&] { return !Transfers(guid, 13).empty(); }));
            // Exactly one error: the report that was held back and the failed fetch must not each
            // send their own. The text expected next is the report's, not the "could not be
            // found/downloaded" one that a bad location gives.
            ASSERT_EQ(Transfers(guid, 13).size(), 1u);
            EXPECT_EQ(Transfers(guid, 13)[0]["message"], "Device Descriptor File Error");
            EXPECT_TRUE(Transfers(guid, 0).empty());
        } else {
            ExpectWholeUpload([&] { return Transfers(guid, 0); }, big);
            EXPECT_TRUE(Transfers(guid, 13).empty());
        }
        // StartGateway builds the new host before its assignment drops the old one, so without
        // this reset two gateways would exist at once on the same folder. The host also has to go
        // before the node it is connected to is destroyed at the end of the pass.
        host.reset();
        cloud.reset();
    }
}

TEST_F(GatewayDevices, ADescriptorLocationThatNamesNoFileFetchesNothingAndTellsTheCloud)
{
    // None of these ends in a usable file name: the first ends in "..", the second has nothing
    // after its slash, and the third, which reads /a\..\b once the escapes are resolved, has its
    // parent step between backslashes.
    for (const char* location : {"/storage/..", "/", "/a\\..\\b"}) {
        SCOPED_TRACE(location);
        DeviceNode node("GwDevBad", 4);
        node.Edit([&](Json::Value& root) {
            root["configuration"]["device"]["descriptorlocation"][".value"] = location;
        });
        ASSERT_TRUE(node.StartWithStoredDescriptor());
        // This file lies in Devices, one level above the device's own folder, which is where a
        // final ".." would lead. It must still be there after the location was refused.
        const fs::path outside = data.Path() / "Devices" / "keep.txt";
        fs::create_directories(outside.parent_path());
        std::ofstream(outside) << "keep";
        StartGateway({&node});
        const std::string guid = node.Guid(4);
        // The error marks the end of the attempt, so the check for no uploads comes after it and
        // not while a fetch might still be starting.
        ASSERT_TRUE(WaitUntil([&] { return !Transfers(guid, 13).empty(); }));
        EXPECT_EQ(Transfers(guid, 13)[0]["message"],
                  "Device Descriptor File could not be found/downloaded from the device");
        EXPECT_TRUE(Transfers(guid, 0).empty());
        EXPECT_TRUE(fs::exists(outside));
        host.reset();
        cloud.reset();
    }
}

} // namespace

namespace {

// A reply with a single entry gives its path. Anything else gives its whole JSON in parentheses,
// so a comparison fails and shows what came: [{"path":"/a"}] becomes /a, while an empty array
// becomes ([]).
std::string PathOf(const Quintrel::ObjectParamContainer& reply)
{
    const Json::Value json = reply.ToJson();
    return json.isArray() && json.size() == 1 ? json[0]["path"].asString() : "(" + Compact(json) + ")";
}

TEST_F(GatewayDevices, EveryGetReplyGoesToTheRequestItAnswers)
{
    DeviceNode node("GwDevRoute", 5);
    ASSERT_TRUE(node.StartWithStoredDescriptor());
    StartGateway({&node});
    const std::string guid = node.Guid(5);
    ASSERT_TRUE(WaitUntil([&] { return Find(guid) && Find(guid)->IsDescriptorLoaded(); }));
    // Taken as a baseline, because the location get below causes one more download.
    const std::size_t fetches = host->log.Count("Descriptor Download Success: " + guid);

    // The manager's own location get sits between two of a handler's.
    std::vector<std::string> got;
    std::mutex gotMutex;
    // The tag is copied into the handler because it is a parameter that ends when record returns.
    // The list and its mutex are captured by reference and outlive the wait for both replies; the
    // lock is needed because replies arrive while the test thread polls.
    auto record = [&](const std::string& tag) {
        return [&, tag](const Quintrel::ObjectParamContainer& reply) {
            std::lock_guard<std::mutex> lock(gotMutex);
            got.push_back(tag + " " + PathOf(reply));
        };
    };
    // All three gets go out in one task on the strand, so no other strand work can slip in between
    // them and change their order.
    RunOnGatewayStrand([&] {
        auto manager = DeviceManager::GetInstance();
        auto device = Find(guid);
        Quintrel::ObjectParamContainer name;
        name.FromJson([] { Json::Value v; v["path"] = "/configuration/device/name"; return v; }());
        Quintrel::ObjectParamContainer model;
        model.FromJson([] { Json::Value v; v["path"] = "/configuration/device/model"; return v; }());
        EXPECT_TRUE(manager->SendGet(device, name, record("first")));
        EXPECT_TRUE(manager->RequestDescriptorLocation(device));
        EXPECT_TRUE(manager->SendGet(device, model, record("second")));
    });
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(gotMutex);
        return got.size() == 2;
    }));
    // The comparison covers both order and pairing. Were the location reply handed to a waiting
    // handler, its path would show up under "first" or "second".
    EXPECT_EQ(got, (std::vector<std::string>{"first /configuration/device/name", "second /configuration/device/model"}));
    // The location reply reached the manager and fetched the descriptor again.
    EXPECT_TRUE(WaitUntil([&] { return host->log.Count("Descriptor Download Success: " + guid) == fetches + 1; }));
}

TEST_F(GatewayDevices, RepliesOnTwoConnectionsOfOneDeviceGoToTheirRequests)
{
    DeviceNode node("GwDevTwoWays", 6);
    ASSERT_TRUE(node.StartWithStoredDescriptor());
    StartGateway({&node});
    const std::string guid = node.Guid(6);
    ASSERT_TRUE(WaitUntil([&] { return Find(guid) && Find(guid)->IsDescriptorLoaded(); }));
    // A second connection of the handle's own: requests then go on
    // whichever is less loaded, and each connection answers on its own.
    RunOnGatewayStrand([&] { Find(guid)->Connect(); });
    // Connect does not wait for the new connection to be up, so the count is polled before any
    // request relies on there being two.
    ASSERT_TRUE(WaitUntil([&] { return Find(guid)->ConnectionCount() >= 2; }));

    // A whole-tree get, then a one-parameter get while the first is still
    // being answered: the second goes on the other connection and its
    // short answer usually comes first.
    std::vector<std::string> got;
    std::mutex gotMutex;
    auto manager = DeviceManager::GetInstance();
    auto device = Find(guid);
    const int rounds = 10;
    for (int i = 0; i < rounds; ++i) {
        for (const std::string path : {"/", "/configuration/device/name"}) {
            Json::Value ask;
            ask["path"] = path;
            Quintrel::ObjectParamContainer values;
            values.FromJson(ask);
            // The path is captured by value, since the loop variable is gone by the time the reply
            // comes.
            EXPECT_TRUE(manager->SendGet(device, values, [&, path](const Quintrel::ObjectParamContainer& reply) {
                // The whole tree's answer stands as "/".
                const std::string answered = reply.ToJson().size() > 1 ? "/" : PathOf(reply);
                std::lock_guard<std::mutex> lock(gotMutex);
                got.push_back(path + " -> " + answered);
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Each round sends two gets, so ten rounds must bring 20 replies before the pairs are
    // compared.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(gotMutex);
        return got.size() == 2 * static_cast<std::size_t>(rounds);
    }));
    // Only the pairing counts here, not the order of arrival. Each line holds the path asked for
    // and the path answered, and the 4 skips the separator " -> ". A line such as "/ ->
    // /configuration/device/name" would mean a reply went to the wrong request.
    for (const std::string& line : got) {
        const std::size_t arrow = line.find(" -> ");
        EXPECT_EQ(line.substr(0, arrow), line.substr(arrow + 4));
    }
}

TEST_F(GatewayDevices, PiecesForAnMgetExcludingDeviceAreKeptPerOwnerAndKind)
{
    DeviceNode node("GwDevNoMget", 6);
    node.Edit([](Json::Value& root) { root["configuration"]["device"]["exclusions"][".value"] = "mgetx|mget"; });
    ASSERT_TRUE(node.StartWithStoredDescriptor());
    StartGateway({&node});
    const std::string guid = node.Guid(6);
    // The device's exclusions reach the gateway some time after it connects, and the query below
    // depends on them.
    ASSERT_TRUE(WaitUntil([&] { return host->log.Contains("Exclusions updated for " + guid + " to mgetx|mget"); }));
    auto manager = DeviceManager::GetInstance();
    auto device = Find(guid);
    ASSERT_TRUE(device);
    // The value is a list split by "|", and mget is found as its second item although the first,
    // mgetx, begins with the same letters.
    EXPECT_FALSE(manager->MgetNotListed(device));

    // Waiting lines are kept per device, owner and kind, and come out oldest first. Asking for r1
    // with KindSet finds nothing although r1 has gets and r2 has a set. The one get popped for r1
    // is "get A", which leaves "get B" queued for the clear further down.
    manager->PushPendingRequest(device, "r1", DeviceManager::KindGet, "get A");
    manager->PushPendingRequest(device, "r1", DeviceManager::KindGet, "get B");
    manager->PushPendingRequest(device, "r2", DeviceManager::KindSet, "set C");
    std::string line;
    EXPECT_FALSE(manager->PopPendingRequest(device, "r1", DeviceManager::KindSet, line));
    ASSERT_TRUE(manager->PopPendingRequest(device, "r2", DeviceManager::KindSet, line));
    EXPECT_EQ(line, "set C");
    ASSERT_TRUE(manager->PopPendingRequest(device, "r1", DeviceManager::KindGet, line));
    EXPECT_EQ(line, "get A");
    // Replies are collected under the same three-part key. Building one merges the arrays of the
    // stored pieces behind a single "@get" and uses them up: the second build for r1 finds nothing
    // and leaves the string as it was.
    manager->AddPendingRequestKey(device, "r1", DeviceManager::KindGet, "@get [{\"path\":\"/a\"}]");
    manager->AddPendingRequestKey(device, "r1", DeviceManager::KindGet, "@get [{\"path\":\"/b\"}]");
    manager->AddPendingRequestKey(device, "r2", DeviceManager::KindSet, "@set [{\"path\":\"/c\"}]");
    std::string reply = "unchanged";
    manager->BuildPendingReply(device, "r1", DeviceManager::KindGet, reply);
    EXPECT_EQ(reply, "@get [{\"path\":\"/a\"},{\"path\":\"/b\"}]");
    reply = "unchanged";
    manager->BuildPendingReply(device, "r1", DeviceManager::KindGet, reply);
    EXPECT_EQ(reply, "unchanged");
    // "get B" is still queued at this point, so the failed pop after it shows that the clear
    // removed it. The reply stored for r2 is under another key and survives.
    manager->ClearPendingRequests(device, "r1", DeviceManager::KindGet);
    EXPECT_FALSE(manager->PopPendingRequest(device, "r1", DeviceManager::KindGet, line));
    manager->BuildPendingReply(device, "r2", DeviceManager::KindSet, reply);
    EXPECT_EQ(reply, "@set [{\"path\":\"/c\"}]");
}

} // namespace

namespace {

TEST_F(GatewayDevices, ADeviceNamedLikeAProjectDeviceIsMatchedAndUnmatchedWhenItGoes)
{
    ProjectDeviceFile project(data.Path() / "projectdevice.json");
    Json::Value other, same;
    // Both entries carry the device's name and differ only in class name. The one that should not
    // match is added first, so neither the name nor the order of entries is enough to choose p2.
    other["name"] = same["name"] = "GwDevMatch";
    other["classname"] = "kel.zorva.other";
    same["classname"] = "kel.zorva.unit740";
    ASSERT_TRUE(project.AddEntry("p1", other, false));
    ASSERT_TRUE(project.AddEntry("p2", same, true));
    // Set before the gateway starts, so the project is already known when the device connects.
    DeviceManager::GetInstance()->SetProjectFile(&project);
    // Clears the manager's pointer on each way out of the test, including an early return from a
    // failed ASSERT. It is declared after project and so runs before project is destroyed; the
    // gateway itself lives on until TearDown.
    struct Unset {
        ~Unset() { DeviceManager::GetInstance()->SetProjectFile(nullptr); }
    } unset;

    DeviceNode node("GwDevMatch", 7);
    ASSERT_TRUE(node.StartWithStoredDescriptor());
    StartGateway({&node});
    const std::string guid = node.Guid(7);
    ASSERT_TRUE(WaitUntil([&] { return !cloud->OfType("devicematchstate").empty(); }));
    Json::Value matched = cloud->OfType("devicematchstate")[0]["data"]["response"];
    EXPECT_EQ(matched["projectdeviceid"], "p2");
    EXPECT_EQ(matched["discovereddeviceid"], guid);
    EXPECT_EQ(matched["ip"], "127.0.0.1");
    EXPECT_EQ(matched["state"], "matched");
    EXPECT_TRUE(project.IsMatched(guid));
    EXPECT_FALSE(project.HasDiscoveredDevice("p1"));
    // Saved: a fresh reader of the file sees the match.
    EXPECT_EQ(ProjectDeviceFile(data.Path() / "projectdevice.json").GetEntry(guid), "p2");

    node.process.Kill();
    // The second message is the unmatch. It still names p2, but with the discovered id and the
    // address emptied, and the final count shows that the disconnect sent just this one.
    ASSERT_TRUE(WaitUntil([&] { return cloud->OfType("devicematchstate").size() >= 2; }));
    const Json::Value unmatched = cloud->OfType("devicematchstate")[1]["data"]["response"];
    EXPECT_EQ(unmatched["projectdeviceid"], "p2");
    EXPECT_EQ(unmatched["discovereddeviceid"], "");
    EXPECT_EQ(unmatched["ip"], "");
    EXPECT_EQ(unmatched["state"], "unmatched");
    EXPECT_FALSE(project.IsMatched(guid));
    EXPECT_EQ(cloud->OfType("devicematchstate").size(), 2u);
}

} // namespace
